#pragma once
// What video the server may send on one connection, as its answers set it
// up: live frames of the cameras subscribed, search frames in index order
// within the credit granted and the total announced, each coded as its
// camera is (a JPEG picture of the stream's size, or an H.264 / H.265 access
// unit no larger than a picture of that size can take), and stream
// configurations of the cameras in the video. Whatever else comes breaks the protocol, and the
// session ends the connection, so a hostile server cannot make the library
// grow or work without bound.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "proto/messages.h"
#include "qsapi/core/jpeg_decoder.h"

namespace qsapi {

namespace proto = qs::proto;

class ExpectedVideo {
public:
    // A new connection: nothing may come until answers set it up.
    void Reset();
    // The answer to a request came; false when it breaks the protocol.
    bool Answered(const proto::Message& request, const proto::Message& answer);
    // Each false when the message breaks the protocol.
    bool TakeFrame(const proto::Frame& frame);
    bool TakeStreamConfig(const proto::StreamConfig& config);
    bool TakeSearchDone();
    // The credit to grant now to keep the search's window open, counted as
    // granted; 0 when none is due.
    uint32_t CreditToGrant();

private:
    struct Size {
        int width = 0, height = 0;  // 0 x 0: not known when the cameras were listed
    };
    struct Camera {
        proto::Codec codec = proto::Codec::kJpeg;
        Size main, sub;
    };
    struct Search {
        std::vector<int32_t> cameras;
        uint32_t total = 0;
        uint32_t received = 0;
        uint32_t granted = 0;
    };
    bool IsPictureOf(const proto::Frame& frame);
    bool TakeSearchFrame(const proto::Frame& frame);
    bool InVideo(proto::FrameKind kind, int32_t cameraId) const;
    static bool IsCodecOf(const Camera& camera, proto::Codec codec);
    // The size of the camera's stream in the current video.
    Size StreamSize(proto::FrameKind kind, int32_t cameraId, const Camera& camera) const;

    std::map<int32_t, Camera> m_cameras;
    std::vector<int32_t> m_live;
    std::map<int32_t, proto::Stream> m_liveStreams;  // the cameras given a sub stream
    std::optional<Search> m_search;
    JpegDecoder m_decoder;
};

}  // namespace qsapi
