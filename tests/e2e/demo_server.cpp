/*
 * Runs the real qsserver as a child process for end-to-end tests. The constructor adds two admin
 * users to a users file in its own temp dir, then tries up to 20 random loopback addresses until a
 * server reports that it listens. Kill drops the child, and Restart starts it again on the address
 * that was bound.
 */
#include "demo_server.h"

#include <unistd.h>

#include <random>
#include <utility>

namespace qstest {
namespace {

constexpr char kListening[] = "listening on port ";
constexpr int kAddressTries = 20;

// 127.0.<pid>.<random>: a test program's addresses differ from its neighbours'.
std::string AddressToTry() {
    static std::mt19937 random{std::random_device{}()};
    const int host = std::uniform_int_distribution<int>(1, 254)(random);
    // Example: pid 1000 gives 1000 % 250 + 1 = 1, so 127.0.1.x, with x from 1 to 254.
    return "127.0." + std::to_string(getpid() % 250 + 1) + "." + std::to_string(host);
}

int AddUser(const std::string& users, const std::string& name, const std::string& password) {
    Child child({QSSERVER_PATH, "adduser", users, name, "--admin"});
    // The password is fed on stdin, and closing the input ends it before Wait.
    child.Write(password + "\n");
    child.CloseInput();
    return child.Wait();
}

}  // namespace

DemoServer::DemoServer(std::string config)
    : m_config(std::move(config)), m_users(m_dir.File("users.toml")) {
    EXPECT_EQ(AddUser(m_users, kUser, kPassword), 0);
    EXPECT_EQ(AddUser(m_users, kOtherUser, kPassword), 0);
    // The loop stops at the first bound address; if all tries fail, m_address stays empty.
    for (int i = 0; i < kAddressTries && m_address.empty(); ++i) {
        const std::string address = AddressToTry();
        if (StartOn(address)) m_address = address;
    }
}

bool DemoServer::StartOn(const std::string& address) {
    // Assigning replaces any earlier Child, including one from a failed try.
    m_process = std::make_unique<Child>(std::vector<std::string>{
        QSSERVER_PATH, "--config", m_config, "--users", m_users, "--listen", address + ":22609"});
    // A server that cannot bind ends without printing the line.
    return m_process->ReadLine(std::chrono::seconds(10)).rfind(kListening, 0) == 0;
}

void DemoServer::Kill() { m_process.reset(); }

bool DemoServer::Restart() { return StartOn(m_address); }

}  // namespace qstest
