#pragma once
// A picture in memory as 32-bit pixels, 0xXXRRGGBB in native order: the
// layout that libjpeg-turbo writes as BGRX and pixman reads as x8r8g8b8.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qsapi {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // width * height, rows top to bottom

    Image() = default;
    Image(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t& At(int x, int y) { return pixels[size_t(y) * width + x]; }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
    bool Empty() const { return width <= 0 || height <= 0; }
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

}  // namespace qsapi
