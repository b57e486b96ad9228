#include "qsapi/core/grid_layout.h"

#include <algorithm>

namespace qsapi {

int GridSide(int count) {
    int side = 0;
    while (side * side < count) ++side;
    return side;
}

Rect TileRect(int index, int count, int width, int height) {
    const int side = GridSide(count);
    if (side == 0 || index < 0 || index >= count) return {};
    const int col = index % side, row = index / side;
    const int x0 = col * width / side, x1 = (col + 1) * width / side;
    const int y0 = row * height / side, y1 = (row + 1) * height / side;
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect FitRect(int sourceWidth, int sourceHeight, const Rect& tile) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || tile.width <= 0 || tile.height <= 0) return {};
    // Compare tile.w / tile.h with src.w / src.h in integers to avoid rounding drift.
    int w, h;
    if (int64_t(tile.width) * sourceHeight <= int64_t(tile.height) * sourceWidth) {
        w = tile.width;
        h = int(int64_t(tile.width) * sourceHeight / sourceWidth);
    } else {
        h = tile.height;
        w = int(int64_t(tile.height) * sourceWidth / sourceHeight);
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    return {tile.x + (tile.width - w) / 2, tile.y + (tile.height - h) / 2, w, h};
}

}  // namespace qsapi
