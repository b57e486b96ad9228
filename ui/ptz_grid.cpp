/*
 * Maps client points onto the 3 x 3 PTZ grid, and places each cell's cursor hotspot.
 */
#include "ui/ptz_grid.h"

std::optional<int> PtzCellAt(int x, int y, int width, int height) {
    const int cellWidth = width / 3;
    const int cellHeight = height / 3;
    if (cellWidth <= 0 || cellHeight <= 0 || x < 0 || y < 0) return std::nullopt;
    const int column = x / cellWidth;
    const int row = y / cellHeight;
    // For example, a width of 100 gives cells 33 wide, so x = 99 falls in column 3 and gets no
    // cell.
    if (column > 2 || row > 2) return std::nullopt;
    return row * 3 + column;
}

PtzHotspot PtzCursorHotspot(int cell) {
    return {(cell % 3) * 15, (cell / 3) * 15};
}
