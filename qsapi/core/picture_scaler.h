#pragma once
// Draws decoded video pictures (YUV) as 32-bit pixels into part of an
// Image. Scaling takes two swscale passes: the planes are scaled in YUV,
// then converted at the shown size on swscale's SIMD conversion path. One
// pass that scales and writes RGB costs about twice as much (measured at
// 1920x1080 to 960x540: 1.7 ms against 0.8 ms).
#include <memory>

#include "qsapi/core/image.h"

struct AVFrame;
struct SwsContext;

namespace qsapi {

// A decoded picture, shared: a tile keeps it until drawn while its
// decoder goes on.
using VideoPicture = std::shared_ptr<const AVFrame>;

class PictureScaler {
public:
    PictureScaler();
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // Draws the whole picture into `where`, which must lie inside target;
    // false when it does not or the picture cannot be converted.
    bool Draw(const AVFrame& picture, Image& target, const Rect& where);

private:
    struct Setup {
        int fromWidth = 0, fromHeight = 0, fromFormat = -1, toWidth = 0, toHeight = 0;
        int colorspace = 0;
        bool fullRange = false;
        bool operator==(const Setup& o) const;
    };
    bool Prepare(const Setup& setup);
    bool Fail();
    void Free();
    // The planes (at the shown size) as 32-bit pixels into rows stridePixels apart.
    void Convert(const AVFrame& converted, uint32_t* into, int stridePixels);

    Setup m_setup;
    SwsContext* m_resize = nullptr;   // none when the picture is drawn at its own size
    SwsContext* m_convert = nullptr;  // YUV to 32-bit pixels at the shown size
    AVFrame* m_resized = nullptr;     // the planes scaled to the shown size
    Image m_padded;                   // a tile's pixels when its width would spill
};

// The picture drawn into a new image of width x height; false when it cannot be.
bool ScalePicture(PictureScaler& scaler, const AVFrame& picture, int width, int height, Image& out);

}  // namespace qsapi
