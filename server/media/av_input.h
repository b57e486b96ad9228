#pragma once
// One opened source: FFmpeg's demuxer, the video stream taken from it and the
// bitstream filter that turns H.264 / H.265 into Annex B. Used by AvSource on
// its thread only.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "server/media/media.h"
#include "server/media/source_url.h"

struct AVFormatContext;
struct AVBSFContext;
struct AVPacket;
struct AVIOInterruptCB;

namespace qs::server {

// Why a source failed; the text never holds the source's credentials.
struct AvError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TimedPacket {
    MediaPacket packet;        // time_ms is left for the caller to stamp
    int64_t timestamp_us = 0;  // the stream's decode time stamp
    int64_t duration_us = 0;
};

class AvInput {
public:
    // Opens and probes `url`; `interrupt` aborts any blocking step. Throws AvError.
    AvInput(const std::string& url, SourceKind kind, const AVIOInterruptCB& interrupt,
            size_t max_packet_bytes);
    ~AvInput();
    AvInput(const AvInput&) = delete;
    AvInput& operator=(const AvInput&) = delete;

    // The format as known so far; Read() updates it when the stream changes.
    const StreamFormat& Format() const { return m_format; }

    // The next video packet, false at the end of a file. Throws AvError.
    bool Read(TimedPacket& out);

    // Back to the start of a file. Throws AvError.
    void Rewind();

private:
    void OpenDemuxer(const std::string& url, SourceKind kind, const AVIOInterruptCB& interrupt);
    void SelectVideoStream();
    void OpenFilter();
    bool ReceiveFiltered(TimedPacket& out);
    void TrackFormat(const MediaPacket& packet);
    void Stamp(const AVPacket& p, TimedPacket& out);

    AVFormatContext* m_demuxer = nullptr;
    AVBSFContext* m_filter = nullptr;  // none for MJPEG
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> m_packet;
    int m_stream = -1;
    size_t m_max_packet_bytes;
    std::string m_log_name;
    StreamFormat m_format;
    int64_t m_next_timestamp_us = 0;
};

}  // namespace qs::server
