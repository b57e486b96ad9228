// Prints the CPU per painted frame of the real viewer, qstolm with its X
// server, driven by a command file against a real qsserver whose cameras
// are looped H.264 files (main.mp4 with sub.mp4 as sub stream), next to the
// client library alone in this process fed the same streams by the
// replaying peer, in a video area of the same size, in interleaved rounds:
// one camera, and sixteen in a 4x4 grid. Painted frames are counted on both
// sides alike: X DAMAGE updates inside the video area, those less than 3 ms
// apart taken as one paint. The peer sends all cameras' frames at the same
// instants and qsserver's file cameras each at their own, so a grid paints
// more often from qsserver: CPU per second is printed too. qsserver's own
// CPU is printed apart.
// Usage: viewer_bench QSTOLM QSSERVER MEDIA_DIR [SECONDS] [ROUNDS], on an X
// display, with main.mp4 / main.h264 and sub.mp4 / sub.h264 in MEDIA_DIR
// (bench/run.sh makes them).
#include <X11/Xlib.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "damage_watch.h"
#include "gui_loop.h"
#include "library_window.h"
#include "processes.h"
#include "stats.h"
#include "viewer_run.h"

namespace {

constexpr int kFps = 25;
constexpr int kWarmUpMs = 3000;
constexpr int kStartTimeoutMs = 10000;
// The viewer's whole window; its video area is what the menu and status bar leave.
constexpr int kViewerWidth = 960, kViewerHeight = 600;
constexpr char kViewerTitle[] = "quellScope Tolm Driver";
constexpr char kLibraryTitle[] = "viewer_bench library";
constexpr double kPaintGapMs = 3;

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool Meets(const bench::ScreenUpdate& u) const {
        return u.x < x + width && x < u.x + u.width && u.y < y + height && y < u.y + u.height;
    }
};

struct Figure {
    double cpuMs = 0, serverCpuMs = 0, frames = 0, seconds = 1, load = 0;
    double PerFrame() const { return frames > 0 ? cpuMs / frames : 0; }
    double PerSecond() const { return frames / seconds; }
    double CpuPerSecond() const { return cpuMs / seconds; }
};

// The video area: where the largest update fell (a whole picture drawn at once).
Area LargestUpdate(const std::vector<bench::ScreenUpdate>& updates) {
    Area area;
    for (const bench::ScreenUpdate& u : updates)
        if (u.width * u.height > area.width * area.height) area = {u.x, u.y, u.width, u.height};
    return area;
}

// Paints of the video area: its updates, those close together as one.
double PaintsIn(const std::vector<bench::ScreenUpdate>& updates, const Area& area) {
    double paints = 0, last = -1e9;
    for (const bench::ScreenUpdate& u : updates) {
        if (!area.Meets(u)) continue;
        if (u.ms - last > kPaintGapMs) ++paints;
        last = u.ms;
    }
    return paints;
}

// With no window manager the X server takes a top-level window's new size as asked.
void ResizeTopLevel(unsigned long window, int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XResizeWindow(display, window, unsigned(width), unsigned(height));
    XSync(display, False);
    XCloseDisplay(display);
}

