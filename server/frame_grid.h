#pragma once
// Frame times sit on a fixed grid, t(k) = k / fps, so that live and
// recorded frames of a moment agree and any period can be searched.
#include <cstdint>

namespace qs::server {

inline int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Milliseconds since 1970 of frame k.
inline int64_t FrameTimeMs(int64_t k, int fps) {
    return FloorDiv(k * 1000, fps);
}

// The first frame strictly after time_ms.
inline int64_t NextFrameIndex(int64_t time_ms, int fps) {
    int64_t k = FloorDiv(time_ms * fps, 1000) + 1;
    while (FrameTimeMs(k, fps) <= time_ms)
        ++k;  // times are rounded down when fps does not divide 1000
    return k;
}

}  // namespace qs::server
