#include "qsapi/core/grid_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace qsapi {
namespace {

// How much a picture is enlarged to fit a tile of the grid, as an exact
// fraction (times the picture's width and height), so that equal sizes tie.
struct Scale {
    int64_t num, den;
    bool operator<(const Scale& o) const { return num * o.den < o.num * den; }
};

Scale FitScale(const Grid& grid, int width, int height, int pictureWidth, int pictureHeight) {
    const Scale across{int64_t(width) * pictureHeight, grid.columns};
    const Scale down{int64_t(height) * pictureWidth, grid.rows};
    return down < across ? down : across;
}

}  // namespace

Grid ChooseGrid(int count, int width, int height, int pictureWidth, int pictureHeight) {
    Grid best;
    // Compared in order, larger wins: the pictures' size, fewer empty tiles,
    // a squarer grid, a wider one.
    std::tuple<Scale, int, int, int> bestRank;
    // Fewer rows than count / columns rounded up leave cameras out; more only shrink the tiles.
    for (int columns = 1; columns <= count; ++columns) {
        const Grid grid{columns, (count + columns - 1) / columns};
        const auto rank = std::make_tuple(
            FitScale(grid, width, height, pictureWidth, pictureHeight),
            count - grid.columns * grid.rows, -std::abs(grid.columns - grid.rows), grid.columns);
        if (best.columns == 0 || bestRank < rank) {
            best = grid;
            bestRank = rank;
        }
    }
    return best;
}

Rect TileRect(int index, const Grid& grid, int width, int height) {
    if (index < 0 || index >= grid.columns * grid.rows) return {};
    const int col = index % grid.columns, row = index / grid.columns;
    const int x0 = col * width / grid.columns, x1 = (col + 1) * width / grid.columns;
    const int y0 = row * height / grid.rows, y1 = (row + 1) * height / grid.rows;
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
