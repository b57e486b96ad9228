#pragma once
// The client library in-process, as the benchmarks drive it: H.264 files
// read for the replaying peer, and a logged-in handle whose video window
// fills a panel.
#include <wx/window.h>

#include <string>
#include <vector>

#include "clientlib/qsapi.h"
#include "qsapi/view/video_window.h"
#include "replay_server.h"

namespace bench {

constexpr char kLibraryUser[] = "bench", kLibraryPassword[] = "bench-password";

// The access units of a video file, as the server would relay them.
ReplayStream ReadH264(const std::string& path);

struct Library {
    QSAPI_HANDLE handle = 0;
    qsapi::VideoWindow* window = nullptr;
    std::vector<int> cameras;  // the ids shown, in tile order
};

// A handle logged in to the peer on the loopback port, whose video window
// fills the panel at width x height; no window on failure.
Library ConnectLibrary(int port, wxWindow* panel, int width, int height);

// The ids of cameras 1..cameras.
std::vector<int> FirstCameras(QSAPI_HANDLE handle, int cameras);

// ConnectLibrary, then live video of cameras 1..cameras, shown for warmUpMs
// so that what follows is measured in the steady state. On failure it says
// so on standard error, naming the program, and has no window.
Library StartLibraryVideo(const char* program, int port, wxWindow* panel, int width, int height,
                          int cameras, int warmUpMs);

}  // namespace bench
