// Prints the CPU time per displayed camera frame of the client library's
// video path, this process and the X server together, for one camera in
// the default 450x340 window and for sixteen, next to mpv showing the same
// 640x480 pictures at 25 fps in the same run. The pictures come from a
// replaying peer on loopback, drawn once by the server's scene code.
// Run it with bench/run.sh.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "camera_pictures.h"
#include "clientlib/qsapi.h"
#include "gui_loop.h"
#include "processes.h"
#include "replay_server.h"
#include "temp_dir.h"
#include "ui/library_window.h"

namespace {

// The rate sets the replay timer's period (1000 / 25 = 40 ms), mpv's picture rate and the assumed
// mpv frame count.
constexpr int kFps = 25;
constexpr int kWidth = 640, kHeight = 480;
// With sixteen mpv windows, each gets 450 / 4 = 112 by 340 / 4 = 85 pixels.
constexpr int kWindowWidth = 450, kWindowHeight = 340;
constexpr int kWarmUpMs = 2000;
constexpr char kUser[] = "bench", kPassword[] = "bench-password";

// Counted by the library callback on the GUI thread and reset before each measured stretch.
int g_liveFrames = 0;

int CountFrames(int32_t type, int32_t, const void*, intptr_t) {
    if (type == QSAPI_EVENT_LIVE_FRAME) ++g_liveFrames;
    return 0;
}

struct Figure {
    double cpuMs = 0;
    double frames = 0;
    // Returns 0 when no frames were counted, avoiding a division by zero; PrintRow tests frames
    // before printing mpv figures.
    double PerFrame() const { return frames > 0 ? cpuMs / frames : 0; }
};

// Two seconds of a camera's pictures; also written as files that mpv plays in a loop.
std::vector<qs::proto::Bytes> MakePictures(const qstest::TempDir& ws) {
    // 2 * kFps = 50 pictures, which is two seconds at 25 fps.
    std::vector<qs::proto::Bytes> pictures = bench::CameraPictures(kWidth, kHeight, kFps, 2 * kFps);
    for (size_t i = 0; i < pictures.size(); ++i) {
        char name[32];
        // Zero-padded names, pic-000.jpg to pic-049.jpg, make mpv's pic-*.jpg pattern play them in
        // order.
        std::snprintf(name, sizeof name, "pic-%03zu.jpg", i);
        std::ofstream(ws.File(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(pictures[i].data()), long(pictures[i].size()));
    }
    return pictures;
}

Figure MeasureViewer(const bench::ReplayServer& server, QSAPI_HANDLE handle, int cameras,
                     int seconds) {
    std::vector<int> ids;
    for (int i = 1; i <= cameras; ++i) ids.push_back(QSAPI_GetCameraId(handle, i));
    QSAPI_StreamMultiCamera(handle, ids.data(), int(ids.size()));
    bench::RunEventsFor(kWarmUpMs);
    // The count is reset after the warm-up, so only frames shown in the measured seconds are
    // counted.
    g_liveFrames = 0;
    const double before = bench::ViewerCpuMs(server);
    bench::RunEventsFor(seconds * 1000);
    Figure f{bench::ViewerCpuMs(server) - before, double(g_liveFrames)};
    // An empty camera list stops the video, so the next measurement starts from nothing streaming.
    QSAPI_StreamMultiCamera(handle, nullptr, 0);
    return f;
}

Figure MeasureMpv(const qstest::TempDir& ws, int windows, int seconds) {
    // One window fills the area; otherwise a 4 by 4 grid is used.
    const int side = windows == 1 ? 1 : 4;
    const int w = kWindowWidth / side, h = kWindowHeight / side;
    std::vector<std::unique_ptr<bench::Child>> players;
    for (int i = 0; i < windows; ++i) {
        // For example, i = 5 with w = 112 and h = 85 gives column 1 and row 1, so "112x85+112+85".
        const std::string geometry = std::to_string(w) + "x" + std::to_string(h) + "+" +
                                     std::to_string(i % side * w) + "+" +
                                     std::to_string(i / side * h);
        players.push_back(std::make_unique<bench::Child>(std::vector<std::string>{
            "mpv", "--no-config", "--vo=x11", "--no-audio", "--osd-level=0", "--no-osc",
            "--loop-file=inf", "--mf-fps=" + std::to_string(kFps), "--geometry=" + geometry,
            "--keepaspect-window=no", "mf://" + ws.File("pic-*.jpg")}));
    }
    bench::RunEventsFor(kWarmUpMs);
    auto total = [&] {
        double ms = bench::XServerCpuMs();
        for (const auto& p : players) ms += bench::CpuMs(p->Pid());
        return ms;
    };
    const double before = total();
    bench::RunEventsFor(seconds * 1000);
    // mpv's frames are not counted but assumed: windows * kFps * seconds, for example 16 * 25 * 10
    // = 4000.
    return {total() - before, double(windows) * kFps * seconds};
}

// CPU per second of an otherwise idle GUI with the viewer's 10 ms poll timer running.
double IdleCpuMsPerSecond(const bench::ReplayServer& server, int seconds) {
    // A 10 ms timer with an empty handler adds the wakeups of the library's polling without its
    // work. It stops when it goes out of scope.
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [](wxTimerEvent&) {});
    poll.Start(10);
    const double before = bench::ViewerCpuMs(server);
    bench::RunEventsFor(seconds * 1000);
    return (bench::ViewerCpuMs(server) - before) / seconds;
}

// A logged-in handle whose video window fills the panel; 0 on failure.
QSAPI_HANDLE ConnectViewer(int port, wxWindow* panel) {
    const QSAPI_HANDLE handle = QSAPI_Init();
    // The callback is set before Open, so every live frame event reaches CountFrames.
    QSAPI_SetCallback(handle, CountFrames);
    if (QSAPI_Open(handle, "127.0.0.1", port) != 0 || QSAPI_Login(handle, kUser, kPassword) != 0) {
        // On failure the handle is released here, and callers see only 0.
        QSAPI_Cleanup(handle);
        return 0;
    }
    PlaceVideoWindow(QSAPI_CreateWindow(handle, NativeHandle(panel), QSAPI_POLL_REQUEST_MESSAGE),
                     kWindowWidth, kWindowHeight);
    return handle;
}

void PrintRow(int cameras, const Figure& viewer, const Figure& mpv, double target) {
    // A blank in place of "s" for one camera keeps the columns aligned.
    std::printf("%2d camera%s  viewer %6.3f ms/frame (%5.0f frames)", cameras,
                cameras == 1 ? " " : "s", viewer.PerFrame(), viewer.frames);
    if (mpv.frames > 0)
        std::printf("  mpv %6.3f ms/frame  ratio %.2f (target <= %.2f)", mpv.PerFrame(),
                    viewer.PerFrame() / mpv.PerFrame(), target);
    std::printf("\n");
}

class BenchApp : public wxApp {
public:
    // Returning true lets wx go on to OnRun, where all the work is done.
    bool OnInit() override { return true; }
    int OnRun() override;
};

int BenchApp::OnRun() {
    // The measured seconds come from the first argument, defaulting to 10.
    const int seconds = argc > 1 ? std::atoi(argv[1].c_str()) : 10;
    qstest::TempDir ws("qsapi-bench");
    bench::ReplayServer server(MakePictures(ws), 16, kWidth, kHeight, kFps, kUser, kPassword);
    const int port = server.Port();

    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(480, 400));
    auto* panel =
        new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(kWindowWidth, kWindowHeight));
    frame->Show();
    // Measured before the library connects, as the baseline for the idle figures.
    const double bareIdle = IdleCpuMsPerSecond(server, seconds);
    const QSAPI_HANDLE handle = ConnectViewer(port, panel);
    if (!handle) {
        std::fprintf(stderr, "bench: cannot log in on port %d\n", port);
        return 1;
    }
    // Measured after login with the window shown but no video requested.
    const double viewerIdle = IdleCpuMsPerSecond(server, seconds);
    const Figure one = MeasureViewer(server, handle, 1, seconds);
    const Figure sixteen = MeasureViewer(server, handle, 16, seconds);
    // The handle is released and the frame hidden before mpv runs, so the viewer's window and
    // connection add no load to mpv's figures.
    QSAPI_Cleanup(handle);
    frame->Hide();
    // The shell's command -v tests whether mpv is on the PATH.
    const bool haveMpv = std::system("command -v mpv >/dev/null") == 0;
    const Figure mpvOne = haveMpv ? MeasureMpv(ws, 1, seconds) : Figure{};
    const Figure mpvSixteen = haveMpv ? MeasureMpv(ws, 16, seconds) : Figure{};

    std::printf(
        "CPU per displayed frame, the viewer (less the replaying peer)%s, %dx%d MJPEG at %d fps, "
        "%d s each:\n",
        std::getenv("QS_XSERVER_PID") ? " and the X server" : "", kWidth, kHeight, kFps, seconds);
    PrintRow(1, one, mpvOne, 1.0);
    PrintRow(16, sixteen, mpvSixteen, 0.35);
    if (!haveMpv) std::printf("mpv not found: no comparison\n");
    std::printf(
        "Idle with a 10 ms timer: bare wx %.1f ms CPU/s; with the library logged in and its "
        "window shown, no video %.1f ms CPU/s\n",
        bareIdle, viewerIdle);
    frame->Destroy();
    return 0;
}

}  // namespace

// The no-main variant lets the main below call wxEntry itself.
wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    return wxEntry(argc, argv);
}
