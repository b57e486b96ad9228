#pragma once
// The synthetic cameras' pictures: a moving scene seen through a viewport,
// with the camera's name and the frame's time drawn in. A pure function of
// its arguments, so any past moment can be drawn again.
#include <cstdint>
#include <string>

#include "server/config.h"
#include "server/image.h"

namespace qs::server {

Image RenderPicture(const CameraConfig& camera, const Viewport& view, int64_t time_ms);

// "YYYY-MM-DD HH:MM:SS.mmm" in UTC.
std::string FormatFrameTime(int64_t time_ms);

}  // namespace qs::server
