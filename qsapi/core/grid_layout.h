#pragma once
// Where each camera's tile and picture go in the video window: an n x n grid
// with n the smallest that holds every camera, pictures fitted with their
// aspect kept and centred in their tile.
#include "qsapi/core/image.h"

namespace qsapi {

// Columns (= rows) of the grid for count tiles: 1, 2, 3 ... ; 0 for none.
int GridSide(int count);

// The tile of camera `index` among `count` in a window of width x height.
// Tiles share the window's pixels exactly: the last column and row take the
// rounding remainder.
Rect TileRect(int index, int count, int width, int height);

// The largest rectangle of the source's aspect inside `tile`, centred.
Rect FitRect(int sourceWidth, int sourceHeight, const Rect& tile);

}  // namespace qsapi
