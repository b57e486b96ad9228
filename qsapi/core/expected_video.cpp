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
    m_search.reset();
}

bool ExpectedVideo::Answered(const proto::Message& request, const proto::Message& answer) {
    if (const auto* list = std::get_if<proto::CameraList>(&answer)) {
        m_cameras.clear();
        for (const proto::CameraInfo& c : list->cameras) m_cameras[c.id] = {c.width, c.height};
    } else if (const auto* started = std::get_if<proto::SearchStarted>(&answer)) {
        // The library counts frames in an int.
        if (started->total > uint32_t(INT_MAX)) return false;
        m_live.clear();
        m_search = Search{started->total};
    } else if (std::holds_alternative<proto::Ok>(answer)) {
        const auto* live = std::get_if<proto::StartLive>(&request);
        if (live) m_live = live->camera_ids;
        if (live || std::holds_alternative<proto::StopVideo>(request)) {
            if (!live) m_live.clear();
            m_search.reset();
        }
    }
    return true;
}

bool ExpectedVideo::TakeFrame(const proto::Frame& frame) {
    if (!IsPictureOf(frame)) return false;
    if (frame.kind == proto::FrameKind::kSearch) return TakeSearchFrame(frame);
    return frame.index == 0 &&
           std::find(m_live.begin(), m_live.end(), frame.camera_id) != m_live.end();
}

bool ExpectedVideo::IsPictureOf(const proto::Frame& frame) {
    const auto camera = m_cameras.find(frame.camera_id);
    if (camera == m_cameras.end()) return false;
    const Size size = camera->second;
    // Checked before the header is read, so that no size of frame costs more.
    if (frame.jpeg.size() > MaxJpegSize(size.width, size.height)) return false;
    JpegInfo info;
    return m_decoder.ReadHeader(frame.jpeg.data(), frame.jpeg.size(), info) == DecodeError::kNone &&
           info.width == size.width && info.height == size.height;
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
