#pragma once
// Video as a source delivers it and the archive keeps it: the stream's
// format, then its frames, each coded as the camera sent it.
#include <cstdint>

#include "proto/bytes.h"
#include "proto/messages.h"

namespace qs::server {

struct StreamFormat {
    proto::Codec codec = proto::Codec::kJpeg;
    int width = 0;
    int height = 0;
    // H.264 / H.265 parameter sets (VPS, SPS, PPS) in Annex B; empty for JPEG.
    proto::Bytes config;
    bool operator==(const StreamFormat& o) const {
        return codec == o.codec && width == o.width && height == o.height && config == o.config;
    }
};

struct MediaPacket {
    int64_t time_ms = 0;  // wall time, ms since 1970 UTC
    bool keyframe = false;
    proto::Bytes data;  // one Annex B access unit, or one JPEG picture
};

}  // namespace qs::server
