// The qsserver program itself: 'adduser' and serving on a port it picks.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "protonet/blocking_client.h"
#include "server_fixture.h"

namespace qs::test {
namespace {

// A child process with its standard input and output on pipes.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Child() {
        CloseInput();
        if (m_out >= 0) close(m_out);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    void Write(const std::string& text) {
        EXPECT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseInput() {
        if (m_in >= 0) close(m_in);
        m_in = -1;
    }
    // One line of standard output, waiting at most timeout.
    std::string ReadLine(std::chrono::milliseconds timeout = kWait) {
        std::string line;
        char c = 0;
        pollfd p{m_out, POLLIN, 0};
        while (poll(&p, 1, static_cast<int>(timeout.count())) > 0 && read(m_out, &c, 1) == 1 &&
               c != '\n') {
            line += c;
        }
        return line;
    }
    // Exit status, or -1 when it did not end normally.
    int Wait() {
        int status = 0;
        m_reaped = waitpid(m_pid, &status, 0) == m_pid;
        return m_reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int sig) { kill(m_pid, sig); }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
};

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
    Program()
        : m_dir(std::filesystem::temp_directory_path() /
                ("qsserver-bin-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(m_dir);
    }
    ~Program() override { std::filesystem::remove_all(m_dir); }
    std::string File(const std::string& name) const { return (m_dir / name).string(); }

    std::filesystem::path m_dir;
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

}  // namespace
}  // namespace qs::test
