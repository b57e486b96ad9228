/*
 * A packed RGB picture stored row after row from the top, three bytes per pixel, so pixel (x, y)
 * starts at byte (y * width + x) * 3.
 */
#pragma once
// An RGB picture in memory, the synthetic cameras' canvas.
#include <cstdint>
#include <vector>

namespace qs::server {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

struct Image {
    Image(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}

    // Writes outside the picture are dropped, so FillRect and text drawing may run past the edges.
    void Set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    void FillRect(int x, int y, int w, int h, Rgb c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) Set(i, j, c);
    }

    int width;
    int height;
    std::vector<uint8_t> rgb;
};

}  // namespace qs::server
