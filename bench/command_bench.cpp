// Prints how long the real viewer takes from a command file's rename into
// place to its deletion (the file handled), for COUNT files written one after
// another, each once the one before was handled. The viewer is logged in to
// a real qsserver first; each file then repeats that command, which it
// handles without a server exchange. Four ways: the viewer's own 250 ms poll
// alone, or SIGUSR1 after each rename (as qs-command --poll does), each with
// the files back to back and with a host's pause of 300 to 500 ms between
// them. Deletions are seen with inotify on the folder. The viewer's timer
// starts a poll every 250 ms whether or not a file waits, and a signal
// within 250 ms of a poll's start is let go, so the signal seldom gains.
// Usage: command_bench QSTOLM QSSERVER [COUNT], on an X display (bench/run.sh).
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "viewer_run.h"

namespace {

constexpr int kLoginTimeoutMs = 10000;
constexpr int kHandledTimeoutMs = 5000;

double NowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Deletions in one folder, by inotify.
class DeletionWatch {
public:
    explicit DeletionWatch(const std::string& dir) : m_fd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        inotify_add_watch(m_fd, dir.c_str(), IN_DELETE);
    }
    ~DeletionWatch() { close(m_fd); }

    // When (NowMs) the file of that name was deleted; -1 after timeoutMs.
    double WaitFor(const std::string& name, int timeoutMs) const {
        const double deadline = NowMs() + timeoutMs;
        alignas(inotify_event) char buffer[4096];
        for (double left = timeoutMs; left > 0; left = deadline - NowMs()) {
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, int(left) + 1) <= 0) continue;
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            const double at = NowMs();
            for (ssize_t i = 0; i < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + i);
                if (event->len && name == event->name) return at;
                i += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return -1;
    }

private:
    int m_fd;
};

struct Way {
    const char* name;
    bool signal;
    bool pause;
};

// Milliseconds from each rename to the deletion; empty when one was not handled.
std::vector<double> Latencies(const bench::Viewer& viewer, const std::string& server,
                              const Way& way, int count) {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pauseMs(300, 500);
    const DeletionWatch watch(viewer.Folder());
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        if (way.pause) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
        const std::string path = viewer.SendLive(server, "");
        const double renamed = NowMs();
        if (way.signal) kill(viewer.Pid(), SIGUSR1);
        const double deleted =
            watch.WaitFor(std::filesystem::path(path).filename().string(), kHandledTimeoutMs);
        if (deleted < 0) return {};
        latencies.push_back(deleted - renamed);
    }
    return latencies;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p / 100 * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: command_bench QSTOLM QSSERVER [COUNT]\n", stderr);
        return 2;
    }
    const int count = std::max(10, argc > 3 ? std::atoi(argv[3]) : 50);
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("qs-command-bench-" + std::to_string(getpid())))
            .string();
    int status = 0;
    {
        const bench::ViewerServer server(argv[2], dir + "/server", bench::kOneSyntheticCamera);
        const bench::Viewer viewer(argv[1], dir + "/viewer");
        if (server.Address().empty() ||
            !bench::WaitUntilGone(viewer.SendLive(server.Address(), ""), kLoginTimeoutMs)) {
            std::fputs("command_bench: the viewer did not log in to qsserver\n", stderr);
            status = 1;
        } else {
            std::printf(
                "Command file renamed into place to deleted by the viewer, %d files each, "
                "ms:\n  %-40s  %6s  %6s  %6s  %4s\n",
                count, "way", "p50", "p99", "max", "load");
            const Way ways[] = {{"poll alone, back to back", false, false},
                                {"SIGUSR1 after each, back to back", true, false},
                                {"poll alone, 300-500 ms apart", false, true},
                                {"SIGUSR1 after each, 300-500 ms apart", true, true}};
            for (const Way& way : ways) {
                const std::vector<double> ms = Latencies(viewer, server.Address(), way, count);
                if (ms.empty()) {
                    std::printf("  %-40s  a file was not handled within %d ms\n", way.name,
                                kHandledTimeoutMs);
                    status = 1;
                    continue;
                }
                std::printf("  %-40s  %6.1f  %6.1f  %6.1f  %4.2f\n", way.name, Percentile(ms, 50),
                            Percentile(ms, 99), *std::max_element(ms.begin(), ms.end()),
                            bench::LoadAverage());
            }
        }
    }
    std::filesystem::remove_all(dir);
    return status;
}
