#pragma once
// A live frame as the server publishes it: encoded once, shared by every
// client that watches its camera's stream.
#include <cstdint>
#include <memory>

#include "proto/bytes.h"
#include "proto/messages.h"

namespace qs::server {

struct LiveFrame {
    int32_t camera_id = 0;
    proto::Stream stream = proto::Stream::kMain;
    bool keyframe = true;
    std::shared_ptr<const proto::Bytes> message;  // the framed Frame
    // The framed StreamConfig that an H.264 / H.265 frame needs before it;
    // null for JPEG.
    std::shared_ptr<const proto::Bytes> config;
};

}  // namespace qs::server
