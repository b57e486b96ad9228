#pragma once
// H.264 and H.265 decoding in software: every access unit of a camera's
// stream goes through one decoder in order, from a keyframe. Its pictures
// are drawn with a PictureScaler.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "proto/messages.h"
#include "qsapi/core/image.h"
#include "qsapi/core/jpeg_decoder.h"
#include "qsapi/core/picture_scaler.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace qsapi {

// Each decoder's threads: a viewer shows many cameras at once, so each takes
// few. Slice threads add no delay; frame threads would add a frame each.
constexpr int kVideoDecoderThreads = 2;

class VideoDecoder {
public:
    // Called with the tag of each picture that a Decode or Drain completes,
    // in display order; LatestPicture is that picture during the call.
    using PictureReady = std::function<void(int64_t tag)>;

    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Starts a stream: its codec (H.264 or H.265) and parameter sets in
    // Annex B. Forgets the picture; decoding starts at the next keyframe.
    // kBadHeader for a JPEG codec or a decoder that cannot open.
    DecodeError Configure(qs::proto::Codec codec, const uint8_t* config, size_t size);
    bool Configured() const { return m_context != nullptr; }

    // Decodes the stream's next access unit (Annex B). Frames before the
    // first keyframe, and after an error up to the next keyframe, are
    // dropped: without their references they would show smeared grey.
    // kTooLarge for pictures larger than kMaxJpegSide on either side.
    DecodeError Decode(const uint8_t* data, size_t size, bool keyframe, int64_t tag = 0,
                       const PictureReady& ready = nullptr);
    // Completes the pictures the decoder still holds back; the stream then
    // goes on at its next keyframe.
    void Drain(const PictureReady& ready = nullptr);
    // Back to waiting for a keyframe, e.g. before decoding a frame again
    // from the keyframe before it.
    void Restart();

    bool HasPicture() const;
    int Width() const;
    int Height() const;
    // The latest complete picture; empty for none.
    VideoPicture LatestPicture() const { return m_picture; }

private:
    void Close();
    DecodeError Unconfigured();
    DecodeError Send(const AVPacket* packet, const PictureReady& ready);
    // Takes every picture the decoder has completed.
    DecodeError Receive(const PictureReady& ready);
    // Back to waiting for a keyframe, the decoder's references gone.
    DecodeError Fail(DecodeError error);
    // The decoder refused a packet or picture: too large, or broken.
    DecodeError FailDecoding();

    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_received = nullptr;
    std::shared_ptr<AVFrame> m_picture;
    bool m_tooLarge = false;  // set when the decoder asked for a picture too large
    bool m_waitForKeyframe = true;
};

}  // namespace qsapi
