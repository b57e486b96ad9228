#pragma once
// Digital pan, tilt and zoom: a viewport that moves at a fixed speed while an
// axis is moving. Time comes in as an argument (steady milliseconds of the
// server's clock) so tests can drive it.
#include <cstdint>

#include "proto/messages.h"
#include "server/config.h"

namespace qs::server {

constexpr double kPanTiltSpeed = 0.25;  // scene widths per second at zoom 1
constexpr double kZoomSpeed = 1.5;      // zoom steps per second

// Keeps the viewport inside the scene and the zoom within its limits.
Viewport ClampViewport(Viewport v);

class PtzState {
public:
    PtzState(Viewport home, int64_t now_ms);

    // direction -1, 0 (stop) or +1 as on the wire; owner is who moved it, so
    // that its departure stops it.
    void Move(proto::PtzAxis axis, int direction, uint64_t owner, int64_t now_ms);
    void GoTo(const Viewport& view, int64_t now_ms);  // also stops every axis
    void ReleaseOwner(uint64_t owner, int64_t now_ms);
    Viewport ViewAt(int64_t now_ms);
    bool Moving() const;

private:
    void Advance(int64_t now_ms);

    Viewport m_view;
    int m_direction[3] = {0, 0, 0};
    uint64_t m_owner[3] = {0, 0, 0};
    int64_t m_last_ms;
};

}  // namespace qs::server
