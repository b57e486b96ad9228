/*
 * Builds the wire messages a camera sends and keeps its live state. EncodeFrame and
 * EncodeStreamConfig serialise frames and stream configurations, and Camera uses them for rendered
 * live and search pictures and for packets of a real stream. SetFormat stores each stream's format
 * with its encoded configuration, which MakeLiveFrame attaches to every live frame.
 */
#include "server/camera.h"

#include <utility>

#include "proto/codec.h"
#include "server/frame_grid.h"
#include "server/scene.h"

namespace qs::server {
namespace {}  // namespace

proto::Bytes EncodeFrame(proto::FrameKind kind, uint32_t index, int32_t camera_id, int64_t time_ms,
                         proto::Codec codec, bool keyframe, proto::Bytes data) {
    proto::Frame f;
    f.kind = kind;
    f.index = index;
    f.camera_id = camera_id;
    // The milliseconds are time_ms minus whole seconds, so the two always add back up; with
    // FloorDiv rounding down, -1500 gives -2 s and 500 ms.
    f.seconds = static_cast<int32_t>(FloorDiv(time_ms, 1000));
    f.milliseconds = static_cast<uint16_t>(time_ms - FloorDiv(time_ms, 1000) * 1000);
    f.codec = codec;
    f.keyframe = keyframe;
    f.data = std::move(data);
    return proto::Encode(f);
}

std::shared_ptr<const proto::Bytes> EncodeStreamConfig(proto::FrameKind kind, int32_t camera_id,
                                                       const StreamFormat& format) {
    // JPEG streams get no configuration message, so their live frames carry a null config.
    if (format.codec == proto::Codec::kJpeg) return nullptr;
    return std::make_shared<const proto::Bytes>(proto::Encode(
        proto::StreamConfig{kind, camera_id, format.codec, static_cast<uint16_t>(format.width),
                            static_cast<uint16_t>(format.height), format.config}));
}

Camera::Camera(CameraConfig config, int64_t steady_ms)
    : m_config(std::move(config)), m_ptz(m_config.home, steady_ms) {}

proto::CameraInfo Camera::Info() const {
    proto::CameraInfo info;
    info.number = m_config.number;
    info.id = m_config.id;
    info.name = m_config.name;
    info.ptz = m_config.ptz;
    info.video_lost = m_video_lost;
    // Synthetic cameras report their configured size; real ones report what their streams last
    // set, including codec and sub-stream size.
    if (IsSynthetic()) {
        info.width = static_cast<uint16_t>(m_config.width);
        info.height = static_cast<uint16_t>(m_config.height);
    } else {
        const StreamFormat& main = State(proto::Stream::kMain).format;
        const StreamFormat& sub = State(proto::Stream::kSub).format;
        info.width = static_cast<uint16_t>(main.width);
        info.height = static_cast<uint16_t>(main.height);
        info.codec = main.codec;
        info.sub_width = static_cast<uint16_t>(sub.width);
        info.sub_height = static_cast<uint16_t>(sub.height);
    }
    for (const PresetConfig& p : m_config.presets) info.presets.push_back({p.id, p.name});
    return info;
}

const PresetConfig* Camera::FindPreset(int32_t id) const {
    for (const PresetConfig& p : m_config.presets) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

proto::Bytes Camera::EncodeLiveFrame(int64_t time_ms, int64_t steady_ms, JpegEncoder& encoder) {
    // The view follows the PTZ position at steady_ms, while time_ms goes to the renderer and is
    // stamped on the frame.
    const Image& picture = m_live_scene.Render(m_config, m_ptz.ViewAt(steady_ms), time_ms);
    return EncodeFrame(proto::FrameKind::kLive, 0, m_config.id, time_ms, proto::Codec::kJpeg, true,
                       encoder.Encode(picture));
}

proto::Bytes Camera::EncodeSearchFrame(int64_t time_ms, uint32_t index, SceneRenderer& scene,
                                       JpegEncoder& encoder) const {
    // Search frames always show the clamped home view and use a caller-owned renderer, which
    // leaves the live scene untouched and keeps this method const.
    const Image& picture = scene.Render(m_config, ClampViewport(m_config.home), time_ms);
    return EncodeFrame(proto::FrameKind::kSearch, index, m_config.id, time_ms, proto::Codec::kJpeg,
                       true, encoder.Encode(picture));
}

void Camera::SetFormat(proto::Stream stream, StreamFormat format) {
    StreamState& state = m_streams[static_cast<size_t>(stream)];
    // The config is encoded before the format is moved in and replaces the previous one, so a JPEG
    // format leaves it null.
    state.config = EncodeStreamConfig(proto::FrameKind::kLive, m_config.id, format);
    state.format = std::move(format);
}

LiveFrame Camera::MakeLiveFrame(proto::Stream stream, const MediaPacket& packet) const {
    const StreamState& state = State(stream);
    const auto message = std::make_shared<const proto::Bytes>(
        EncodeFrame(proto::FrameKind::kLive, 0, m_config.id, packet.time_ms, state.format.codec,
                    packet.keyframe, packet.data));
    return {m_config.id, stream, packet.keyframe, message, state.config};
}

}  // namespace qs::server
