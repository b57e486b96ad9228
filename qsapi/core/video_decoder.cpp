/*
 * Decodes one camera's H.264 or H.265 access units with libavcodec and keeps the newest picture as
 * a shared frame that callers may hold on to. Configure must come first: it frees any earlier
 * decoder, opens a new one with the stream's parameter sets and sets a size guard. Decode copies
 * each unit into the reused packet, and Send and Receive pass it through the decoder and move
 * every finished picture into m_picture before calling the caller back. Any error flushes the
 * decoder and drops units until the next keyframe. The buffer callback and FailDecoding share
 * m_tooLarge through the context's opaque pointer.
 */
#include "qsapi/core/video_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace qsapi {
namespace {

// JPEG and any value not listed map to AV_CODEC_ID_NONE, which Configure finds no decoder for, so
// it returns kBadHeader.
AVCodecID CodecId(qs::proto::Codec codec) {
    switch (codec) {
        case qs::proto::Codec::kH264:
            return AV_CODEC_ID_H264;
        case qs::proto::Codec::kH265:
            return AV_CODEC_ID_HEVC;
        case qs::proto::Codec::kJpeg:
            break;
    }
    return AV_CODEC_ID_NONE;
}

// Refuses a picture's buffer wider or taller than the canvas takes; its
// area is bounded before the decoder allocates anything (max_pixels).
int GetBufferUpToMaxSide(AVCodecContext* context, AVFrame* frame, int flags) {
    // opaque points at the decoder's m_tooLarge, so a refusal here lets FailDecoding report
    // kTooLarge instead of kCorrupt. For example, a picture one pixel wider than kMaxJpegSide is
    // refused even when its area is within max_pixels.
    if (frame->width > kMaxJpegSide || frame->height > kMaxJpegSide) {
        *static_cast<bool*>(context->opaque) = true;
        return AVERROR(EINVAL);
    }
    return avcodec_default_get_buffer2(context, frame, flags);
}

}  // namespace

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder() {
    Close();
}

// The libav free calls take pointers that are already null and leave them null, so Close can run
// more than once. Resetting m_picture drops only this decoder's reference, and tiles keep theirs.
void VideoDecoder::Close() {
    avcodec_free_context(&m_context);
    av_packet_free(&m_packet);
    av_frame_free(&m_received);
    m_picture.reset();
}

DecodeError VideoDecoder::Configure(qs::proto::Codec codec, const uint8_t* config, size_t size) {
    Close();
    const AVCodec* codecInfo = avcodec_find_decoder(CodecId(codec));
    // The size plus padding must fit in an int, because extradata_size is an int.
    if (!codecInfo || size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        return Unconfigured();
    m_context = avcodec_alloc_context3(codecInfo);
    m_packet = av_packet_alloc();
    m_received = av_frame_alloc();
    // Anything allocated before a failure is freed by Close inside Unconfigured.
    if (!m_context || !m_packet || !m_received) return Unconfigured();
    m_context->thread_count = kVideoDecoderThreads;
    m_context->thread_type = FF_THREAD_SLICE;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // The H.265 decoder would skip a broken slice unreported and show the
    // picture smeared; H.264 reports its concealed pictures.
    if (codec == qs::proto::Codec::kH265) m_context->err_recognition |= AV_EF_EXPLODE;
    // Bounds the area before allocation, and the get_buffer2 hook bounds each side.
    m_context->max_pixels = int64_t(kMaxJpegSide) * kMaxJpegSide;
    m_context->opaque = &m_tooLarge;
    m_context->get_buffer2 = GetBufferUpToMaxSide;
    if (size > 0) {
        // Zeroed padding follows the parameter sets so the parser never reads uninitialised bytes
        // past them.
        m_context->extradata =
            static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!m_context->extradata) return Unconfigured();
        std::memcpy(m_context->extradata, config, size);
        m_context->extradata_size = int(size);
    }
    if (avcodec_open2(m_context, codecInfo, nullptr) < 0) return Unconfigured();
    m_waitForKeyframe = true;
    return DecodeError::kNone;
}

DecodeError VideoDecoder::Unconfigured() {
    Close();
    return DecodeError::kBadHeader;
}

DecodeError VideoDecoder::Decode(const uint8_t* data, size_t size, bool keyframe, int64_t tag,
                                 const PictureReady& ready) {
    if (!m_context) return DecodeError::kBadHeader;
    // Units before a keyframe are dropped silently with kNone, not reported as errors.
    if (m_waitForKeyframe && !keyframe) return DecodeError::kNone;
    if (size == 0 || size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE ||
        av_new_packet(m_packet, int(size)) < 0)
        return DecodeError::kCorrupt;
    std::memcpy(m_packet->data, data, size);
    // The tag travels as pts, so the PictureReady callback gets it back in display order.
    m_packet->pts = tag;
    if (keyframe) m_packet->flags |= AV_PKT_FLAG_KEY;
    // Cleared before Send, and a failure's Restart sets it again.
    m_waitForKeyframe = false;
    const DecodeError result = Send(m_packet, ready);
    av_packet_unref(m_packet);
    return result;
}

// A null packet puts the decoder into draining mode, and Receive stops at AVERROR_EOF. Restart
// then flushes it so that it accepts packets again.
void VideoDecoder::Drain(const PictureReady& ready) {
    if (!m_context) return;
    Send(nullptr, ready);
    Restart();
}

void VideoDecoder::Restart() {
    if (m_context) avcodec_flush_buffers(m_context);
    m_waitForKeyframe = true;
}

DecodeError VideoDecoder::Send(const AVPacket* packet, const PictureReady& ready) {
    // Cleared on every send, so only this packet's refusal can report kTooLarge.
    m_tooLarge = false;
    // Every picture is taken after each packet, so the decoder always has room for the next.
    if (avcodec_send_packet(m_context, packet) < 0) return FailDecoding();
    return Receive(ready);
}

DecodeError VideoDecoder::Receive(const PictureReady& ready) {
    for (;;) {
        const int received = avcodec_receive_frame(m_context, m_received);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return DecodeError::kNone;
        if (received < 0) return FailDecoding();
        // A concealed picture is the smear this decoder never shows.
        if (m_received->decode_error_flags != 0) {
            av_frame_unref(m_received);
            return Fail(DecodeError::kCorrupt);
        }
        // Each picture is a frame of its own, so that tiles may keep it while decoding goes on.
        m_picture.reset(av_frame_alloc(), [](AVFrame* frame) { av_frame_free(&frame); });
        if (!m_picture) return Fail(DecodeError::kCorrupt);
        av_frame_move_ref(m_picture.get(), m_received);
        if (ready) ready(m_picture->pts);
    }
}

DecodeError VideoDecoder::Fail(DecodeError error) {
    Restart();
    return error;
}

DecodeError VideoDecoder::FailDecoding() {
    return Fail(m_tooLarge ? DecodeError::kTooLarge : DecodeError::kCorrupt);
}

bool VideoDecoder::HasPicture() const {
    return m_picture && m_picture->data[0];
}

int VideoDecoder::Width() const {
    return HasPicture() ? m_picture->width : 0;
}

int VideoDecoder::Height() const {
    return HasPicture() ? m_picture->height : 0;
}

}  // namespace qsapi
