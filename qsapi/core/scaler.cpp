/*
 * Wraps Image pixel buffers as pixman images without copying, then uses pixman's compositing and
 * fill to scale, copy or fill rectangles of 32-bit pixels. Each call makes its own wrappers, which
 * are released when it returns, so no pixman state lasts beyond a call.
 */
#include "qsapi/core/scaler.h"

#include <pixman.h>

#include <algorithm>
#include <memory>

namespace qsapi {
namespace {

// Lets unique_ptr drop the pixman reference on every return path.
struct PixmanImageFree {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageFree>;

// Wraps our pixels without copying; const only for sources, which pixman does not write.
PixmanImage Wrap(const Image& image) {
    // Rows are packed uint32_t, so the stride in bytes is width * 4; the x8 format ignores each
    // pixel's top byte.
    return PixmanImage(pixman_image_create_bits(PIXMAN_x8r8g8b8, image.width, image.height,
                                                const_cast<uint32_t*>(image.pixels.data()),
                                                image.width * 4));
}

}  // namespace

void ScaleInto(const Image& source, Image& target, const Rect& where) {
    if (source.Empty() || target.Empty() || where.width <= 0 || where.height <= 0) return;
    PixmanImage src = Wrap(source);
    PixmanImage dst = Wrap(target);
    if (!src || !dst) return;
    // The transform maps target coordinates to source coordinates, so the factor is source over
    // target: a 1920-wide picture drawn 480 wide gives 4.0. A same-size draw skips the transform
    // and filter and is a plain copy.
    if (source.width != where.width || source.height != where.height) {
        pixman_transform_t transform;
        pixman_transform_init_scale(&transform,
                                    pixman_double_to_fixed(double(source.width) / where.width),
                                    pixman_double_to_fixed(double(source.height) / where.height));
        pixman_image_set_transform(src.get(), &transform);
        pixman_image_set_filter(src.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // Padding repeats edge pixels for bilinear samples that fall just outside the source.
        pixman_image_set_repeat(src.get(), PIXMAN_REPEAT_PAD);
    }
    // PIXMAN_OP_SRC replaces the target's pixels rather than blending with them.
    pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, dst.get(), 0, 0, 0, 0, where.x,
                             where.y, where.width, where.height);
}

void FillRect(Image& target, const Rect& where, uint32_t colour) {
    // pixman_fill does not clip.
    const int x0 = std::max(where.x, 0), y0 = std::max(where.y, 0);
    // Clipping by hand: x = -5 and width 20 on a 10-wide target give x0 = 0 and x1 = 10.
    const int x1 = std::min(where.x + where.width, target.width);
    const int y1 = std::min(where.y + where.height, target.height);
    if (x1 <= x0 || y1 <= y0) return;
    // The stride passed here is in 32-bit units, hence target.width.
    pixman_fill(target.pixels.data(), target.width, 32, x0, y0, x1 - x0, y1 - y0, colour);
}

void CopyInto(const Image& source, Image& target, int x, int y) {
    if (source.Empty() || target.Empty()) return;
    PixmanImage src = Wrap(source);
    PixmanImage dst = Wrap(target);
    if (!src || !dst) return;
    // The whole source size is passed; pixman clips whatever falls outside target.
    pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, dst.get(), 0, 0, 0, 0, x, y,
                             source.width, source.height);
}

}  // namespace qsapi
