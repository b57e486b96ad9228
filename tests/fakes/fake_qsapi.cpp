/*
 * Stands in for the client library's C interface, with one process-wide state. Tests script the
 * return values through script(), and each QSAPI_ function appends its call to a log as text, such
 * as "QSAPI_Open(3, \"host\", 5000)", before returning the scripted value. Calls() and
 * ClearCalls() read and empty that log, and Reset() replaces everything. The callback registered
 * through QSAPI_SetCallback is kept so that RaiseEvent can invoke it as the library would.
 */
#include "fake_qsapi.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace fake {
namespace {

// script holds the scripted answers, calls holds the log lines in call order, and nextHandle feeds
// QSAPI_Init when no handle is scripted.
struct State {
    Script script;
    std::vector<std::string> calls;
    QSAPI_EventCallback callback = nullptr;
    QSAPI_HANDLE nextHandle = 1;
};

// The function-local static is built on first use and shared by every fake function and every test
// in the process.
State& state() {
    static State s;
    return s;
}

// A null string is logged as the bare word null so that it can be told apart from an empty quoted
// string.
std::string Quote(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

std::string IdList(const int* ids, int count) {
    if (!ids) return "null";
    std::ostringstream out;
    out << "{";
    // The ids are separated by commas without spaces, so {101, 102} logs as "{101,102}".
    for (int i = 0; i < count; ++i) out << (i ? "," : "") << ids[i];
    out << "}";
    return out.str();
}

std::string TimeArg(const int32_t* t) { return t ? std::to_string(*t) : "null"; }

template <typename... Args>
void Record(const char* name, const Args&... args) {
    std::ostringstream out;
    out << name << "(";
    bool first = true;
    // The lambda goes unused when Record gets no arguments, as with QSAPI_Init, hence the
    // attribute.
    [[maybe_unused]] auto put = [&](const auto& arg) {
        out << (first ? "" : ", ") << arg;
        first = false;
    };
    (put(args), ...);
    out << ")";
    state().calls.push_back(out.str());
}

int CameraId(int number) {
    const auto& ids = state().script.cameraIds;
    const auto it = ids.find(number);
    // An unscripted camera number maps to number + 100, so camera 1 has id 101.
    return it != ids.end() ? it->second : number + 100;
}

std::string CameraName(int id) {
    const auto& names = state().script.cameraNames;
    const auto it = names.find(id);
    // An unscripted id gets a generated name, such as "Camera 101".
    return it != names.end() ? it->second : "Camera " + std::to_string(id);
}

}  // namespace

Script& script() { return state().script; }
const std::vector<std::string>& Calls() { return state().calls; }
void ClearCalls() { state().calls.clear(); }
// A fresh State clears the script, the log and the callback, and restarts handles at 1.
void Reset() { state() = State{}; }
// Camera 101 at index 2 gives preset 101002, so a logged preset shows both its camera and its
// index.
int PresetId(int cameraId, int index) { return 1000 * cameraId + index; }

int RaiseEvent(int type, int value, const void* data) {
    // The fourth callback argument is always 0, and -1 reports that no callback was registered.
    return state().callback ? state().callback(type, value, data, 0) : -1;
}

}  // namespace fake

using fake::Quote;
using fake::Record;
using fake::state;

