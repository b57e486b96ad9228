#pragma once
// A recording fake of the client library. Every call is recorded, in order,
// as text such as `QSAPI_Open(1, "host", 22609)`; results come from the
// script below; events are raised through the registered callback.
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clientlib/qsapi.h"

namespace fake {

struct Script {
    std::deque<QSAPI_HANDLE> initHandles;  // handles QSAPI_Init returns next; then 1, 2, 3...
    int openResult = 0;
    int loginResult = 0;
    QSAPI_HWND window = nullptr;            // what QSAPI_CreateWindow returns
    std::map<int, int> cameraIds;            // camera number -> id; default number + 100
    std::map<int, std::string> cameraNames;  // id -> name; default "Camera <id>"
    std::set<int> ptzCameras;                // ids of PTZ cameras
    std::map<int, int> presetCounts;         // id -> number of presets
    int searchTotal = 0;
    int currentFrame = 0;
    const char* version = "fake 1.0";
};

// The script in force; edit it before the code under test runs.
Script& script();

// The calls recorded since the last Reset.
const std::vector<std::string>& Calls();

// Forgets the calls, the callback and the script.
void Reset();

// Forgets the calls only.
void ClearCalls();

// Preset ids that QSAPI_GetPTZPresetId gives: 1000 * camera id + index.
int PresetId(int cameraId, int index);

// Calls the registered callback as the library would; returns its result,
// or -1 when none is registered.
int RaiseEvent(int type, int value, const void* data);

}  // namespace fake
