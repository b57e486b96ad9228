/*
 * Reads a video source through FFmpeg and hands out its video packets one at a time, with times in
 * microseconds. The constructor opens the demuxer and picks the best video stream, which must be
 * H.264, H.265 or MJPEG. For H.264 and H.265 it also sets up a bitstream filter that gives Annex B
 * packets, and a failure at any of these steps throws AvError. Read returns packets until the
 * input ends, reusing one AVPacket, while Stamp fills in missing times and TrackFormat keeps
 * m_format (codec, size and parameter sets) current. Rewind seeks back to the start of the stream
 * for another pass.
 */
#include "server/media/av_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "server/log.h"
#include "server/media/bitstream.h"

namespace qs::server {
namespace {

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Negative FFmpeg codes become an AvError named by the step, as in "probe: " followed by FFmpeg's
// text.
void Check(int code, const char* step) {
    if (code < 0) throw AvError(std::string(step) + ": " + ErrorText(code));
}

// Any other codec gives nullopt, which SelectVideoStream turns into an error.
std::optional<proto::Codec> CodecOf(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_H264:
            return proto::Codec::kH264;
        case AV_CODEC_ID_HEVC:
            return proto::Codec::kH265;
        case AV_CODEC_ID_MJPEG:
            return proto::Codec::kJpeg;
        default:
            return std::nullopt;
    }
}

// The coded size in an H.264 / H.265 access unit's sequence parameter set.
PictureSize ParsedSize(AVCodecID id, const proto::Bytes& access_unit) {
    // A throwaway parser is made for each call. PARSER_FLAG_COMPLETE_FRAMES has it treat the
    // buffer as one whole frame, so a single parse call reads the parameter set. When either
    // allocation fails, size keeps its default, and the caller uses a size only when both sides
    // are positive.
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    PictureSize size;
    if (parser && context) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        uint8_t* out = nullptr;
        int out_size = 0;
        av_parser_parse2(parser, context, &out, &out_size, access_unit.data(),
                         static_cast<int>(access_unit.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        size = {parser->width, parser->height};
    }
    av_parser_close(parser);
    avcodec_free_context(&context);
    return size;
}

// Null data or a non-positive size gives empty bytes.
proto::Bytes ToBytes(const uint8_t* data, int size) {
    return data && size > 0 ? proto::Bytes(data, data + size) : proto::Bytes{};
}

void FreePacket(AVPacket* p) {
    av_packet_free(&p);
}

}  // namespace

AvInput::AvInput(const std::string& url, SourceKind kind, const AVIOInterruptCB& interrupt,
                 size_t max_packet_bytes)
    : m_packet(av_packet_alloc(), FreePacket),
      m_max_packet_bytes(max_packet_bytes),
      m_log_name(RedactedSource(url)) {
    // The packet is allocated once here and reused by every Read.
    if (!m_packet) throw AvError("out of memory");
    try {
        OpenDemuxer(url, kind, interrupt);
        SelectVideoStream();
        OpenFilter();
    } catch (...) {
        av_bsf_free(&m_filter);
        avformat_close_input(&m_demuxer);
        throw;
    }
}

AvInput::~AvInput() {
    av_bsf_free(&m_filter);
    avformat_close_input(&m_demuxer);
}

void AvInput::OpenDemuxer(const std::string& url, SourceKind kind,
                          const AVIOInterruptCB& interrupt) {
    m_demuxer = avformat_alloc_context();
    if (!m_demuxer) throw AvError("out of memory");
    m_demuxer->interrupt_callback = interrupt;
    AVDictionary* options = nullptr;
    const AVInputFormat* format = nullptr;
    // RTSP is asked to carry its media over TCP, and HTTP sources are read as multipart JPEG
    // instead of being probed.
    if (kind == SourceKind::kRtsp) av_dict_set(&options, "rtsp_transport", "tcp", 0);
    if (kind == SourceKind::kHttp) format = av_find_input_format("mpjpeg");
    const int opened = avformat_open_input(&m_demuxer, url.c_str(), format, &options);
    av_dict_free(&options);
    Check(opened, "open");  // a failed open has freed the context
    // Probing reads the start of the input to fill in the streams' codec parameters that are used
    // below.
    Check(avformat_find_stream_info(m_demuxer, nullptr), "probe");
}

void AvInput::SelectVideoStream() {
    m_stream = av_find_best_stream(m_demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_stream < 0) throw AvError("no video stream");
    const AVCodecParameters* par = m_demuxer->streams[m_stream]->codecpar;
    const std::optional<proto::Codec> codec = CodecOf(par->codec_id);
    if (!codec) {
        throw AvError(std::string("video codec ") + avcodec_get_name(par->codec_id) +
                      " is not H.264, H.265 or MJPEG");
    }
    m_format.codec = *codec;
    // This is the size the container reports at open; TrackFormat replaces it later from the
    // packets.
    m_format.width = par->width;
    m_format.height = par->height;
}

void AvInput::OpenFilter() {
    // MJPEG needs no filter, so m_filter stays null, and that null is how Read and Rewind tell the
    // JPEG path apart.
    if (m_format.codec == proto::Codec::kJpeg) return;
    const AVStream* stream = m_demuxer->streams[m_stream];
    const char* name =
        m_format.codec == proto::Codec::kH264 ? "h264_mp4toannexb" : "hevc_mp4toannexb";
    Check(av_bsf_alloc(av_bsf_get_by_name(name), &m_filter), "bitstream filter");
    Check(avcodec_parameters_copy(m_filter->par_in, stream->codecpar), "bitstream filter");
    m_filter->time_base_in = stream->time_base;
    Check(av_bsf_init(m_filter), "bitstream filter");
    // The first parameter sets come from the filter's output extradata, through
    // AnnexBParameterSets.
    m_format.config = AnnexBParameterSets(
        m_format.codec, ToBytes(m_filter->par_out->extradata, m_filter->par_out->extradata_size));
}

bool AvInput::Read(TimedPacket& out) {
    for (;;) {
        // The filter is drained first, so every packet that one input yields is returned before
        // the demuxer is read again.
        if (m_filter && ReceiveFiltered(out)) return true;
        const int read = av_read_frame(m_demuxer, m_packet.get());
        // End of input ends the read, and any other negative result throws.
        if (read == AVERROR_EOF) return false;
        Check(read, "read");
        AVPacket* p = m_packet.get();
        // Packets of other streams and packets over m_max_packet_bytes are released and skipped,
        // and the loop reads on.
        if (p->stream_index != m_stream) {
            av_packet_unref(p);
        } else if (static_cast<size_t>(p->size) > m_max_packet_bytes) {
            Log(LogLevel::kWarning, "source " + m_log_name + ": dropped a packet of " +
                                        std::to_string(p->size) + " bytes, over the limit of " +
                                        std::to_string(m_max_packet_bytes));
            av_packet_unref(p);
        } else if (m_filter) {
            // A successful send takes over the packet's data and leaves the packet blank for
            // reuse; the next turn of the loop receives the filtered output.
            Check(av_bsf_send_packet(m_filter, p), "bitstream filter");
        } else {
            out.packet.keyframe = true;  // every JPEG picture stands alone
            out.packet.data = ToBytes(p->data, p->size);
            Stamp(*p, out);
            av_packet_unref(p);
            TrackFormat(out.packet);
            return true;
        }
    }
}

bool AvInput::ReceiveFiltered(TimedPacket& out) {
    AVPacket* p = m_packet.get();
    const int received = av_bsf_receive_packet(m_filter, p);
    // EAGAIN means the filter needs more input, so Read goes back to the demuxer.
    if (received == AVERROR(EAGAIN)) return false;
    Check(received, "bitstream filter");
    out.packet.keyframe = (p->flags & AV_PKT_FLAG_KEY) != 0;
    out.packet.data = ToBytes(p->data, p->size);
    Stamp(*p, out);
    av_packet_unref(p);
    TrackFormat(out.packet);
    return true;
}

// Cameras may change their resolution or parameter sets mid-stream; the new
// ones come in band with a keyframe.
void AvInput::TrackFormat(const MediaPacket& packet) {
    // A JPEG's size is read from each picture, and a picture whose header gives no size keeps the
    // last one.
    if (m_format.codec == proto::Codec::kJpeg) {
        if (const std::optional<PictureSize> size = JpegPictureSize(packet.data)) {
            m_format.width = size->width;
            m_format.height = size->height;
        }
        return;
    }
    // Only a keyframe that carries a sequence parameter set can change the format, and unchanged
    // sets skip the parse.
    if (!packet.keyframe || !HasSequenceParameterSet(m_format.codec, packet.data)) return;
    proto::Bytes sets = AnnexBParameterSets(m_format.codec, packet.data);
    if (sets == m_format.config) return;
    const PictureSize size =
        ParsedSize(m_demuxer->streams[m_stream]->codecpar->codec_id, packet.data);
    // A size that the parser could not find leaves the previous one in place.
    if (size.width > 0 && size.height > 0) {
        m_format.width = size.width;
        m_format.height = size.height;
    }
    m_format.config = std::move(sets);
}

void AvInput::Rewind() {
    const AVStream* stream = m_demuxer->streams[m_stream];
    // start_time is in the stream's time base and counts as 0 when unknown; the backward seek
    // lands on a keyframe at or before it.
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Raw streams have no index to seek by time in; their start is byte 0.
    if (av_seek_frame(m_demuxer, m_stream, start, AVSEEK_FLAG_BACKWARD) < 0) {
        Check(av_seek_frame(m_demuxer, m_stream, 0, AVSEEK_FLAG_BYTE), "seek to the start");
    }
    // Flushing drops whatever the filter still held from before the seek.
    if (m_filter) av_bsf_flush(m_filter);
}

// Raw streams may carry no time stamps: their packets follow one another
// by their duration, or by the frame rate.
void AvInput::Stamp(const AVPacket& p, TimedPacket& out) {
    const AVStream* stream = m_demuxer->streams[m_stream];
    // The decode time stamp is preferred, and the presentation time stamp is used when it is
    // missing.
    const int64_t ts = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
    AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    // With no usable rate, 25 fps is assumed, so a packet without a duration lasts 1/25 s, or
    // 40000 µs. With a time base of 1/90000, a dts of 180000 becomes 2000000 µs.
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    out.duration_us = p.duration > 0 ? av_rescale_q(p.duration, stream->time_base, AV_TIME_BASE_Q)
                                     : av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q);
    out.timestamp_us = ts != AV_NOPTS_VALUE ? av_rescale_q(ts, stream->time_base, AV_TIME_BASE_Q)
                                            : m_next_timestamp_us;
    // A packet without a time stamp takes the end of the previous one: a packet at 2000000 µs
    // lasting 40000 µs makes the next one 2040000 µs.
    m_next_timestamp_us = out.timestamp_us + out.duration_us;
}

}  // namespace qs::server
