// Prints the CPU time per displayed frame of the client library's H.264
// path, this process (less the replaying peer) and the X server together,
// next to mpv showing the same files in the same size, in interleaved
// rounds: one 1920x1080 camera in a 960x540 window, and sixteen cameras in
// a 4x4 grid of that window, which the library should take from their
// 640x360 sub streams. Usage: h264_bench MEDIA_DIR [SECONDS] [ROUNDS], with
// main.h264 / main.mp4 and sub.h264 / sub.mp4 in MEDIA_DIR (bench/run.sh
// makes them). The grid has a second peer: one mpv tiling the 16 streams
// into one window (xstack). Run it with bench/run.sh.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clientlib/qsapi.h"
#include "gui_loop.h"
#include "library_window.h"
#include "processes.h"
#include "replay_server.h"
#include "stats.h"

namespace {

constexpr int kFps = 25;
constexpr int kWindowWidth = 960, kWindowHeight = 540;
constexpr int kWarmUpMs = 2000;

struct Figure {
    double cpuMs = 0;
    double frames = 0;
    double load = 0;
    double PerFrame() const { return frames > 0 ? cpuMs / frames : 0; }
};

// How many of the cameras' sub streams the library asks for, without
// showing their video (main streams of many cameras would swamp it).
int SubStreamsAsked(const bench::ReplayServer& server, wxWindow* panel, int cameras) {
    const bench::Library library =
        bench::ConnectLibrary(server.Port(), panel, kWindowWidth, kWindowHeight);
    if (!library.window) return 0;
    bench::RunEventsFor(200);  // the window takes its size
    const std::vector<int> ids = bench::FirstCameras(library.handle, cameras);
    QSAPI_StreamMultiCamera(library.handle, ids.data(), int(ids.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the peer has taken the request
    const int asked = server.SubStreamsAsked();
    QSAPI_StreamMultiCamera(library.handle, nullptr, 0);
    QSAPI_Cleanup(library.handle);
    bench::RunEventsFor(200);
    return asked;
}

Figure MeasureLibrary(const bench::ReplayServer& server, wxWindow* panel, int cameras,
                      int seconds) {
    const bench::Library library = bench::StartLibraryVideo(
        "h264_bench", server.Port(), panel, kWindowWidth, kWindowHeight, cameras, kWarmUpMs);
    if (!library.window) return {};
    const int drawn = library.window->PicturesDrawn();
    const double before = bench::ViewerCpuMs(server);
    bench::RunEventsFor(seconds * 1000);
    Figure f{bench::ViewerCpuMs(server) - before, double(library.window->PicturesDrawn() - drawn),
             bench::LoadAverage()};
    QSAPI_StreamMultiCamera(library.handle, nullptr, 0);
    QSAPI_Cleanup(library.handle);
    bench::RunEventsFor(200);
    return f;
}

// A number property of a running mpv, read through its JSON IPC socket; 0 when unknown.
double MpvProperty(const std::string& socketPath, const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    double value = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            R"({"command":["get_property",")" + name + R"("],"request_id":7})" + "\n";
        if (write(fd, request.data(), request.size()) == ssize_t(request.size())) {
            // mpv may send events first: read until the answer's line.
            std::string text;
            char buffer[4096];
            ssize_t n;
            while (text.find("\"request_id\":7") == std::string::npos &&
                   (n = read(fd, buffer, sizeof buffer)) > 0)
                text.append(buffer, size_t(n));
            const size_t answer = text.rfind('\n', text.find("\"request_id\":7"));
            const size_t data = text.find("\"data\":", answer == std::string::npos ? 0 : answer);
            if (data != std::string::npos) value = std::atof(text.c_str() + data + 7);
        }
    }
    close(fd);
    return value;
}

// Frames mpv has put on screen so far, by its own statistics: its position in
// frames less the frames its decoder and its output dropped. The position is
// taken from time and frame rate, which a filter graph's output has too.
double MpvFramesShown(const std::string& socketPath) {
    return MpvProperty(socketPath, "playback-time") * MpvProperty(socketPath, "estimated-vf-fps") -
           MpvProperty(socketPath, "frame-drop-count") -
           MpvProperty(socketPath, "decoder-frame-drop-count");
}

struct Player {
    std::vector<std::string> command;
    std::string socket;  // its JSON IPC socket
};

// An mpv in a window of w x h at (x, y), given its files and other options.
Player Mpv(int w, int h, int x, int y, const std::string& socket,
           const std::vector<std::string>& more) {
    Player mpv{
        {"mpv", "--no-config", "--vo=x11", "--hwdec=no", "--no-audio", "--osd-level=0", "--no-osc",
         "--geometry=" + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
             "+" + std::to_string(y),
         "--keepaspect-window=no", "--input-ipc-server=" + socket},
        socket};
    mpv.command.insert(mpv.command.end(), more.begin(), more.end());
    return mpv;
}

// The players' CPU with the X server's, per picture shown; a frame a
// player shows holds picturesPerFrame pictures.
Figure MeasurePlayers(const std::vector<Player>& players, double picturesPerFrame, int seconds) {
    std::vector<std::unique_ptr<bench::Child>> children;
    for (const Player& player : players)
        children.push_back(std::make_unique<bench::Child>(player.command));
    bench::RunEventsFor(kWarmUpMs);
    auto cpu = [&] {
        double ms = bench::XServerCpuMs();
        for (const auto& child : children) ms += bench::CpuMs(child->Pid());
        return ms;
    };
    auto shown = [&] {
        double frames = 0;
        for (const Player& player : players) frames += MpvFramesShown(player.socket);
        return frames * picturesPerFrame;
    };
    const double cpuBefore = cpu(), shownBefore = shown();
    bench::RunEventsFor(seconds * 1000);
    const double cpuAfter = cpu(), shownAfter = shown();
    return {cpuAfter - cpuBefore, shownAfter - shownBefore, bench::LoadAverage()};
}

// mpv in `windows` windows of tile size, each showing the file.
Figure MeasureMpv(const std::string& file, const std::string& socketDir, int windows, int seconds) {
    const int side = windows == 1 ? 1 : 4;
    const int w = kWindowWidth / side, h = kWindowHeight / side;
    std::vector<Player> players;
    for (int i = 0; i < windows; ++i)
        players.push_back(Mpv(w, h, i % side * w, i / side * h,
                              socketDir + "/mpv-" + std::to_string(i) + ".sock", {file}));
    return MeasurePlayers(players, 1, seconds);
}

// One mpv tiling 16 copies of the file into one window with a filter graph
// (xstack), as a viewer built on a player would. The mosaic is stacked at
// the pictures' size and the player scales it to its window: a scale filter
// per input crashes this system's libavfilter beyond five inputs.
Figure MeasureMpvTiled(const std::string& file, int width, int height, const std::string& socketDir,
                       int seconds) {
    std::string inputs, layout;
    std::vector<std::string> more{file};
    for (int i = 0; i < 16; ++i) {
        inputs += "[vid" + std::to_string(i + 1) + "]";
        layout +=
            (i ? "|" : "") + std::to_string(i % 4 * width) + "_" + std::to_string(i / 4 * height);
        if (i > 0) more.push_back("--external-file=" + file);
    }
    more.push_back("--lavfi-complex=" + inputs + "xstack=inputs=16:layout=" + layout + "[vo]");
    return MeasurePlayers(
        {Mpv(kWindowWidth, kWindowHeight, 0, 0, socketDir + "/mpv-tiled.sock", more)}, 16, seconds);
}

// A goal of 0 prints the ratio alone.
void PrintTable(const std::string& title, const std::vector<Figure>& library,
                const std::vector<Figure>& mpv, double goal) {
    std::printf("%s\n  round  library ms/frame  frames  load   mpv ms/frame  frames  load\n",
                title.c_str());
    std::vector<double> ours, theirs;
    for (size_t i = 0; i < library.size(); ++i) {
        std::printf("  %5zu  %16.3f  %6.0f  %4.2f  %13.3f  %6.0f  %4.2f\n", i + 1,
                    library[i].PerFrame(), library[i].frames, library[i].load, mpv[i].PerFrame(),
                    mpv[i].frames, mpv[i].load);
        ours.push_back(library[i].PerFrame());
        theirs.push_back(mpv[i].PerFrame());
    }
    const double ourMin = bench::Min(ours), theirMin = bench::Min(theirs);
    const std::string goalText =
        goal > 0 ? " (goal <= " + std::to_string(goal).substr(0, 4) + ")" : "";
    std::printf("  min    %16.3f  %28.3f  ratio %.2f%s\n", ourMin, theirMin,
                theirMin > 0 ? ourMin / theirMin : 0, goalText.c_str());
    std::printf("  median %16.3f  %28.3f  ratio %.2f%s\n", bench::Median(ours),
                bench::Median(theirs),
                bench::Median(theirs) > 0 ? bench::Median(ours) / bench::Median(theirs) : 0,
                goalText.c_str());
}

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
    int OnRun() override;
};

int BenchApp::OnRun() {
    if (argc < 2) {
        std::fprintf(stderr, "usage: h264_bench MEDIA_DIR [SECONDS] [ROUNDS]\n");
        return 2;
    }
    const std::string media = argv[1].ToStdString();
    const int seconds = argc > 2 ? std::atoi(argv[2].c_str()) : 10;
    const int rounds = std::max(3, argc > 3 ? std::atoi(argv[3].c_str()) : 3);
    bench::ReplayStream main = bench::ReadH264(media + "/main.h264"),
                        sub = bench::ReadH264(media + "/sub.h264");
    if (main.frames.empty() || sub.frames.empty() || main.config.empty() || sub.config.empty()) {
        std::fprintf(stderr, "h264_bench: cannot read %s/main.h264 and sub.h264\n", media.c_str());
        return 1;
    }
    const std::string mainSize = std::to_string(main.width) + "x" + std::to_string(main.height);
    const std::string subSize = std::to_string(sub.width) + "x" + std::to_string(sub.height);
    const int subWidth = sub.width, subHeight = sub.height;
    bench::ReplayStream subAlone = sub;
    bench::ReplayServer server(std::move(main), std::move(sub), 16, kFps, bench::kLibraryUser,
                               bench::kLibraryPassword);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0),
                              wxSize(kWindowWidth + 40, kWindowHeight + 60));
    auto* panel =
        new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(kWindowWidth, kWindowHeight));
    frame->Show();
    // A library that asks for main streams in the grid is measured on
    // cameras whose only stream is the sub stream's file, and said so.
    const int subStreamsAsked = SubStreamsAsked(server, panel, 16);
    std::unique_ptr<bench::ReplayServer> subOnly;
    if (subStreamsAsked < 16)
        subOnly = std::make_unique<bench::ReplayServer>(std::move(subAlone), bench::ReplayStream{},
                                                        16, kFps, bench::kLibraryUser,
                                                        bench::kLibraryPassword);
    const bench::ReplayServer& gridServer = subOnly ? *subOnly : server;

    std::vector<Figure> oneOurs, oneMpv, gridOurs, gridMpv, gridTiled;
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "h264_bench: round %d of %d\n", round + 1, rounds);
        frame->Show();
        oneOurs.push_back(MeasureLibrary(server, panel, 1, seconds));
        gridOurs.push_back(MeasureLibrary(gridServer, panel, 16, seconds));
        frame->Hide();
        oneMpv.push_back(MeasureMpv(media + "/main.mp4", media, 1, seconds));
        gridMpv.push_back(MeasureMpv(media + "/sub.mp4", media, 16, seconds));
        gridTiled.push_back(
            MeasureMpvTiled(media + "/sub.mp4", subWidth, subHeight, media, seconds));
    }

    std::printf(
        "H.264 at %d fps, CPU per displayed frame of the library's process (less the replaying "
        "peer)%s, next to mpv --vo=x11 --hwdec=no; %d s rounds, interleaved:\n",
        kFps, std::getenv("QS_XSERVER_PID") ? " and the X server" : "", seconds);
    PrintTable("(a) 1 camera, " + mainSize + " in a " + std::to_string(kWindowWidth) + "x" +
                   std::to_string(kWindowHeight) + " window:",
               oneOurs, oneMpv, 1.0);
    PrintTable("(b) 16 cameras in a 4x4 grid of that window, " + subSize +
                   " pictures, next to 16 mpv windows of tile size:",
               gridOurs, gridMpv, 0.5);
    PrintTable(
        "(c) the same 16 cameras next to one mpv tiling them into one window of that "
        "size with a filter graph (xstack); its frames count 16 pictures each:",
        gridOurs, gridTiled, 0);
    std::printf(
        "  cameras with a %s main and a %s sub stream: the library asked for %d of 16 "
        "sub streams%s\n",
        mainSize.c_str(), subSize.c_str(), subStreamsAsked,
        subOnly ? "; so (b) was measured with the sub stream as each camera's only stream" : "");
    frame->Destroy();
    return 0;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    return wxEntry(argc, argv);
}
