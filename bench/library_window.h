#pragma once
// The client library in this process, logged in to a peer on loopback, with its video window
// in a panel of the benchmark's frame.
#include <wx/window.h>

#include <string>
#include <vector>

#include "clientlib/qsapi.h"
#include "qsapi/view/video_window.h"

namespace bench {

struct Library {
    QSAPI_HANDLE handle = 0;
    qsapi::VideoWindow* window = nullptr;
};

// A logged-in handle whose video window fills width x height of the panel; no window on failure.
Library ConnectLibrary(int port, wxWindow* panel, int width, int height, const std::string& user,
                       const std::string& password);

// The ids of the peer's first `cameras` cameras.
std::vector<int> FirstCameras(QSAPI_HANDLE handle, int cameras);

}  // namespace bench
