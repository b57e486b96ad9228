#pragma once
#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock as an unsigned 32-bit count that wraps
// after about 49.7 days; callers compare two readings modulo 2^32.
uint32_t MillisecondClock();

}  // namespace platform
