// The exported C functions. Each checks its arguments, finds the handle's
// client and calls it; any exception becomes the documented failure result.
#include "clientlib/qsapi.h"

#include <vector>

#include "qsapi/client.h"
#include "qsapi/handles.h"

// Default visibility exports these C symbols even when the library is built with hidden
// visibility.
#define QSAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

static_assert(qsapi::kMaxPlaySpeed == QSAPI_MAX_PLAY_SPEED, "the header documents the limit");

constexpr int kFailed = -1;
// The largest camera list that ValidIds accepts.
constexpr int kMaxCameras = 64;

qsapi::HandleTable& Handles() {
    // A function-local static is built on first use, and its initialisation is thread-safe.
    static qsapi::HandleTable table;
    return table;
}

// Runs fn with the handle's client; `failed` when the handle is not live
// or anything throws.
template <typename Result, typename Fn>
Result WithClient(QSAPI_HANDLE handle, Result failed, Fn fn) {
    try {
        // The shared_ptr copy keeps the client alive for the whole call, even if another thread
        // closes the handle meanwhile.
        const std::shared_ptr<qsapi::Client> client = Handles().Find(handle);
        return client ? fn(*client) : failed;
    } catch (...) {
        return failed;
    }
}

// Maps success to 0 and failure to -1.
int Result(bool ok) {
    return ok ? 0 : kFailed;
}

bool ValidIds(const int* ids, int count) {
    // ids may be null only when count is 0. For example, count 65 fails.
    return count >= 0 && count <= kMaxCameras && (ids || count == 0);
}

int Move(QSAPI_HANDLE handle, int cameraId, qs::proto::PtzAxis axis, int value) {
    // Only -1, 0 and 1 reach the client.
    if (value < -1 || value > 1) return kFailed;
    return WithClient(handle, kFailed,
                      [&](qsapi::Client& c) { return Result(c.Move(cameraId, axis, value)); });
}

}  // namespace

QSAPI_EXPORT QSAPI_HANDLE QSAPI_Init(void) {
    try {
        // 0 signals failure, a value Create never gives.
        return Handles().Create(std::make_shared<qsapi::Client>());
    } catch (...) {
        return 0;
    }
}

QSAPI_EXPORT int QSAPI_Close(QSAPI_HANDLE handle) {
    try {
        // The client, its session and its window end here, on the caller's thread.
        return Result(Handles().Release(handle) != nullptr);
    } catch (...) {
        return kFailed;
    }
}

QSAPI_EXPORT int QSAPI_Cleanup(QSAPI_HANDLE handle) {
    // Same as QSAPI_Close.
    return QSAPI_Close(handle);
}

QSAPI_EXPORT int QSAPI_SetCallback(QSAPI_HANDLE handle, QSAPI_EventCallback callback) {
    // A null callback is refused before the handle is looked up.
    if (!callback) return kFailed;
    return WithClient(handle, kFailed, [&](qsapi::Client& c) {
        c.SetCallback(callback);
        return 0;
    });
}

QSAPI_EXPORT const char* QSAPI_GetVersion(void) {
    return QSAPI_VERSION_TEXT;
}

QSAPI_EXPORT int QSAPI_Open(QSAPI_HANDLE handle, const char* server, int port) {
    // Ports outside 1 to 65535 and empty server names are refused.
    if (!server || !*server || port <= 0 || port > 65535) return kFailed;
    return WithClient(handle, kFailed,
                      [&](qsapi::Client& c) { return Result(c.Open(server, port)); });
}

QSAPI_EXPORT int QSAPI_Login(QSAPI_HANDLE handle, const char* user, const char* password) {
    // Only null is refused, so an empty user name or password reaches the client.
    if (!user || !password) return kFailed;
    return WithClient(handle, kFailed,
                      [&](qsapi::Client& c) { return Result(c.Login(user, password)); });
}

// The third argument is ignored.
QSAPI_EXPORT QSAPI_HWND QSAPI_CreateWindow(QSAPI_HANDLE handle, QSAPI_HWND parent, int) {
    if (!parent) return nullptr;
    return WithClient(handle, QSAPI_HWND(nullptr),
                      [&](qsapi::Client& c) { return c.CreateVideoWindow(parent); });
}

QSAPI_EXPORT int QSAPI_GetCameraId(QSAPI_HANDLE handle, int cameraNumber) {
    // The client's own result is returned as is, and a handle that is not live gives -1.
    return WithClient(handle, kFailed, [&](qsapi::Client& c) { return c.CameraId(cameraNumber); });
}

QSAPI_EXPORT int QSAPI_GetCameraName(QSAPI_HANDLE handle, int cameraId, char* buffer, int size) {
    if (!buffer || size <= 0) return kFailed;
    // Emptied first, so every failure after this point leaves an empty string in the buffer.
    buffer[0] = '\0';
    return WithClient(handle, kFailed, [&](qsapi::Client& c) {
        return Result(c.CameraName(cameraId, buffer, size));
    });
}

