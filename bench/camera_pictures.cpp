/*
 * Renders `count` frames of a synthetic camera at its home view with the server's scene code and
 * JPEG-encodes each one. Their times start at the current whole second, stepped by 1000/fps ms.
 */
#include "camera_pictures.h"

#include <ctime>

#include "server/config.h"
#include "server/jpeg_encoder.h"
#include "server/scene.h"

namespace bench {

std::vector<qs::proto::Bytes> CameraPictures(int width, int height, int fps, int count) {
    qs::server::CameraConfig camera;
    camera.name = "Bench 1";
    camera.width = width;
    camera.height = height;
    camera.fps = fps;
    qs::server::JpegEncoder encoder;
    const int64_t start = int64_t(std::time(nullptr)) * 1000;
    std::vector<qs::proto::Bytes> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back(
            encoder.Encode(qs::server::RenderPicture(camera, camera.home, start + i * 1000 / fps)));
    return pictures;
}

}  // namespace bench
