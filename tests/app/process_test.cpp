// The real program, started as a user or a host starts it, on a private display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "elf_fixture.h"

namespace {

using namespace std::chrono_literals;

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

// Titles of the visible top-level windows of process pid.
std::string WindowTitles(pid_t pid) {
    return Run("xdotool search --onlyvisible --pid " + std::to_string(pid) +
               " 2>/dev/null | while read w; do xdotool getwindowname $w; done");
}

int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class Viewer {
public:
    explicit Viewer(const std::string& path, const std::string& out = "/dev/null") {
        m_pid = fork();
        if (m_pid == 0) {
            freopen(out.c_str(), "w", stdout);
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Viewer() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }

    // Waits for the process to end; returns false if it is still running.
    bool Ended(std::chrono::milliseconds timeout, int* status = nullptr) {
        const bool ended = WaitFor(
            [&] {
                int s = 0;
                if (waitpid(m_pid, &s, WNOHANG) != m_pid) return false;
                if (status) *status = s;
                return true;
            },
            timeout);
        m_ended = m_ended || ended;
        return ended;
    }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
};

TEST(Viewer, OneCopyAtATime) {
    Viewer first(QSTOLM_PATH);
    ASSERT_TRUE(WaitFor([&] { return WindowTitles(first.pid()) == "quellScope Tolm Driver\n"; }))
        << WindowTitles(first.pid());

    Viewer second(QSTOLM_PATH);
    EXPECT_TRUE(second.Ended(5s)) << "a second copy ends at once";
    EXPECT_EQ(WindowTitles(second.pid()), "");
    EXPECT_EQ(WindowTitles(first.pid()), "quellScope Tolm Driver\n") << "the first goes on";

    kill(first.pid(), SIGKILL);  // no clean-up at all: the lock file stays behind
    ASSERT_TRUE(first.Ended(5s));
    Viewer third(QSTOLM_PATH);
    EXPECT_TRUE(WaitFor([&] { return WindowTitles(third.pid()) == "quellScope Tolm Driver\n"; }));
}

TEST(Viewer, ARebrandedCopyShowsItsOwnNames) {
    qstest::TempDir dir;
    const std::string copy = dir.File("viewer");
    ASSERT_EQ(std::system((std::string(REBRAND_TOOL) + " " + QSTOLM_PATH +
                           " --company 'Acme Inc.' --product 'Acme Door Viewer' --output " + copy)
                              .c_str()),
              0);
    Viewer viewer(copy);
    EXPECT_TRUE(WaitFor([&] { return WindowTitles(viewer.pid()) == "Acme Door Viewer\n"; }))
        << WindowTitles(viewer.pid());
}

TEST(Viewer, ACopyWithoutVersionResourceShowsTheDefaultsAndSaysSo) {
    qstest::TempDir dir;
    const std::string copy = dir.File("viewer"), out = dir.File("stdout");
    ASSERT_EQ(std::system((std::string(REBRAND_TOOL) + " " + QSTOLM_PATH + " --remove --output " +
                           copy)
                              .c_str()),
              0);
    {
        Viewer viewer(copy, out);
        EXPECT_TRUE(WaitFor([&] { return WindowTitles(viewer.pid()) == "quellScope Tolm Driver\n"; }));
    }
    std::ifstream in(out);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("Could not findany version info"), std::string::npos) << said;
}

// A host's command file, written under a temporary name and then renamed,
// as a host should.
void SendCommand(const qstest::TempDir& dir, int number, const std::string& server) {
    const std::string text = "1\n" + server + "\n1\n0\n0\n\n\n\n\n" +
                             (server.empty() ? "" : "user") + "\n" +
                             (server.empty() ? "" : "secret") + "\n";
    qstest::WriteFile(dir.File("command.tmp"), text);
    std::rename(dir.File("command.tmp").c_str(),
                dir.File("quell" + std::to_string(number) + ".txt").c_str());
}

bool Gone(const qstest::TempDir& dir, int number) {
    return !std::filesystem::exists(dir.File("quell" + std::to_string(number) + ".txt"));
}

// An unattended viewer must go on taking commands while the error box of a
// failed one waits for someone to click OK; a failure inside the box opens
// a box of its own. Nothing listens on port 22609 of 127.255.77.x.
TEST(Viewer, CommandsAreHandledWhileAnErrorBoxIsOpen) {
    qstest::TempDir dir;
    const std::string copy = dir.File("viewer");
    std::filesystem::copy_file(QSTOLM_PATH, copy);
    Viewer viewer(copy);
    ASSERT_TRUE(WaitFor([&] { return Lines(WindowTitles(viewer.pid())) == 1; }));

    SendCommand(dir, 1, "127.255.77.1");
    ASSERT_TRUE(
        WaitFor([&] { return Gone(dir, 1) && Lines(WindowTitles(viewer.pid())) == 2; }, 20s))
        << "the failure opens its box: " << WindowTitles(viewer.pid());

    SendCommand(dir, 2, "127.255.77.2");
    SendCommand(dir, 3, "");  // no server, no user, no password: handled without a box
    EXPECT_TRUE(WaitFor([&] { return Gone(dir, 2) && Gone(dir, 3); }, 20s))
        << "files 2 and 3 are handled while the first box is open";
    EXPECT_TRUE(WaitFor([&] { return Lines(WindowTitles(viewer.pid())) == 3; }, 20s))
        << "file 2's failure opens a second box: " << WindowTitles(viewer.pid());

    SendCommand(dir, 1, "127.255.77.3");
    EXPECT_TRUE(WaitFor([&] { return Gone(dir, 1); }, 20s)) << "a new file 1 is taken too";
}

}  // namespace
