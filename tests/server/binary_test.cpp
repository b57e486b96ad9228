// The qsserver program itself: 'adduser' and serving on a port it picks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "child_process.h"
#include "protonet/blocking_client.h"
#include "server_fixture.h"
#include "temp_dir.h"

namespace qs::test {
namespace {

using qstest::Child;

int AddUser(const std::string& file, const std::string& name, const std::string& input,
            bool admin = false) {
    std::vector<std::string> args = {QSSERVER_PATH, "adduser", file, name};
    if (admin) args.push_back("--admin");
    Child child(args);
    child.Write(input);
    child.CloseInput();
    return child.Wait();
}

class Program : public testing::Test {
protected:
    std::string File(const std::string& name) const { return m_dir.File(name); }

    qstest::TempDir m_dir{"qsserver-bin"};
};

TEST_F(Program, AddUserStoresVerifiersOnly) {
    const std::string users = File("users.toml");
    EXPECT_EQ(AddUser(users, "alice", "tr0ub4dor&3\n", true), 0);
    EXPECT_EQ(AddUser(users, "bob", "second-pass\n"), 0);
    EXPECT_NE(AddUser(users, "bad name", "x\n"), 0);
    EXPECT_NE(AddUser(users, "carol", ""), 0) << "no password given";

    std::ifstream in(users);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("tr0ub4dor"), std::string::npos);
    EXPECT_EQ(text.str().find("second-pass"), std::string::npos);
    const server::UserStore store = server::UserStore::Load(users);
    ASSERT_NE(store.Find("alice"), nullptr);
    EXPECT_TRUE(store.Find("alice")->admin);
    ASSERT_NE(store.Find("bob"), nullptr);
    EXPECT_EQ(store.Find("carol"), nullptr);
}

TEST_F(Program, ServesOnThePortItPrints) {
    const std::string users = File("users.toml");
    ASSERT_EQ(AddUser(users, "alice", "tr0ub4dor&3\n"), 0);
    std::ofstream(File("cameras.toml")) << kTestCameras;

    Child server({QSSERVER_PATH, "--config", File("cameras.toml"), "--users", users, "--listen",
                  "127.0.0.1:0"});
    const std::string line = server.ReadLine();
    const std::string prefix = "listening on port ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);

    BlockingClient c;
    ASSERT_TRUE(c.Connect(kLoopback, static_cast<uint16_t>(port)));
    ASSERT_TRUE(c.Login("alice", "tr0ub4dor&3"));
    ASSERT_TRUE(c.Send(proto::ListCameras{}));
    const auto list = c.Await<proto::CameraList>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->cameras.size(), 5u);

    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_TRUE(c.AwaitClose());
}

TEST_F(Program, FailedLoginsAreLoggedWithTheAddressButNoPassword) {
    const std::string users = File("users.toml");
    ASSERT_EQ(AddUser(users, "alice", "tr0ub4dor&3\n"), 0);
    std::ofstream(File("cameras.toml")) << kTestCameras;
    const std::string log = File("server.log");
    Child server({"/bin/sh", "-c",
                  "exec \"$0\" --config \"$1\" --users \"$2\" --listen 127.0.0.1:0 "
                  "--max-unauthenticated 4 --login-free-failures 1 2>\"$3\"",
                  QSSERVER_PATH, File("cameras.toml"), users, log});
    const std::string line = server.ReadLine();
    const std::string prefix = "listening on port ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const auto port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));

    const std::string canary = "Canary-Pw-7741";
    for (int i = 0; i < 2; ++i) {
        BlockingClient c;
        c.SetSourceAddress("127.0.0.2");
        ASSERT_TRUE(c.Connect(kLoopback, port));
        EXPECT_FALSE(c.Login("alice", canary));
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("from 127.0.0.2 failed to log in as 'alice' (2 failures"),
              std::string::npos)
        << text.str();
    EXPECT_EQ(text.str().find(canary), std::string::npos);
}

}  // namespace
}  // namespace qs::test