std::string CameraList(int cameras) {
    std::string list;
    for (int i = 1; i <= cameras; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
    return list;
}

struct Setup {
    std::string qstolm, qsserver, media, dir;
    int seconds = 10;
};

// The real viewer and server. One camera's pictures cover the video area:
// `area` gets it then, and keeps the grid's paints apart from the status bar's.
Figure MeasureViewer(const Setup& s, int cameras, Area& area) {
    const bench::ViewerServer server(
        s.qsserver, s.dir + "/server",
        bench::FileCamerasToml(s.media + "/main.mp4", s.media + "/sub.mp4", cameras));
    const bench::Viewer viewer(s.qstolm, s.dir + "/viewer");
    const unsigned long window = bench::FindWindowByTitle(kViewerTitle, kStartTimeoutMs);
    if (server.Address().empty() || !window) {
        std::fputs("viewer_bench: qsserver or the viewer did not start\n", stderr);
        return {};
    }
    ResizeTopLevel(window, kViewerWidth, kViewerHeight);
    bench::DamageWatch watch(window);
    if (!bench::WaitUntilGone(viewer.SendLive(server.Address(), CameraList(cameras)),
                              kStartTimeoutMs)) {
        std::fputs("viewer_bench: the viewer did not take the command\n", stderr);
        return {};
    }
    bench::RunEventsFor(kWarmUpMs);
    watch.Take();
    const double cpu = bench::CpuMs(viewer.Pid()) + bench::XServerCpuMs();
    const double serverCpu = bench::CpuMs(server.Pid());
    bench::RunEventsFor(s.seconds * 1000);
    const std::vector<bench::ScreenUpdate> updates = watch.Take();
    if (cameras == 1 && !updates.empty()) area = LargestUpdate(updates);
    return {bench::CpuMs(viewer.Pid()) + bench::XServerCpuMs() - cpu,
            bench::CpuMs(server.Pid()) - serverCpu, PaintsIn(updates, area), double(s.seconds),
            bench::LoadAverage()};
}

// The library in this process (less the peer's thread, with the X server),
// its video window of the area's size. The damage watch's thread counts in
// with the library: one X event a paint.
Figure MeasureLibrary(const bench::ReplayServer& server, wxFrame* frame, wxWindow* panel,
                      const Area& area, int cameras, int seconds) {
    frame->SetClientSize(area.width, area.height);
    panel->SetSize(area.width, area.height);
    frame->Show();
    bench::RunEventsFor(300);  // mapped at its size
    const unsigned long window = bench::FindWindowByTitle(kLibraryTitle, kStartTimeoutMs);
    const bench::Library library = bench::StartLibraryVideo(
        "viewer_bench", server.Port(), panel, area.width, area.height, cameras, kWarmUpMs);
    if (!library.window) return {};
    bench::DamageWatch watch(window);
    const double cpu = bench::ViewerCpuMs(server);
    bench::RunEventsFor(seconds * 1000);
    const std::vector<bench::ScreenUpdate> updates = watch.Take();
    Figure f{bench::ViewerCpuMs(server) - cpu, 0, PaintsIn(updates, LargestUpdate(updates)),
             double(seconds), bench::LoadAverage()};
    QSAPI_StreamMultiCamera(library.handle, nullptr, 0);
    QSAPI_Cleanup(library.handle);
    frame->Hide();
    bench::RunEventsFor(200);
    return f;
}

void PrintTable(const std::string& title, const std::vector<Figure>& viewer,
                const std::vector<Figure>& library) {
    std::printf(
        "%s\n  round  viewer ms/frame  frames/s  ms/s  qsserver ms/s  load  library ms/frame  "
        "frames/s  ms/s  load\n",
        title.c_str());
    std::vector<double> ours, alone, served;
    for (size_t i = 0; i < viewer.size(); ++i) {
        const Figure &v = viewer[i], &l = library[i];
        std::printf("  %5zu  %15.3f  %8.1f  %4.0f  %13.1f  %4.2f  %16.3f  %8.1f  %4.0f  %4.2f\n",
                    i + 1, v.PerFrame(), v.PerSecond(), v.CpuPerSecond(), v.serverCpuMs / v.seconds,
                    v.load, l.PerFrame(), l.PerSecond(), l.CpuPerSecond(), l.load);
        ours.push_back(v.PerFrame());
        alone.push_back(l.PerFrame());
        served.push_back(v.serverCpuMs / v.seconds);
    }
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("  min    %15.3f  %14s  %13.1f  %4s  %16.3f  ratio viewer/library %.2f\n",
                bench::Min(ours), "", bench::Min(served), "", bench::Min(alone),
                ratio(bench::Min(ours), bench::Min(alone)));
    std::printf("  median %15.3f  %14s  %13.1f  %4s  %16.3f  ratio viewer/library %.2f\n",
                bench::Median(ours), "", bench::Median(served), "", bench::Median(alone),
                ratio(bench::Median(ours), bench::Median(alone)));
}

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
    int OnRun() override;
};

int BenchApp::OnRun() {
    if (argc < 4) {
        std::fputs("usage: viewer_bench QSTOLM QSSERVER MEDIA_DIR [SECONDS] [ROUNDS]\n", stderr);
        return 2;
    }
    Setup s{
        argv[1].ToStdString(), argv[2].ToStdString(),
        std::filesystem::absolute(argv[3].ToStdString()).string(),
        (std::filesystem::temp_directory_path() / ("qs-viewer-bench-" + std::to_string(getpid())))
            .string(),
        argc > 4 ? std::max(1, std::atoi(argv[4].c_str())) : 10};
    const int rounds = std::max(3, argc > 5 ? std::atoi(argv[5].c_str()) : 3);
    bench::ReplayStream main = bench::ReadH264(s.media + "/main.h264"),
                        sub = bench::ReadH264(s.media + "/sub.h264");
    if (main.frames.empty() || sub.frames.empty()) {
        std::fprintf(stderr, "viewer_bench: cannot read %s/main.h264 and sub.h264\n",
                     s.media.c_str());
        return 1;
    }
    const bench::ReplayServer peer(std::move(main), std::move(sub), 16, kFps, bench::kLibraryUser,
                                   bench::kLibraryPassword);
    auto* frame = new wxFrame(nullptr, wxID_ANY, kLibraryTitle, wxPoint(0, 0));
    auto* panel = new wxPanel(frame);

    std::vector<Figure> oneViewer, oneLibrary, gridViewer, gridLibrary;
    Area area{0, 0, 960, 540};  // until the viewer shows its own
    for (int round = 1; round <= rounds; ++round) {
        std::fprintf(stderr, "viewer_bench: round %d of %d\n", round, rounds);
        for (int cameras : {1, 16}) {
            auto& viewer = cameras == 1 ? oneViewer : gridViewer;
            auto& library = cameras == 1 ? oneLibrary : gridLibrary;
            viewer.push_back(MeasureViewer(s, cameras, area));
            library.push_back(MeasureLibrary(peer, frame, panel, area, cameras, s.seconds));
        }
    }
    std::printf(
        "H.264 at %d fps: CPU per painted frame of the real viewer (qstolm) with the X server, "
        "driven by a command file against qsserver, next to the library alone in-process fed "
        "by the replaying peer; video area %dx%d; %d s rounds, interleaved:\n",
        kFps, area.width, area.height, s.seconds);
    PrintTable("(a) 1 camera, main stream main.mp4:", oneViewer, oneLibrary);
    PrintTable("(b) 16 cameras in a 4x4 grid (sub streams chosen by the library):", gridViewer,
               gridLibrary);
    frame->Destroy();
    std::filesystem::remove_all(s.dir);
    return 0;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    return wxEntry(argc, argv);
}
