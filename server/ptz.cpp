/*
 * Moves a digital viewport over time. Every public call first brings the view up to the given time
 * through Advance, then changes which axes move and who moved them. ClampViewport keeps each
 * resulting view inside the scene.
 */
#include "server/ptz.h"

#include <algorithm>

namespace qs::server {

Viewport ClampViewport(Viewport v) {
    v.zoom = std::clamp(v.zoom, kMinZoom, kMaxZoom);
    // At zoom z the view spans 1/z of the scene, so its centre stays half that from each edge: at
    // zoom 2, pan and tilt stay within [0.25, 0.75].
    const double half = 0.5 / v.zoom;
    v.pan = std::clamp(v.pan, half, 1.0 - half);
    v.tilt = std::clamp(v.tilt, half, 1.0 - half);
    return v;
}

PtzState::PtzState(Viewport home, int64_t now_ms)
    : m_view(ClampViewport(home)), m_last_ms(now_ms) {}

void PtzState::Advance(int64_t now_ms) {
    // A time at or before the last one changes nothing, so repeated or out-of-order times never
    // move the view back.
    if (now_ms <= m_last_ms) return;
    const double seconds = static_cast<double>(now_ms - m_last_ms) / 1000.0;
    m_last_ms = now_ms;
    m_view.zoom += m_direction[2] * kZoomSpeed * seconds;
    // Dividing by the already updated zoom keeps the speed a fixed share of the visible width: at
    // zoom 2 the view crosses the scene half as fast.
    m_view.pan += m_direction[0] * kPanTiltSpeed * seconds / m_view.zoom;
    // Tilt +1 looks up, while the viewport's tilt counts down the scene.
    m_view.tilt -= m_direction[1] * kPanTiltSpeed * seconds / m_view.zoom;
    m_view = ClampViewport(m_view);
}

void PtzState::Move(proto::PtzAxis axis, int direction, uint64_t owner, int64_t now_ms) {
    Advance(now_ms);
    const auto i = static_cast<size_t>(axis);
    m_direction[i] = direction;
    // A stop clears the owner, so that session's later ReleaseOwner leaves the axis alone.
    m_owner[i] = direction != 0 ? owner : 0;
}

void PtzState::GoTo(const Viewport& view, int64_t now_ms) {
    Advance(now_ms);
    m_view = ClampViewport(view);
    for (size_t i = 0; i < 3; ++i) {
        m_direction[i] = 0;
        m_owner[i] = 0;
    }
}

void PtzState::ReleaseOwner(uint64_t owner, int64_t now_ms) {
    Advance(now_ms);
    for (size_t i = 0; i < 3; ++i) {
        if (m_owner[i] == owner) {
            m_direction[i] = 0;
            m_owner[i] = 0;
        }
    }
}

Viewport PtzState::ViewAt(int64_t now_ms) {
    Advance(now_ms);
    return m_view;
}

bool PtzState::Moving() const {
    return m_direction[0] != 0 || m_direction[1] != 0 || m_direction[2] != 0;
}

}  // namespace qs::server
