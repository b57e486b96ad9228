#pragma once
// Decoding JPEG frames in tests, and comparing pictures.
#include <turbojpeg.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "proto/bytes.h"

namespace qs::test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

inline std::optional<Picture> DecodeJpeg(const proto::Bytes& jpeg) {
    tjhandle h = tjInitDecompress();
    Picture p;
    int subsampling = 0, colorspace = 0;
    bool ok = tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &p.width, &p.height, &subsampling,
                                  &colorspace) == 0;
    if (ok) {
        p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
        ok = tjDecompress2(h, jpeg.data(), jpeg.size(), p.rgb.data(), p.width, 0, p.height,
                           TJPF_RGB, 0) == 0;
    }
    tjDestroy(h);
    if (!ok) return std::nullopt;
    return p;
}

// The share of pixels in rows [top, height - bottom) (which leaves out the
// captions) whose colour differs clearly between the two pictures.
inline double ChangedShare(const Picture& a, const Picture& b, int top, int bottom) {
    if (a.width != b.width || a.height != b.height) return 1;
    size_t changed = 0, n = 0;
    for (int y = top; y < a.height - bottom; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
            const int d = std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                          std::abs(a.rgb[i + 2] - b.rgb[i + 2]);
            changed += d > 48;
            ++n;
        }
    }
    return n ? static_cast<double>(changed) / n : 0;
}

}  // namespace qs::test
