#pragma once
// Picture scaling on pixman's SIMD paths: bilinear, edges padded so that a
// scaled picture keeps its border colours.
#include "qsapi/core/image.h"

namespace qsapi {

// Draws the whole of `source` into `target` at `where` (clipped to target).
void ScaleInto(const Image& source, Image& target, const Rect& where);

// Fills `where` (clipped to target) with one colour.
void FillRect(Image& target, const Rect& where, uint32_t colour);

// Copies `source` unscaled to (x, y) of target, clipped.
void CopyInto(const Image& source, Image& target, int x, int y);

}  // namespace qsapi
