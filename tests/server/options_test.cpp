// qsserver's command line: what each form asks for, and errors that name the option.
#include "server/options.h"

#include <gtest/gtest.h>

#include <vector>

#include "child_process.h"

namespace qs::server {
namespace {

using Action = CommandLine::Action;

CommandLine Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "qsserver");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

TEST(CommandLine, FormsAndErrors) {
    const std::vector<std::string> needed = {"--config", "c.toml", "--users", "u.toml"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), needed.begin(), needed.end());
        return more;
    };
    const struct {
        std::vector<std::string> args;
        Action action;
        std::string error;
    } cases[] = {
        {needed, Action::kServe, ""},
        {with({"--listen=0.0.0.0:1", "--login-free-failures", "0"}), Action::kServe, ""},
        {{"--help"}, Action::kHelp, ""},
        {{"--version"}, Action::kVersion, ""},
        {with({"--help"}), Action::kHelp, ""},
        {{}, Action::kError, "--config is required"},
        {{"--config", "c.toml"}, Action::kError, "--users is required"},
        {with({"--max-clients", "abc"}), Action::kError, "--max-clients: not a number: abc"},
        {with({"--max-clients=12x"}), Action::kError, "--max-clients: not a number: 12x"},
        {with({"--max-clients", ""}), Action::kError, "--max-clients: not a number: "},
        {with({"--max-clients", "0"}), Action::kError, "--max-clients: must be at least 1: 0"},
        {with({"--login-free-failures", "-1"}), Action::kError,
         "--login-free-failures: must be at least 0: -1"},
        {with({"--login-timeout-ms", "99999999999999999999"}), Action::kError,
         "--login-timeout-ms: out of range: 99999999999999999999"},
        {with({"--listen", "nowhere"}), Action::kError,
         "--listen: listen address must be HOST:PORT"},
        {with({"--listen", "h:65536"}), Action::kError, "--listen: bad port in h:65536"},
        {with({"--port", "1"}), Action::kError, "unknown option: --port"},
        {with({"-p"}), Action::kError, "unknown option: -p"},
        {with({"--help=yes"}), Action::kError, "unknown option: --help=yes"},
        {with({"--users"}), Action::kError, "--users: needs a value"},
        {with({"stray"}), Action::kError, "unexpected argument: stray"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = Parse(c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.error, c.error);
    }
}

TEST(CommandLine, ItsValuesGoOverTheFilesAndOthersStay) {
    const CommandLine line =
        Parse({"--config", "c.toml", "--users", "u.toml", "--listen", "0.0.0.0:7000",
               "--max-clients", "3", "--login-failure-delay-ms=250"});
    ASSERT_EQ(line.action, Action::kServe) << line.error;
    EXPECT_EQ(line.config_path, "c.toml");
    EXPECT_EQ(line.users_path, "u.toml");
    ServerConfig config;
    config.login_timeout = std::chrono::milliseconds(1234);
    ApplyCommandLine(line, config);
    EXPECT_EQ(config.host, "0.0.0.0");
    EXPECT_EQ(config.port, 7000);
    EXPECT_EQ(config.max_clients, 3u);
    EXPECT_EQ(config.login_throttle.first_delay, std::chrono::milliseconds(250));
    EXPECT_EQ(config.login_timeout, std::chrono::milliseconds(1234));
}

// The program itself: where each answer goes and how it exits.
TEST(CommandLine, TheProgramAnswersOnTheRightStreamWithItsExitStatus) {
    const struct {
        std::string args;
        std::string first_line;
        int status;
    } cases[] = {
        {"--help", "usage: qsserver --config CAMERAS.toml --users USERS.toml [--listen HOST:PORT]",
         0},
        {"--version", std::string("qsserver ") + QSSERVER_VERSION, 0},
        {"--max-clients abc 2>&1 >/dev/null", "qsserver: --max-clients: not a number: abc", 2},
        {"--max-clients abc 2>/dev/null", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        qstest::Child child({"/bin/sh", "-c", std::string(QSSERVER_PATH) + " " + c.args});
        EXPECT_EQ(child.ReadLine(), c.first_line);
        EXPECT_EQ(child.Wait(), c.status);
    }
}

}  // namespace
}  // namespace qs::server
