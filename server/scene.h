#pragma once
// The synthetic cameras' pictures: a moving scene seen through a viewport,
// with the camera's name and the frame's time drawn in. A picture depends
// on the camera, the viewport and the time only, so any past moment can be
// drawn again.
#include <cstdint>
#include <string>

#include "server/config.h"
#include "server/image.h"

namespace qs::server {

// Draws a camera's pictures. The tiles of the last viewport are kept, so a
// picture of a still camera costs a copy and what moves (the bar, the ball,
// the captions) instead of every pixel: a sixth of the JPEG encoding's time
// rather than seven times it. Equal to a fresh renderer's picture.
class SceneRenderer {
public:
    // The picture stays valid until the next Render; its memory is reused,
    // which spares the page faults of a new picture each frame.
    const Image& Render(const CameraConfig& camera, const Viewport& view, int64_t time_ms);

private:
    void DrawTiles(const CameraConfig& camera, const Viewport& view);

    Image m_tiles{0, 0};
    Image m_picture{0, 0};
    int32_t m_camera_id = 0;
    Viewport m_view;
};

// A picture drawn from nothing kept.
Image RenderPicture(const CameraConfig& camera, const Viewport& view, int64_t time_ms);

// "YYYY-MM-DD HH:MM:SS.mmm" in UTC.
std::string FormatFrameTime(int64_t time_ms);

}  // namespace qs::server
