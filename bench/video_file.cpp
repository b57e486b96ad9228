/*
 * Reads a file through the server's own AvInput and keeps its packets from the first keyframe on;
 * the format is taken after reading.
 */
#include "video_file.h"

#include "server/media/av_input.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace bench {

Video ReadVideo(const std::string& path) {
    const AVIOInterruptCB no_interrupt{nullptr, nullptr};
    qs::server::AvInput input(path, qs::server::SourceKind::kFile, no_interrupt, size_t{16} << 20);
    Video video;
    qs::server::TimedPacket timed;
    while (input.Read(timed)) {
        // Packets before the first keyframe are skipped.
        if (video.packets.empty() && !timed.packet.keyframe) continue;
        video.packets.push_back(timed.packet);
    }
    video.format = input.Format();
    return video;
}

}  // namespace bench
