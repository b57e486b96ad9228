// Prints how long a camera frame takes from its last byte on loopback to the first screen
// update of its tile, as the X server reports it (X DAMAGE): the client library's video window
// in this process, fed by the replaying peer, next to mpv reading the same 640x480 JPEG
// pictures at 25 fps from a multipart JPEG stream over TCP; one camera in a 450x340 window and
// one mpv window, then four cameras in its 2x2 grid and four mpv windows of tile size, in
// interleaved rounds. Next to the latency: frames painted per second (a tile's updates grouped
// per paint) against frames sent, CPU per painted frame (process and X server) and the load.
// mpv is given its fastest way found here: each part's length is sent, so its demuxer hands a
// frame on at its last byte (a raw MJPEG stream waits for the next frame's start); --untimed
// shows each frame once decoded (timed by the stream's made-up timestamps it lagged 7-35 ms,
// set by the phase of arrival to its clock); --framedrop=no with --video-sync=desync paints
// every frame (--untimed alone painted 17-20 of 25 a second, the rest a frame late). Even so a
// round of mpv settles either at its decode time or a frame (40 ms) behind, so the table
// gives the best round's p95 next to the median.
// Usage: latency_bench [SECONDS] [ROUNDS]. Run it with bench/run.sh.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera_pictures.h"
#include "damage_watch.h"
#include "frame_sender.h"
#include "gui_loop.h"
#include "library_window.h"
#include "processes.h"
#include "qsapi/core/grid_layout.h"
#include "replay_server.h"
#include "stats.h"

