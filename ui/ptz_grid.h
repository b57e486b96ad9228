#pragma once
// The 3 x 3 grid of mouse PTZ over the video panel, as plain arithmetic.
#include <optional>

constexpr int kPtzCellCount = 9;
constexpr int kPtzCentreCell = 4;

// The cell (row * 3 + column) under the client point (x, y) of a client area
// of width x height pixels; none for the one or two trailing pixel columns or
// rows left over when a side is not a multiple of 3.
std::optional<int> PtzCellAt(int x, int y, int width, int height);

struct PtzHotspot {
    int x, y;
};

// Where the cursor of a cell points: the side or corner of its 32 x 32 image
// towards which its arrow points, the middle for the centre cell.
PtzHotspot PtzCursorHotspot(int cell);
