#pragma once
// The one source of time for the viewer, the library and the server: code asks
// a Clock instead of the system, so that tests can drive time themselves.
#include <chrono>
#include <cstdint>

namespace timing {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds from an arbitrary start: intervals, deadlines, motion.
    virtual int64_t SteadyMs() const = 0;
    // Milliseconds since the Unix epoch: what frames and recordings are stamped with.
    virtual int64_t WallMs() const = 0;
};

// The machine's own clocks; lives as long as the program.
const Clock& SystemClock();

// The real wait for a timer or a condition variable until the clock's
// steady time reaches due_ms; negative, so no wait, once it has.
inline std::chrono::milliseconds LeftUntil(const Clock& clock, int64_t due_ms) {
    return std::chrono::milliseconds(due_ms - clock.SteadyMs());
}

}  // namespace timing
