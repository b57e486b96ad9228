#include "library_window.h"

#include "platform/video_window.h"

namespace bench {

Library ConnectLibrary(int port, wxWindow* panel, int width, int height, const std::string& user,
                       const std::string& password) {
    Library library{QSAPI_Init(), nullptr};
    if (QSAPI_Open(library.handle, "127.0.0.1", port) != 0 ||
        QSAPI_Login(library.handle, user.c_str(), password.c_str()) != 0)
        return library;
    platform::PlaceVideoWindow(QSAPI_CreateWindow(library.handle, platform::NativeHandle(panel),
                                                  QSAPI_POLL_REQUEST_MESSAGE),
                               width, height);
    for (wxWindow* child : panel->GetChildren())
        if (auto* window = dynamic_cast<qsapi::VideoWindow*>(child)) library.window = window;
    return library;
}

std::vector<int> FirstCameras(QSAPI_HANDLE handle, int cameras) {
    std::vector<int> ids;
    for (int i = 1; i <= cameras; ++i) ids.push_back(QSAPI_GetCameraId(handle, i));
    return ids;
}

}  // namespace bench
