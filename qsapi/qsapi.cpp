// The exported C functions. The library manages handles and its version so
// far; it does not talk to a server yet, so every server operation reports
// failure with its documented failure result.
#include "clientlib/qsapi.h"

#include <cstring>

#include "qsapi/handles.h"

#define QSAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kFailed = -1;

qsapi::HandleTable& Handles() {
    static qsapi::HandleTable table;
    return table;
}

}  // namespace

QSAPI_EXPORT QSAPI_HANDLE QSAPI_Init(void) { return Handles().Create(); }

QSAPI_EXPORT int QSAPI_Close(QSAPI_HANDLE handle) { return Handles().Release(handle) ? 0 : kFailed; }

QSAPI_EXPORT int QSAPI_Cleanup(QSAPI_HANDLE handle) { return QSAPI_Close(handle); }

QSAPI_EXPORT int QSAPI_SetCallback(QSAPI_HANDLE handle, QSAPI_EventCallback callback) {
    return Handles().IsLive(handle) && callback ? 0 : kFailed;
}

QSAPI_EXPORT const char* QSAPI_GetVersion(void) { return "qsapi 0.1.0"; }

QSAPI_EXPORT int QSAPI_Open(QSAPI_HANDLE, const char*, int) { return kFailed; }

QSAPI_EXPORT int QSAPI_Login(QSAPI_HANDLE, const char*, const char*) { return kFailed; }

QSAPI_EXPORT QSAPI_HWND QSAPI_CreateWindow(QSAPI_HANDLE, QSAPI_HWND, int) { return nullptr; }

QSAPI_EXPORT int QSAPI_GetCameraId(QSAPI_HANDLE, int) { return kFailed; }

QSAPI_EXPORT int QSAPI_GetCameraName(QSAPI_HANDLE, int, char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
    return kFailed;
}

QSAPI_EXPORT int QSAPI_IsPTZEnabled(QSAPI_HANDLE, int) { return 0; }

QSAPI_EXPORT int QSAPI_NumPTZPresets(QSAPI_HANDLE, int) { return 0; }

QSAPI_EXPORT int QSAPI_GetPTZPresetId(QSAPI_HANDLE, int, int) { return kFailed; }

QSAPI_EXPORT int QSAPI_PTZGotoPreset(QSAPI_HANDLE, int, int) { return kFailed; }

QSAPI_EXPORT int QSAPI_PTZPan(QSAPI_HANDLE, int, int) { return kFailed; }

QSAPI_EXPORT int QSAPI_PTZTilt(QSAPI_HANDLE, int, int) { return kFailed; }

QSAPI_EXPORT int QSAPI_PTZZoom(QSAPI_HANDLE, int, int) { return kFailed; }

QSAPI_EXPORT int QSAPI_StreamMultiCamera(QSAPI_HANDLE, const int*, int) { return kFailed; }

QSAPI_EXPORT int QSAPI_SearchMultiCamera(QSAPI_HANDLE, const int*, int, const int32_t*,
                                         const int32_t*) {
    return kFailed;
}

QSAPI_EXPORT int QSAPI_SetPlaySpeed(QSAPI_HANDLE, int) { return kFailed; }

QSAPI_EXPORT int QSAPI_GetFrame(QSAPI_HANDLE) { return kFailed; }

QSAPI_EXPORT int QSAPI_SetFrame(QSAPI_HANDLE, int) { return kFailed; }

QSAPI_EXPORT int QSAPI_SaveDibMulti(QSAPI_HANDLE, const char*, int, int) { return kFailed; }
