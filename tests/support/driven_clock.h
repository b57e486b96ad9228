#pragma once
// A clock that moves only when the test says; safe to read from other threads.
#include <atomic>
#include <cstdint>

#include "timing/clock.h"

namespace qstest {

class DrivenClock final : public timing::Clock {
public:
    explicit DrivenClock(int64_t steadyMs = 1000, int64_t wallMs = 1'700'000'000'000)
        : m_steady(steadyMs), m_wall(wallMs) {}

    int64_t SteadyMs() const override { return m_steady; }
    int64_t WallMs() const override { return m_wall; }

    // Both clocks move on together, as real time does.
    void Advance(int64_t ms) {
        m_steady += ms;
        m_wall += ms;
    }

private:
    std::atomic<int64_t> m_steady;
    std::atomic<int64_t> m_wall;
};

}  // namespace qstest
