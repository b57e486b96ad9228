#pragma once
// Where each camera's tile and picture go in the video window: the grid of
// columns x rows that shows the pictures largest, pictures fitted with their
// aspect kept and centred in their tile.
#include "qsapi/core/image.h"

namespace qsapi {

struct Grid {
    int columns = 0;
    int rows = 0;
    bool operator==(const Grid& o) const { return columns == o.columns && rows == o.rows; }
};

// The grid for `count` tiles in a width x height window whose pictures are
// pictureWidth x pictureHeight (their aspect is what counts): the one whose
// fitted picture is largest; on a tie the one with fewer empty tiles, then
// the squarer, then the wider. {0, 0} for no tiles.
Grid ChooseGrid(int count, int width, int height, int pictureWidth, int pictureHeight);

// Tile `index` of the grid, row by row, in a window of width x height.
// Tiles share the window's pixels exactly: the last column and row take the
// rounding remainder.
Rect TileRect(int index, const Grid& grid, int width, int height);

// The largest rectangle of the source's aspect inside `tile`, centred.
Rect FitRect(int sourceWidth, int sourceHeight, const Rect& tile);

}  // namespace qsapi
