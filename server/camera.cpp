#include "server/camera.h"

#include <utility>

#include "proto/codec.h"
#include "server/frame_grid.h"
#include "server/scene.h"

namespace qs::server {
namespace {

proto::Bytes FrameMessage(proto::FrameKind kind, uint32_t index, int32_t camera_id, int64_t time_ms,
                          proto::Bytes jpeg) {
    proto::Frame f;
    f.kind = kind;
    f.index = index;
    f.camera_id = camera_id;
    f.seconds = static_cast<int32_t>(FloorDiv(time_ms, 1000));
    f.milliseconds = static_cast<uint16_t>(time_ms - FloorDiv(time_ms, 1000) * 1000);
    f.data = std::move(jpeg);
    return proto::Encode(f);
}

}  // namespace

Camera::Camera(CameraConfig config, PtzState::Clock::time_point now)
    : m_config(std::move(config)), m_ptz(m_config.home, now) {}

proto::CameraInfo Camera::Info() const {
    proto::CameraInfo info;
    info.number = m_config.number;
    info.id = m_config.id;
    info.name = m_config.name;
    info.ptz = m_config.ptz;
    info.video_lost = m_video_lost;
    info.width = static_cast<uint16_t>(m_config.width);
    info.height = static_cast<uint16_t>(m_config.height);
    for (const PresetConfig& p : m_config.presets) info.presets.push_back({p.id, p.name});
    return info;
}

const PresetConfig* Camera::FindPreset(int32_t id) const {
    for (const PresetConfig& p : m_config.presets) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

proto::Bytes Camera::EncodeLiveFrame(int64_t time_ms, PtzState::Clock::time_point now,
                                     JpegEncoder& encoder) {
    const Image picture = RenderPicture(m_config, m_ptz.ViewAt(now), time_ms);
    return FrameMessage(proto::FrameKind::kLive, 0, m_config.id, time_ms, encoder.Encode(picture));
}

proto::Bytes Camera::EncodeSearchFrame(int64_t time_ms, uint32_t index,
                                       JpegEncoder& encoder) const {
    const Image picture = RenderPicture(m_config, ClampViewport(m_config.home), time_ms);
    return FrameMessage(proto::FrameKind::kSearch, index, m_config.id, time_ms,
                        encoder.Encode(picture));
}

}  // namespace qs::server
