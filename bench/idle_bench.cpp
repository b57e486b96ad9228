// Prints the CPU an idle viewer costs, with its X server, next to a bare wx
// program with the same kind of window (a frame, a panel, a status bar of two
// fields) and the same 10 ms timer, in interleaved rounds. The viewer runs
// from a folder of its own, with no command: not logged in.
// Usage: idle_bench QSTOLM [SECONDS] [ROUNDS], on an X display (bench/run.sh).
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

namespace {

constexpr int kStartMs = 3000;
constexpr int kTimerMs = 10;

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
double IdleCpuMsPerS(const std::vector<std::string>& command, int seconds) {
    const bench::Child program(command);
    std::this_thread::sleep_for(std::chrono::milliseconds(kStartMs));
    const double before = bench::CpuMs(program.Pid()) + bench::XServerCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return (bench::CpuMs(program.Pid()) + bench::XServerCpuMs() - before) / seconds;
}

int Measure(const std::string& qstolm, const std::string& self, int seconds, int rounds) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("qs-idle-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto viewer = dir / std::filesystem::path(qstolm).filename();
    std::filesystem::copy_file(qstolm, viewer, std::filesystem::copy_options::overwrite_existing);
    std::printf(
        "Idle CPU with the X server, ms per s, %d s rounds, interleaved "
        "(goal: the viewer at most the bare program + 1.5):\n"
        "  round  viewer  bare program  load\n",
        seconds);
    std::vector<double> ours, bare;
    for (int round = 1; round <= rounds; ++round) {
        ours.push_back(IdleCpuMsPerS({viewer.string()}, seconds));
        bare.push_back(IdleCpuMsPerS({self, "--bare"}, seconds));
        std::printf("  %5d  %6.1f  %12.1f  %4.2f\n", round, ours.back(), bare.back(),
                    bench::LoadAverage());
    }
    std::printf("  min    %6.1f  %12.1f\n  median %6.1f  %12.1f  difference %+.1f\n",
                bench::Min(ours), bench::Min(bare), bench::Median(ours), bench::Median(bare),
                bench::Median(ours) - bench::Median(bare));
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BareApp);

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare") return wxEntry(argc, argv);
    if (argc < 2) {
        std::fputs("usage: idle_bench QSTOLM [SECONDS] [ROUNDS]\n", stderr);
        return 2;
    }
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int rounds = std::max(3, argc > 3 ? std::atoi(argv[3]) : 3);
    return Measure(argv[1], std::filesystem::canonical("/proc/self/exe").string(), seconds, rounds);
}
