#pragma once
// A video file's packets as a real camera's source delivers them (the
// server's own reader), for benchmarks that replay or record them.
#include <string>
#include <vector>

#include "server/media/media.h"

namespace bench {

struct Video {
    qs::server::StreamFormat format;
    std::vector<qs::server::MediaPacket> packets;  // from a keyframe on, in decode order
};

Video ReadVideo(const std::string& path);

}  // namespace bench
