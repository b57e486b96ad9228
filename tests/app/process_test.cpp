// The real program, started as a user or a host starts it, on a private display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

}  // namespace
