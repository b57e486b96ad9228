/*
 * SystemClock hands out one function-local static MachineClock, which reads
 * std::chrono::steady_clock for SteadyMs and system_clock for WallMs, truncating each to whole
 * milliseconds since that clock's epoch.
 */
#include "timing/clock.h"

#include <chrono>

namespace timing {
namespace {

template <typename C>
int64_t MillisecondsOf() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(C::now().time_since_epoch())
        .count();
}

class MachineClock final : public Clock {
public:
    int64_t SteadyMs() const override { return MillisecondsOf<std::chrono::steady_clock>(); }
    int64_t WallMs() const override { return MillisecondsOf<std::chrono::system_clock>(); }
};

}  // namespace

const Clock& SystemClock() {
    static const MachineClock clock;
    return clock;
}

}  // namespace timing