namespace {

constexpr int kFps = 25;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kWindowWidth = 450, kWindowHeight = 340;
constexpr int kWarmUpMs = 2000;
// Paints of frames sent near a round's end are waited for this long.
constexpr int kLatePaintMs = 300;
// A tile's updates this close to the first of a paint are that paint's.
constexpr double kSamePaintMs = 2;
constexpr char kFrameTitle[] = "latency-bench";

double NowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Round {
    std::vector<double> latencies;
    double sentPerSecond = 0, paintedPerSecond = 0, cpuMsPerPaint = 0, load = 0;
};

// What a round of one side recorded: per tile the times of the screen updates that touched
// it, and each frame sent, with the tile it goes to.
struct Record {
    std::vector<std::vector<double>> tileUpdates;
    std::vector<std::pair<size_t, double>> sent;
    double startMs = 0, endMs = 0, cpuMs = 0;
};

bool Touches(const bench::ScreenUpdate& u, const qsapi::Rect& r) {
    return u.x < r.x + r.width && r.x < u.x + u.width && u.y < r.y + r.height &&
           r.y < u.y + u.height;
}

// The updates' times of each tile.
std::vector<std::vector<double>> UpdatesOfTiles(const std::vector<bench::ScreenUpdate>& updates,
                                                const std::vector<qsapi::Rect>& tiles) {
    std::vector<std::vector<double>> times(tiles.size());
    for (const bench::ScreenUpdate& u : updates)
        for (size_t i = 0; i < tiles.size(); ++i)
            if (Touches(u, tiles[i])) times[i].push_back(u.ms);
    return times;
}

// Paints of a tile between start and end: its updates grouped by kSamePaintMs.
int CountPaints(const std::vector<double>& updates, double startMs, double endMs) {
    int paints = 0;
    double paintMs = -1e18;
    for (double ms : updates) {
        if (ms - paintMs <= kSamePaintMs) continue;
        paintMs = ms;
        paints += ms >= startMs && ms < endMs;
    }
    return paints;
}

// A frame's latency: from its sending to the first update of its tile after it.
Round Analyse(const Record& record) {
    Round round;
    const double seconds = (record.endMs - record.startMs) / 1000;
    for (const auto& [tile, sentMs] : record.sent) {
        const std::vector<double>& updates = record.tileUpdates[tile];
        const auto painted = std::lower_bound(updates.begin(), updates.end(), sentMs);
        if (painted != updates.end()) round.latencies.push_back(*painted - sentMs);
    }
    int paints = 0;
    for (const std::vector<double>& updates : record.tileUpdates)
        paints += CountPaints(updates, record.startMs, record.endMs);
    round.sentPerSecond = double(record.sent.size()) / seconds;
    round.paintedPerSecond = paints / seconds;
    round.cpuMsPerPaint = paints > 0 ? record.cpuMs / paints : 0;
    round.load = bench::LoadAverage();
    return round;
}

// The tiles of the library's window, in the coordinates of the frame's X window.
std::vector<qsapi::Rect> LibraryTiles(const wxFrame& frame, const qsapi::VideoWindow& window,
                                      int cameras) {
    const wxPoint origin = window.GetScreenPosition() - frame.GetScreenPosition();
    const wxSize area = window.TileArea();
    const qsapi::Grid grid = qsapi::ChooseGrid(cameras, area.x, area.y, kWidth, kHeight);
    std::vector<qsapi::Rect> tiles;
    for (int i = 0; i < cameras; ++i) {
        qsapi::Rect r = qsapi::TileRect(i, grid, area.x, area.y);
        tiles.push_back({r.x + origin.x, r.y + origin.y, r.width, r.height});
    }
    return tiles;
}

Round MeasureLibrary(bench::ReplayServer& server, wxFrame& frame, wxWindow* panel,
                     bench::DamageWatch& watch, int cameras, int seconds) {
    const bench::Library library = bench::StartLibraryVideo(
        "latency_bench", server.Port(), panel, kWindowWidth, kWindowHeight, cameras, kWarmUpMs);
    if (!library.window) return {};
    const std::vector<int>& ids = library.cameras;
    std::map<int32_t, size_t> tileOf;
    for (size_t i = 0; i < ids.size(); ++i) tileOf[ids[i]] = i;

    Record record;
    server.TakeSentFrames();
    watch.Take();
    const double cpuBefore = bench::ViewerCpuMs(server);
    record.startMs = NowMs();
    bench::RunEventsFor(seconds * 1000);
    record.endMs = NowMs();
    record.cpuMs = bench::ViewerCpuMs(server) - cpuBefore;
    for (const bench::SentFrame& f : server.TakeSentFrames())
        record.sent.push_back({tileOf.at(f.cameraId), f.ms});
    bench::RunEventsFor(kLatePaintMs);
    record.tileUpdates =
        UpdatesOfTiles(watch.Take(), LibraryTiles(frame, *library.window, cameras));
    QSAPI_StreamMultiCamera(library.handle, nullptr, 0);
    QSAPI_Cleanup(library.handle);
    bench::RunEventsFor(200);
    return Analyse(record);
}

// mpv in `windows` windows of tile size, each reading its own stream of the pictures.
Round MeasureMpv(const std::vector<qs::proto::Bytes>& pictures, int windows, int seconds) {
    const int side = windows == 1 ? 1 : 2;
    const int w = kWindowWidth / side, h = kWindowHeight / side;
    bench::FrameSender sender(pictures, windows, kFps);
    std::vector<std::unique_ptr<bench::Child>> players;
    std::vector<std::unique_ptr<bench::DamageWatch>> watches;
    for (int i = 0; i < windows; ++i) {
        const std::string title = "latency-mpv-" + std::to_string(i);
        players.push_back(std::make_unique<bench::Child>(std::vector<std::string>{
            "mpv", "--no-config", "--vo=x11", "--hwdec=no", "--no-audio", "--osd-level=0",
            "--no-osc", "--profile=low-latency", "--untimed", "--framedrop=no",
            "--video-sync=desync", "--vd-lavc-threads=1", "--demuxer-lavf-format=mpjpeg",
            "--geometry=" + std::to_string(w) + "x" + std::to_string(h) + "+" +
                std::to_string(i % side * w) + "+" + std::to_string(i / side * h),
            "--keepaspect-window=no", "--title=" + title,
            "tcp://127.0.0.1:" + std::to_string(sender.Ports()[size_t(i)])}));
        const unsigned long window = bench::FindWindowByTitle(title, 10000);
        if (!window) {
            std::fprintf(stderr, "latency_bench: no mpv window appeared\n");
            return {};
        }
        watches.push_back(std::make_unique<bench::DamageWatch>(window));
    }
    bench::RunEventsFor(kWarmUpMs);
    auto cpu = [&] {
        double ms = bench::XServerCpuMs();
        for (const auto& p : players) ms += bench::CpuMs(p->Pid());
        return ms;
    };

    Record record;
    sender.TakeSentFrames();
    for (const auto& watch : watches) watch->Take();
    const double cpuBefore = cpu();
    record.startMs = NowMs();
    bench::RunEventsFor(seconds * 1000);
    record.endMs = NowMs();
    record.cpuMs = cpu() - cpuBefore;
    for (const bench::SentFrame& f : sender.TakeSentFrames())
        record.sent.push_back({size_t(f.cameraId), f.ms});
    bench::RunEventsFor(kLatePaintMs);
    for (const auto& watch : watches) {
        // Each window is its tile: every update of it counts.
        record.tileUpdates.emplace_back();
        for (const bench::ScreenUpdate& u : watch->Take())
            record.tileUpdates.back().push_back(u.ms);
    }
    return Analyse(record);
}

void PrintRound(const char* side, size_t round, const Round& r) {
    std::printf("  %5zu  %-7s  %6.1f  %6.1f  %6.1f  %9.1f  %6.1f  %12.3f  %4.2f\n", round, side,
                bench::Median(r.latencies), bench::Percentile(r.latencies, 0.95),
                r.latencies.empty() ? 0 : *std::max_element(r.latencies.begin(), r.latencies.end()),
                r.paintedPerSecond, r.sentPerSecond, r.cpuMsPerPaint, r.load);
}

void PrintTable(const std::string& title, const std::vector<Round>& ours,
                const std::vector<Round>& mpv, double goal) {
    std::printf(
        "%s\n  round  side        p50     p95     max  painted/s  sent/s  "
        "cpu ms/paint  load\n",
        title.c_str());
    std::vector<double> ourP95, mpvP95, ourCpu, mpvCpu;
    for (size_t i = 0; i < ours.size(); ++i) {
        PrintRound("library", i + 1, ours[i]);
        PrintRound("mpv", i + 1, mpv[i]);
        ourP95.push_back(bench::Percentile(ours[i].latencies, 0.95));
        mpvP95.push_back(bench::Percentile(mpv[i].latencies, 0.95));
        ourCpu.push_back(ours[i].cpuMsPerPaint);
        mpvCpu.push_back(mpv[i].cpuMsPerPaint);
        std::printf("  %5zu  p95 ratio %.2f\n", i + 1,
                    mpvP95.back() > 0 ? ourP95.back() / mpvP95.back() : 0);
    }
    const double a = bench::Median(ourP95), b = bench::Median(mpvP95);
    std::printf(
        "  median p95: library %.1f ms, mpv %.1f ms, ratio %.2f (goal <= %.1f); "
        "median cpu ms/paint: library %.3f, mpv %.3f\n",
        a, b, b > 0 ? a / b : 0, goal, bench::Median(ourCpu), bench::Median(mpvCpu));
    // mpv holds a round either at its decode time or a frame behind; its best round is the
    // fairest peer.
    const double bestOurs = bench::Min(ourP95), bestMpv = bench::Min(mpvP95);
    std::printf("  best p95: library %.1f ms, mpv %.1f ms, ratio %.2f\n", bestOurs, bestMpv,
                bestMpv > 0 ? bestOurs / bestMpv : 0);
}

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
    int OnRun() override;
};

