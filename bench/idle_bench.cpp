// Prints the CPU an idle viewer costs, with its X server, next to a bare wx
// program with the same kind of window (a frame, a panel, a status bar of two
// fields) and the same 10 ms timer, in interleaved rounds. The viewer runs
// from a folder of its own: with no command (not logged in), and logged in
// to a real qsserver by a command file for live video of no camera.
// Usage: idle_bench QSTOLM QSSERVER [SECONDS] [ROUNDS], on an X display
// (bench/run.sh).
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "stats.h"
#include "viewer_run.h"

namespace {

constexpr int kStartMs = 3000;
constexpr int kTimerMs = 10;
constexpr int kLoginTimeoutMs = 10000;

class BareApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(640, 480));
        new wxPanel(frame);
        frame->CreateStatusBar(2);
        m_timer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {});
        m_timer.Start(kTimerMs);
        frame->Show();
        return true;
    }

private:
    wxTimer m_timer;
};

// The CPU of the program and the X server, in ms per second, once started.
double IdleCpuMsPerS(pid_t program, int seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStartMs));
    const double before = bench::CpuMs(program) + bench::XServerCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return (bench::CpuMs(program) + bench::XServerCpuMs() - before) / seconds;
}

double NotLoggedIn(const std::string& qstolm, const std::string& dir, int seconds) {
    const bench::Viewer viewer(qstolm, dir);
    return IdleCpuMsPerS(viewer.Pid(), seconds);
}

// Logged in to the server by a command file for live video of no camera; -1
// when the viewer did not log in.
double LoggedIn(const std::string& qstolm, const std::string& dir,
                const bench::ViewerServer& server, int seconds) {
    const bench::Viewer viewer(qstolm, dir);
    const int logins = server.Logins();
    if (!bench::WaitUntilGone(viewer.SendLive(server.Address(), ""), kLoginTimeoutMs)) return -1;
    const double cpu = IdleCpuMsPerS(viewer.Pid(), seconds);
    return server.Logins() == logins + 1 ? cpu : -1;
}

double Bare(const std::string& self, int seconds) {
    const bench::Child program({self, "--bare"});
    return IdleCpuMsPerS(program.Pid(), seconds);
}

int Measure(const std::string& qstolm, const std::string& qsserver, const std::string& self,
            int seconds, int rounds) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("qs-idle-bench-" + std::to_string(getpid())))
            .string();
    const bench::ViewerServer server(qsserver, dir + "/server", bench::kOneSyntheticCamera);
    if (server.Address().empty()) {
        std::fputs("idle_bench: qsserver did not start\n", stderr);
        return 1;
    }
    std::printf(
        "Idle CPU with the X server, ms per s, %d s rounds, interleaved "
        "(goal: the viewer at most the bare program + 1.5):\n"
        "  round  not logged in  logged in  bare program  load\n",
        seconds);
    std::vector<double> out, in, bare;
    for (int round = 1; round <= rounds; ++round) {
        out.push_back(NotLoggedIn(qstolm, dir + "/viewer", seconds));
        in.push_back(LoggedIn(qstolm, dir + "/viewer", server, seconds));
        bare.push_back(Bare(self, seconds));
        std::printf("  %5d  %13.1f  %9.1f  %12.1f  %4.2f\n", round, out.back(), in.back(),
                    bare.back(), bench::LoadAverage());
    }
    const double bareMedian = bench::Median(bare);
    std::printf("  min    %13.1f  %9.1f  %12.1f\n  median %13.1f  %9.1f  %12.1f\n", bench::Min(out),
                bench::Min(in), bench::Min(bare), bench::Median(out), bench::Median(in),
                bareMedian);
    std::printf("  median less the bare program's: not logged in %+.1f, logged in %+.1f\n",
                bench::Median(out) - bareMedian, bench::Median(in) - bareMedian);
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BareApp);

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare") return wxEntry(argc, argv);
    if (argc < 3) {
        std::fputs("usage: idle_bench QSTOLM QSSERVER [SECONDS] [ROUNDS]\n", stderr);
        return 2;
    }
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    const int rounds = std::max(3, argc > 4 ? std::atoi(argv[4]) : 3);
    return Measure(argv[1], argv[2], std::filesystem::canonical("/proc/self/exe").string(), seconds,
                   rounds);
}
