/*
 * Reads a video file into a ReplayStream for the replaying peer, and connects an in-process client
 * library handle to that peer with its video window placed in a panel. StartLibraryVideo chains
 * ConnectLibrary, FirstCameras and a live-video request, then runs the event loop for a warm-up.
 * Callers judge success by whether a VideoWindow child was found in the panel, not by the handle.
 */
#include "library_window.h"

#include <cstdio>

#include "gui_loop.h"
#include "ui/library_window.h"
#include "video_file.h"

namespace bench {

ReplayStream ReadH264(const std::string& path) {
    const Video video = ReadVideo(path);
    ReplayStream stream;
    stream.codec = video.format.codec;
    stream.width = video.format.width;
    stream.height = video.format.height;
    stream.config = video.format.config;
    // frames and keyframes are parallel vectors, so index i of each describes the same packet;
    // SendFrames reads them at one shared index.
    for (const qs::server::MediaPacket& packet : video.packets) {
        stream.frames.push_back(packet.data);
        stream.keyframes.push_back(packet.keyframe);
    }
    return stream;
}

Library ConnectLibrary(int port, wxWindow* panel, int width, int height) {
    Library library{QSAPI_Init(), nullptr};
    // On a failed open or login the handle stays in the result and the window stays null, which is
    // what callers test.
    if (QSAPI_Open(library.handle, "127.0.0.1", port) != 0 ||
        QSAPI_Login(library.handle, kLibraryUser, kLibraryPassword) != 0)
        return library;
    PlaceVideoWindow(QSAPI_CreateWindow(library.handle, NativeHandle(panel),
                                                  QSAPI_POLL_REQUEST_MESSAGE),
                               width, height);
    // The window is found by scanning the panel's children; if there are several VideoWindows, the
    // last one wins.
    for (wxWindow* child : panel->GetChildren())
        if (auto* window = dynamic_cast<qsapi::VideoWindow*>(child)) library.window = window;
    return library;
}

std::vector<int> FirstCameras(QSAPI_HANDLE handle, int cameras) {
    std::vector<int> ids;
    // Camera numbers start at 1, so cameras = 3 asks for the ids of numbers 1, 2 and 3, in that
    // order.
    for (int i = 1; i <= cameras; ++i) ids.push_back(QSAPI_GetCameraId(handle, i));
    return ids;
}

Library StartLibraryVideo(const char* program, int port, wxWindow* panel, int width, int height,
                          int cameras, int warmUpMs) {
    Library library = ConnectLibrary(port, panel, width, height);
    if (!library.window) {
        std::fprintf(stderr, "%s: the library cannot log in and show video on port %d\n", program,
                     port);
        return library;
    }
    library.cameras = FirstCameras(library.handle, cameras);
    QSAPI_StreamMultiCamera(library.handle, library.cameras.data(), int(library.cameras.size()));
    RunEventsFor(warmUpMs);
    return library;
}

}  // namespace bench
