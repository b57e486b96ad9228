#pragma once
// One camera at run time: its configuration, whether its video is lost,
// and either its synthetic scene with the PTZ viewport, or the formats its
// real source's streams last had.
#include <array>
#include <cstdint>
#include <memory>

#include "proto/bytes.h"
#include "proto/messages.h"
#include "server/config.h"
#include "server/jpeg_encoder.h"
#include "server/live_frame.h"
#include "server/media/media.h"
#include "server/media/source_url.h"
#include "server/ptz.h"
#include "server/scene.h"

namespace qs::server {

// A framed Frame message.
proto::Bytes EncodeFrame(proto::FrameKind kind, uint32_t index, int32_t camera_id, int64_t time_ms,
                         proto::Codec codec, bool keyframe, proto::Bytes data);
// The framed StreamConfig of a format; null for JPEG, which needs none.
std::shared_ptr<const proto::Bytes> EncodeStreamConfig(proto::FrameKind kind, int32_t camera_id,
                                                       const StreamFormat& format);

class Camera {
public:
    // steady_ms: the server clock's steady time, where the PTZ viewport starts.
    Camera(CameraConfig config, int64_t steady_ms);

    const CameraConfig& Config() const { return m_config; }
    int32_t Id() const { return m_config.id; }
    proto::CameraInfo Info() const;
    const PresetConfig* FindPreset(int32_t id) const;

    bool IsSynthetic() const { return KindOfSource(m_config.source) == SourceKind::kSynthetic; }
    bool HasSubStream() const { return !m_config.sub_source.empty(); }

    bool VideoLost() const { return m_video_lost; }
    void SetVideoLost(bool lost) { m_video_lost = lost; }
    PtzState& Ptz() { return m_ptz; }

    // A framed Frame message of time_ms: live frames through the current
    // viewport, recorded ones through the home viewport, so that recordings
    // are the same whenever they are searched. steady_ms places the viewport.
    proto::Bytes EncodeLiveFrame(int64_t time_ms, int64_t steady_ms, JpegEncoder& encoder);
    // A search's frame, drawn with the search's renderer for this camera.
    proto::Bytes EncodeSearchFrame(int64_t time_ms, uint32_t index, SceneRenderer& scene,
                                   JpegEncoder& encoder) const;

    // A real source's stream has (a new) format.
    void SetFormat(proto::Stream stream, StreamFormat format);
    const StreamFormat& Format(proto::Stream stream) const { return State(stream).format; }
    // A real source's packet as a live frame of the stream, once encoded for every watcher.
    LiveFrame MakeLiveFrame(proto::Stream stream, const MediaPacket& packet) const;

private:
    struct StreamState {
        StreamFormat format;
        std::shared_ptr<const proto::Bytes> config;  // the framed StreamConfig; null for JPEG
    };
    const StreamState& State(proto::Stream stream) const {
        return m_streams[static_cast<size_t>(stream)];
    }

    CameraConfig m_config;
    std::array<StreamState, 2> m_streams;
    PtzState m_ptz;
    SceneRenderer m_live_scene;  // keeps the still part of the live pictures
    bool m_video_lost = false;
};

}  // namespace qs::server
