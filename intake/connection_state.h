#pragma once
// The connection state that the command processor owns and the window reads:
// one instance for the whole process, touched on the GUI thread only.
#include <wx/string.h>

#include <cstdint>
#include <vector>

#include "clientlib/qsapi.h"

// One camera of the subscription in force, in the command's order.
struct CameraEntry {
    int32_t cameraId = 0;
    int32_t cameraNumber = 0;
    wxString name;
    int32_t firstFrame = 0;  // frame count at the camera's first search frame; 0 = none yet
    int32_t lastFrame = 0;   // frame count at the camera's latest frame; 0 = none yet
    bool ptz = false;
};

struct ConnectionState {
    QSAPI_HANDLE serverHandle = 0;
    QSAPI_HWND videoWindow = nullptr;
    std::vector<CameraEntry> cameraTable;
    int32_t frameCount = 0;
    int32_t searchTotal = 0;
};

// The process-wide connection state.
ConnectionState& Connection();