extern "C" {

QSAPI_HANDLE QSAPI_Init(void) {
    auto& s = state();
    // The counter advances even when a scripted handle is used, so later unscripted handles skip
    // its value.
    QSAPI_HANDLE h = s.nextHandle++;
    // Scripted handles are handed out front first, one per call, and generated handles take over
    // once the queue is empty.
    if (!s.script.initHandles.empty()) {
        h = s.script.initHandles.front();
        s.script.initHandles.pop_front();
    }
    Record("QSAPI_Init");
    return h;
}

int QSAPI_Close(QSAPI_HANDLE h) {
    Record("QSAPI_Close", h);
    return 0;
}

int QSAPI_Cleanup(QSAPI_HANDLE h) {
    Record("QSAPI_Cleanup", h);
    return 0;
}

int QSAPI_SetCallback(QSAPI_HANDLE h, QSAPI_EventCallback callback) {
    // Only whether a callback was passed is logged, not the pointer, so the logged text does not
    // depend on the callback's address.
    Record("QSAPI_SetCallback", h, callback ? "callback" : "null");
    state().callback = callback;
    return 0;
}

int QSAPI_Open(QSAPI_HANDLE h, const char* server, int port) {
    Record("QSAPI_Open", h, Quote(server), port);
    return state().script.openResult;
}

int QSAPI_Login(QSAPI_HANDLE h, const char* user, const char* password) {
    Record("QSAPI_Login", h, Quote(user), Quote(password));
    return state().script.loginResult;
}

QSAPI_HWND QSAPI_CreateWindow(QSAPI_HANDLE h, QSAPI_HWND parent, int message) {
    Record("QSAPI_CreateWindow", h, parent ? "parent" : "null", message);
    return state().script.window;
}

int QSAPI_GetCameraId(QSAPI_HANDLE h, int number) {
    Record("QSAPI_GetCameraId", h, number);
    return fake::CameraId(number);
}

int QSAPI_GetCameraName(QSAPI_HANDLE h, int id, char* buffer, int size) {
    Record("QSAPI_GetCameraName", h, id, size);
    // snprintf writes at most size - 1 characters plus the terminator, so a long name is cut
    // short; the call returns 0 either way.
    if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", fake::CameraName(id).c_str());
    return 0;
}

int QSAPI_IsPTZEnabled(QSAPI_HANDLE h, int id) {
    Record("QSAPI_IsPTZEnabled", h, id);
    // Ids in ptzCameras report 1, and all others report 0.
    return state().script.ptzCameras.count(id) ? 1 : 0;
}

int QSAPI_NumPTZPresets(QSAPI_HANDLE h, int id) {
    Record("QSAPI_NumPTZPresets", h, id);
    const auto& counts = state().script.presetCounts;
    const auto it = counts.find(id);
    // A camera without a scripted count has no presets.
    return it != counts.end() ? it->second : 0;
}

int QSAPI_GetPTZPresetId(QSAPI_HANDLE h, int id, int index) {
    Record("QSAPI_GetPTZPresetId", h, id, index);
    return fake::PresetId(id, index);
}

int QSAPI_PTZGotoPreset(QSAPI_HANDLE h, int id, int preset) {
    Record("QSAPI_PTZGotoPreset", h, id, preset);
    return 0;
}

int QSAPI_PTZPan(QSAPI_HANDLE h, int id, int value) {
    Record("QSAPI_PTZPan", h, id, value);
    return 0;
}

int QSAPI_PTZTilt(QSAPI_HANDLE h, int id, int value) {
    Record("QSAPI_PTZTilt", h, id, value);
    return 0;
}

int QSAPI_PTZZoom(QSAPI_HANDLE h, int id, int value) {
    Record("QSAPI_PTZZoom", h, id, value);
    return 0;
}

int QSAPI_StreamMultiCamera(QSAPI_HANDLE h, const int* ids, int count) {
    Record("QSAPI_StreamMultiCamera", h, fake::IdList(ids, count), count);
    return 0;
}

int QSAPI_SearchMultiCamera(QSAPI_HANDLE h, const int* ids, int count, const int32_t* start,
                            const int32_t* end) {
    Record("QSAPI_SearchMultiCamera", h, fake::IdList(ids, count), count, fake::TimeArg(start),
           fake::TimeArg(end));
    // The scripted total is returned whatever ids and times are passed.
    return state().script.searchTotal;
}

int QSAPI_SetPlaySpeed(QSAPI_HANDLE h, int speed) {
    Record("QSAPI_SetPlaySpeed", h, speed);
    return 0;
}

int QSAPI_GetFrame(QSAPI_HANDLE h) {
    Record("QSAPI_GetFrame", h);
    return state().script.currentFrame;
}

int QSAPI_SetFrame(QSAPI_HANDLE h, int frame) {
    Record("QSAPI_SetFrame", h, frame);
    return 0;
}

int QSAPI_SaveDibMulti(QSAPI_HANDLE h, const char* path, int width, int height) {
    Record("QSAPI_SaveDibMulti", h, Quote(path), width, height);
    return 0;
}

const char* QSAPI_GetVersion(void) {
    Record("QSAPI_GetVersion");
    return state().script.version;
}

}  // extern "C"