int BenchApp::OnRun() {
    const int seconds = argc > 1 ? std::atoi(argv[1].c_str()) : 10;
    const int rounds = std::max(3, argc > 2 ? std::atoi(argv[2].c_str()) : 3);
    const std::vector<qs::proto::Bytes> pictures =
        bench::CameraPictures(kWidth, kHeight, kFps, 2 * kFps);
    bench::ReplayServer server(pictures, 4, kWidth, kHeight, kFps, bench::kLibraryUser,
                               bench::kLibraryPassword);

    auto* frame = new wxFrame(nullptr, wxID_ANY, kFrameTitle, wxPoint(0, 0), wxSize(480, 400));
    auto* panel =
        new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(kWindowWidth, kWindowHeight));
    frame->Show();
    const unsigned long window = bench::FindWindowByTitle(kFrameTitle, 10000);
    if (!window) {
        std::fprintf(stderr, "latency_bench: the frame's X window was not found\n");
        return 1;
    }
    bench::DamageWatch watch(window);

    std::vector<Round> oneOurs, oneMpv, fourOurs, fourMpv;
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "latency_bench: round %d of %d\n", round + 1, rounds);
        frame->Show();
        oneOurs.push_back(MeasureLibrary(server, *frame, panel, watch, 1, seconds));
        fourOurs.push_back(MeasureLibrary(server, *frame, panel, watch, 4, seconds));
        frame->Hide();
        oneMpv.push_back(MeasureMpv(pictures, 1, seconds));
        fourMpv.push_back(MeasureMpv(pictures, 4, seconds));
    }

    std::printf(
        "Latency in ms from a frame's last byte on loopback to the first screen update of its "
        "tile (X DAMAGE), %dx%d MJPEG at %d fps, %d s rounds, interleaved; the library next to "
        "mpv --profile=low-latency --vo=x11; cpu ms per painted frame: process%s:\n",
        kWidth, kHeight, kFps, seconds,
        std::getenv("QS_XSERVER_PID") ? " and X server" : " (no X server figure)");
    PrintTable("(a) 1 camera in a 450x340 window, 1 mpv window of that size:", oneOurs, oneMpv,
               1.0);
    PrintTable("(b) 4 cameras in its 2x2 grid, 4 mpv windows of tile size:", fourOurs, fourMpv,
               1.5);
    frame->Destroy();
    return 0;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    return wxEntry(argc, argv);
}
