#pragma once
// One synthetic camera at run time: its configuration, its PTZ viewport and
// whether its video is lost.
#include <chrono>
#include <memory>

#include "proto/bytes.h"
#include "proto/messages.h"
#include "server/config.h"
#include "server/jpeg_encoder.h"
#include "server/ptz.h"

namespace qs::server {

class Camera {
public:
    Camera(CameraConfig config, PtzState::Clock::time_point now);

    const CameraConfig& Config() const { return m_config; }
    int32_t Id() const { return m_config.id; }
    proto::CameraInfo Info() const;
    const PresetConfig* FindPreset(int32_t id) const;

    bool VideoLost() const { return m_video_lost; }
    void SetVideoLost(bool lost) { m_video_lost = lost; }
    PtzState& Ptz() { return m_ptz; }

    // A framed Frame message of time_ms: live frames through the current
    // viewport, recorded ones through the home viewport, so that recordings
    // are the same whenever they are searched.
    proto::Bytes EncodeLiveFrame(int64_t time_ms, PtzState::Clock::time_point now,
                                 JpegEncoder& encoder);
    proto::Bytes EncodeSearchFrame(int64_t time_ms, uint32_t index, JpegEncoder& encoder) const;

private:
    CameraConfig m_config;
    PtzState m_ptz;
    bool m_video_lost = false;
};

}  // namespace qs::server
