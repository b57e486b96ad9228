// The qsserver program itself: 'adduser' and serving on a port it picks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "child_process.h"
#include "protonet/blocking_client.h"
#include "server_fixture.h"
#include "temp_dir.h"

namespace qs::test {
namespace {

using qstest::Child;

// Runs adduser with the file and the name, and appends --admin last when admin is set. The input
// is written to standard input, which is then closed so the program sees the end of it; the exit
// status is returned. Empty input means end of input with no password line at all.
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

    // Each test gets its own temporary directory.
    qstest::TempDir m_dir{"qsserver-bin"};
};

TEST_F(Program, AddUserStoresVerifiersOnly) {
    const std::string users = File("users.toml");
    EXPECT_EQ(AddUser(users, "alice", "tr0ub4dor&3\n", true), 0);
    EXPECT_EQ(AddUser(users, "bob", "second-pass\n"), 0);
    // A name containing a space is refused.
    EXPECT_NE(AddUser(users, "bad name", "x\n"), 0);
    EXPECT_NE(AddUser(users, "carol", ""), 0) << "no password given";

    std::ifstream in(users);
    std::stringstream text;
    text << in.rdbuf();
    // The stored text must not contain the passwords themselves, not even a part of one.
    EXPECT_EQ(text.str().find("tr0ub4dor"), std::string::npos);
    EXPECT_EQ(text.str().find("second-pass"), std::string::npos);
    // Loads the file back as the server would. Find returns null for carol, so a failed adduser
    // stored nothing.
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

    // Port 0 lets the kernel pick the port, and the server reports it on its first line of output.
    Child server({QSSERVER_PATH, "--config", File("cameras.toml"), "--users", users, "--listen",
                  "127.0.0.1:0"});
    const std::string line = server.ReadLine();
    const std::string prefix = "listening on port ";
    // rfind(prefix, 0) == 0 checks that the line starts with prefix.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);

    BlockingClient c;
    ASSERT_TRUE(c.Connect(kLoopback, static_cast<uint16_t>(port)));
    ASSERT_TRUE(c.Login("alice", "tr0ub4dor&3"));
    ASSERT_TRUE(c.Send(proto::ListCameras{}));
    const auto list = c.Await<proto::CameraList>();
    ASSERT_TRUE(list);
    // 5 is the number of cameras the test expects kTestCameras to define.
    EXPECT_EQ(list->cameras.size(), 5u);

    // After SIGTERM the server exits with status 0 and closes the client's connection.
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_TRUE(c.AwaitClose());
}

// Runs the server with standard error into log_file and JOURNAL_STREAM set to
// journal_stream (unset when empty), tries to log in as alice from 127.0.0.2 with
// the password `attempts` times, stops the server and returns what it logged.
std::string LogOfFailedLogins(const qstest::TempDir& dir, const std::string& log_file,
                              const std::string& journal_stream, const std::string& password,
                              int attempts) {
    const std::string users = dir.File("users.toml");
    EXPECT_EQ(AddUser(users, "alice", "tr0ub4dor&3\n"), 0);
    std::ofstream(dir.File("cameras.toml")) << kTestCameras;
    // In sh -c, the first argument after the script is $0, which here is the server's path; the
    // cameras file, users file, log file and journal stream follow as $1 to $4. exec replaces the
    // shell, so Signal reaches the server itself, and 2> sends its standard error to the log file.
    Child server({"/bin/sh", "-c",
                  "if [ -n \"$4\" ]; then export JOURNAL_STREAM=\"$4\"; "
                  "else unset JOURNAL_STREAM; fi; "
                  "exec \"$0\" --config \"$1\" --users \"$2\" --listen 127.0.0.1:0 "
                  "--max-unauthenticated 4 --login-free-failures 1 2>\"$3\"",
                  QSSERVER_PATH, dir.File("cameras.toml"), users, log_file, journal_stream});
    const std::string line = server.ReadLine();
    const std::string prefix = "listening on port ";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    // Returns an empty log when the server printed no port, so the caller's checks fail too.
    if (line.rfind(prefix, 0) != 0) return "";
    const auto port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
    for (int i = 0; i < attempts; ++i) {
        BlockingClient c;
        c.SetSourceAddress("127.0.0.2");
        EXPECT_TRUE(c.Connect(kLoopback, port));
        // Each attempt uses a fresh connection.
        EXPECT_FALSE(c.Login("alice", password));
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    // The file is read only after the server has exited, so every line is already in it.
    std::ifstream in(log_file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Program, FailedLoginsAreLoggedWithTheAddressButNoPassword) {
    const std::string canary = "Canary-Pw-7741";
    // Two attempts, so the log reports 2 failures.
    const std::string log = LogOfFailedLogins(m_dir, File("server.log"), "", canary, 2);
    EXPECT_NE(log.find("from 127.0.0.2 failed to log in as 'alice' (2 failures"), std::string::npos)
        << log;
    EXPECT_EQ(log.find(canary), std::string::npos);
}

// Into the journal a line goes with its level as "<N>" and no time, since the
// journal keeps both; anywhere else with the time and the level's word.
TEST_F(Program, LogLinesSuitWhereStandardErrorGoes) {
    const std::string log_file = File("server.log");
    // The file must exist to be stat'ed. The child's 2> truncates the same path, which keeps its
    // device and inode.
    std::ofstream(log_file).close();  // opened again, truncated, as the same file
    struct stat st {};
    ASSERT_EQ(stat(log_file.c_str(), &st), 0);
    // The device:inode form of JOURNAL_STREAM, matching the log file itself.
    const std::string its_stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::string time = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} qsserver: )";
    const std::string plain_info = time + "info: ", plain_warning = time + "warning: ";
    // Only the exact device:inode of the server's standard error gets journal lines. A different
    // pair, the right pair with an extra digit, and a word that is not in the form all get plain
    // lines.
    const struct {
        std::string journal_stream;
        std::string info, warning;
    } cases[] = {
        {"", plain_info, plain_warning},
        {its_stream, "<6>", "<4>"},
        {"1:1", plain_info, plain_warning},  // a stream the server inherited the name of
        {its_stream + "9", plain_info, plain_warning},
        {"journal", plain_info, plain_warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("JOURNAL_STREAM=" + c.journal_stream);
        // Each case runs a whole server, and its log file starts out empty.
        std::istringstream log(LogOfFailedLogins(m_dir, log_file, c.journal_stream, "wrong", 1));
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        // The lines needed are the listening line, the failure warning and the stopped line.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_TRUE(std::regex_search(
            lines.front(), std::regex("^" + c.info + R"(listening on 127\.0\.0\.1:\d+ )")))
            << lines.front();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return std::regex_search(
                line, std::regex("^" + c.warning + "client \\d+ from 127\\.0\\.0\\.2 failed"));
        }));
        // regex_match must match the whole last line, so nothing may come after "stopped".
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex(c.info + "stopped"))) << lines.back();
    }
}

}  // namespace
}  // namespace qs::test