QSAPI_EXPORT int QSAPI_IsPTZEnabled(QSAPI_HANDLE handle, int cameraId) {
    // A handle that is not live reads as 0, the same as a camera without PTZ.
    return WithClient(handle, 0, [&](qsapi::Client& c) { return c.IsPtz(cameraId) ? 1 : 0; });
}

QSAPI_EXPORT int QSAPI_NumPTZPresets(QSAPI_HANDLE handle, int cameraId) {
    return WithClient(handle, 0, [&](qsapi::Client& c) { return c.PresetCount(cameraId); });
}

QSAPI_EXPORT int QSAPI_GetPTZPresetId(QSAPI_HANDLE handle, int cameraId, int presetIndex) {
    return WithClient(handle, kFailed,
                      [&](qsapi::Client& c) { return c.PresetId(cameraId, presetIndex); });
}

QSAPI_EXPORT int QSAPI_PTZGotoPreset(QSAPI_HANDLE handle, int cameraId, int presetId) {
    return WithClient(handle, kFailed,
                      [&](qsapi::Client& c) { return Result(c.GotoPreset(cameraId, presetId)); });
}

QSAPI_EXPORT int QSAPI_PTZPan(QSAPI_HANDLE handle, int cameraId, int value) {
    return Move(handle, cameraId, qs::proto::PtzAxis::kPan, value);
}

QSAPI_EXPORT int QSAPI_PTZTilt(QSAPI_HANDLE handle, int cameraId, int value) {
    return Move(handle, cameraId, qs::proto::PtzAxis::kTilt, value);
}

QSAPI_EXPORT int QSAPI_PTZZoom(QSAPI_HANDLE handle, int cameraId, int value) {
    return Move(handle, cameraId, qs::proto::PtzAxis::kZoom, value);
}

QSAPI_EXPORT int QSAPI_StreamMultiCamera(QSAPI_HANDLE handle, const int* cameraIds, int count) {
    if (!ValidIds(cameraIds, count)) return kFailed;
    // Copied into int32_t before the client sees it.
    const std::vector<int32_t> ids(cameraIds, cameraIds + count);
    return WithClient(handle, kFailed, [&](qsapi::Client& c) { return Result(c.StreamLive(ids)); });
}

QSAPI_EXPORT int QSAPI_SearchMultiCamera(QSAPI_HANDLE handle, const int* cameraIds, int count,
                                         const int32_t* start, const int32_t* end) {
    // A search needs at least one camera, unlike StreamMultiCamera.
    if (!ValidIds(cameraIds, count) || count == 0 || !start || !end) return kFailed;
    const std::vector<int32_t> ids(cameraIds, cameraIds + count);
    // The client's result is returned unmapped.
    return WithClient(handle, kFailed,
                      [&](qsapi::Client& c) { return c.Search(ids, *start, *end); });
}

QSAPI_EXPORT int QSAPI_SetPlaySpeed(QSAPI_HANDLE handle, int speed) {
    if (speed < -QSAPI_MAX_PLAY_SPEED || speed > QSAPI_MAX_PLAY_SPEED) return kFailed;
    return WithClient(handle, kFailed,
                      [&](qsapi::Client& c) { return Result(c.SetPlaySpeed(speed)); });
}

QSAPI_EXPORT int QSAPI_GetFrame(QSAPI_HANDLE handle) {
    return WithClient(handle, kFailed, [&](qsapi::Client& c) { return c.Frame(); });
}

QSAPI_EXPORT int QSAPI_SetFrame(QSAPI_HANDLE handle, int frame) {
    return WithClient(handle, kFailed, [&](qsapi::Client& c) { return Result(c.SetFrame(frame)); });
}

QSAPI_EXPORT int QSAPI_SaveDibMulti(QSAPI_HANDLE handle, const char* path, int width, int height) {
    if (!path || !*path || width <= 0 || height <= 0) return kFailed;
    // A handle that is not live, or an exception, reports QSAPI_SAVE_NO_PICTURE.
    return WithClient(handle, int{QSAPI_SAVE_NO_PICTURE}, [&](qsapi::Client& c) {
        switch (c.SavePicture(path, width, height)) {
            case qsapi::SaveResult::kSaved:
                return 0;
            case qsapi::SaveResult::kNoPicture:
                return int{QSAPI_SAVE_NO_PICTURE};
            case qsapi::SaveResult::kNotWritten:
                break;
        }
        // kNotWritten, and any value the switch does not list, report QSAPI_SAVE_NOT_WRITTEN.
        return int{QSAPI_SAVE_NOT_WRITTEN};
    });
}
