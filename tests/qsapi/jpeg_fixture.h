#pragma once
// Real JPEG frames for tests, encoded with libjpeg-turbo: a picture of
// solid quadrants so that scaled output can be checked pixel by pixel.
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qstest {

// 0xRRGGBB colours of the top-left, top-right, bottom-left, bottom-right quarters.
struct Quadrants {
    uint32_t tl, tr, bl, br;
};

inline std::vector<uint8_t> EncodeJpeg(int width, int height, Quadrants q, int quality = 95) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            const uint32_t c = bottom ? (right ? q.br : q.bl) : (right ? q.tr : q.tl);
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
        }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, quality,
                0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

inline std::vector<uint8_t> SolidJpeg(int width, int height, uint32_t rgb) {
    return EncodeJpeg(width, height, {rgb, rgb, rgb, rgb});
}

// True when each channel of 0xXXRRGGBB pixel p is within tol of rgb's.
inline bool Near(uint32_t p, uint32_t rgb, int tol = 24) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((p >> shift) & 0xff) - int((rgb >> shift) & 0xff)) > tol) return false;
    return true;
}

}  // namespace qstest
