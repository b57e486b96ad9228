#include "qsapi/core/expected_video.h"

#include <algorithm>
#include <climits>

namespace qsapi {
namespace {

// Search frames are asked for in windows, topped up when half is used.
constexpr uint32_t kCreditWindow = 32;
constexpr uint32_t kCreditTopUp = kCreditWindow / 2;

}  // namespace

void ExpectedVideo::Reset() {
    m_cameras.clear();
    m_live.clear();
    m_liveStreams.clear();
    m_search.reset();
}

bool ExpectedVideo::Answered(const proto::Message& request, const proto::Message& answer) {
    if (const auto* list = std::get_if<proto::CameraList>(&answer)) {
        m_cameras.clear();
        for (const proto::CameraInfo& c : list->cameras)
            m_cameras[c.id] = {c.codec, {c.width, c.height}, {c.sub_width, c.sub_height}};
    } else if (const auto* started = std::get_if<proto::SearchStarted>(&answer)) {
        // The library counts frames in an int.
        const auto* search = std::get_if<proto::StartSearch>(&request);
        if (!search || started->total > uint32_t(INT_MAX)) return false;
        m_live.clear();
        m_search = Search{search->camera_ids, started->total};
    } else if (std::holds_alternative<proto::Ok>(answer)) {
        // Only a start or stop of video changes it; PTZ commands are answered Ok too.
        const auto* live = std::get_if<proto::StartLive>(&request);
        if (!live && !std::holds_alternative<proto::StopVideo>(request)) return true;
        m_live.clear();
        m_liveStreams.clear();
        m_search.reset();
        if (live) {
            m_live = live->camera_ids;
            for (size_t i = 0; i < live->streams.size(); ++i)
                m_liveStreams[live->camera_ids[i]] = live->streams[i];
        }
    }
    return true;
}

bool ExpectedVideo::TakeFrame(const proto::Frame& frame) {
    if (!IsPictureOf(frame)) return false;
    if (frame.kind == proto::FrameKind::kSearch) return TakeSearchFrame(frame);
    return frame.index == 0 && InVideo(frame.kind, frame.camera_id);
}

bool ExpectedVideo::TakeStreamConfig(const proto::StreamConfig& config) {
    const auto camera = m_cameras.find(config.camera_id);
    return camera != m_cameras.end() && IsCodecOf(camera->second, config.codec) &&
           InVideo(config.kind, config.camera_id) && config.width <= kMaxJpegSide &&
           config.height <= kMaxJpegSide;
}

bool ExpectedVideo::IsCodecOf(const Camera& camera, proto::Codec codec) {
    // A real camera whose stream had not started when the cameras were
    // listed has an unknown codec: any is taken.
    const bool known = camera.main.width > 0 && camera.main.height > 0;
    return !known || camera.codec == codec;
}

bool ExpectedVideo::InVideo(proto::FrameKind kind, int32_t cameraId) const {
    const std::vector<int32_t>* cameras = &m_live;
    if (kind == proto::FrameKind::kSearch) {
        if (!m_search) return false;
        cameras = &m_search->cameras;
    }
    return std::find(cameras->begin(), cameras->end(), cameraId) != cameras->end();
}

ExpectedVideo::Size ExpectedVideo::StreamSize(proto::FrameKind kind, int32_t cameraId,
                                              const Camera& camera) const {
    const auto stream = m_liveStreams.find(cameraId);
    const bool sub = kind == proto::FrameKind::kLive && stream != m_liveStreams.end() &&
                     stream->second == proto::Stream::kSub;
    return sub ? camera.sub : camera.main;
}

bool ExpectedVideo::IsPictureOf(const proto::Frame& frame) {
    const auto camera = m_cameras.find(frame.camera_id);
    if (camera == m_cameras.end() || !IsCodecOf(camera->second, frame.codec)) return false;
    Size size = StreamSize(frame.kind, frame.camera_id, camera->second);
    // A stream not started when the cameras were listed: its pictures are
    // bounded by the largest size taken.
    const bool known = size.width > 0 && size.height > 0;
    if (!known) size = {kMaxJpegSide, kMaxJpegSide};
    // Checked before the header is read, so that no size of frame costs
    // more. No coded picture takes more bytes than a JPEG's worst case.
    if (frame.data.size() > MaxJpegSize(size.width, size.height)) return false;
    if (frame.codec != proto::Codec::kJpeg) return true;
    JpegInfo info;
    if (m_decoder.ReadHeader(frame.data.data(), frame.data.size(), info) != DecodeError::kNone)
        return false;
    return !known || (info.width == size.width && info.height == size.height);
}

bool ExpectedVideo::TakeSearchFrame(const proto::Frame& frame) {
    if (!m_search || frame.index != m_search->received || m_search->received >= m_search->granted)
        return false;
    ++m_search->received;
    return true;
}

bool ExpectedVideo::TakeSearchDone() {
    if (!m_search || m_search->received != m_search->total) return false;
    m_search.reset();
    return true;
}

uint32_t ExpectedVideo::CreditToGrant() {
    if (!m_search) return 0;
    uint32_t grant = 0;
    if (m_search->granted == 0)
        grant = kCreditWindow;
    else if (m_search->granted - m_search->received <= kCreditTopUp)
        grant = kCreditTopUp;
    // Never beyond the total, so that a frame past it is a breach.
    grant = std::min(grant, m_search->total - m_search->granted);
    m_search->granted += grant;
    return grant;
}

}  // namespace qsapi
