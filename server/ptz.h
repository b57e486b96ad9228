#pragma once
// Digital pan, tilt and zoom: a viewport that moves at a fixed speed while an
// axis is moving. Time comes in as an argument so tests can drive it.
#include <chrono>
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
    using Clock = std::chrono::steady_clock;
    PtzState(Viewport home, Clock::time_point now);

    // direction -1, 0 (stop) or +1 as on the wire; owner is who moved it, so
    // that its departure stops it.
    void Move(proto::PtzAxis axis, int direction, uint64_t owner, Clock::time_point now);
    void GoTo(const Viewport& view, Clock::time_point now);  // also stops every axis
    void ReleaseOwner(uint64_t owner, Clock::time_point now);
    Viewport ViewAt(Clock::time_point now);
    bool Moving() const;

private:
    void Advance(Clock::time_point now);

    Viewport m_view;
    int m_direction[3] = {0, 0, 0};
    uint64_t m_owner[3] = {0, 0, 0};
    Clock::time_point m_last;
};

}  // namespace qs::server
