/*
 * Checks PtzCellAt, which maps a point to one of nine cells of a 3 x 3 grid numbered row by row.
 * Each cell is a third of the area's width and height, rounded down, so leftover pixels and
 * negative points fall in no cell. Also checks PtzCursorHotspot, whose x and y are 0, 15 or 30
 * according to the cell's column and row.
 */
#include "ui/ptz_grid.h"

#include <gtest/gtest.h>

namespace {

TEST(PtzGrid, PointsFallInTheirCellsAndTheRemainderInNone) {
    // 448 x 338 gives cells of 149 x 112: column 447 and rows 336, 337 are left over.
    struct Case {
        int x, y;
        std::optional<int> cell;
    } cases[] = {
        {0, 0, 0},
        {148, 111, 0},
        {149, 0, 1},
        {297, 111, 1},
        {298, 0, 2},
        {446, 111, 2},
        {0, 112, 3},
        {0, 223, 3},
        {149, 112, 4},
        {297, 223, 4},
        {446, 224, 8},
        {0, 335, 6},
        {149, 335, 7},
        {446, 335, 8},
        {447, 0, std::nullopt},
        {447, 335, std::nullopt},
        {0, 336, std::nullopt},
        {200, 337, std::nullopt},
        {-1, 10, std::nullopt},
        {10, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(PtzCellAt(c.x, c.y, 448, 338), c.cell);
    }
}

TEST(PtzGrid, AnAreaTooSmallForCellsHasNone) {
    EXPECT_EQ(PtzCellAt(0, 0, 2, 100), std::nullopt);
    EXPECT_EQ(PtzCellAt(0, 0, 100, 2), std::nullopt);
    // Cells are 1 x 1 here, so (2, 2) is column 2 of row 2: 2 * 3 + 2 = 8.
    EXPECT_EQ(PtzCellAt(2, 2, 3, 3), 8);
}

TEST(PtzGrid, HotspotsLieAtTheSideOrCornerOfTheCell) {
    const PtzHotspot expected[kPtzCellCount] = {{0, 0},   {15, 0}, {30, 0},  {0, 15}, {15, 15},
                                                {30, 15}, {0, 30}, {15, 30}, {30, 30}};
    for (int cell = 0; cell < kPtzCellCount; ++cell) {
        SCOPED_TRACE(cell);
        EXPECT_EQ(PtzCursorHotspot(cell).x, expected[cell].x);
        EXPECT_EQ(PtzCursorHotspot(cell).y, expected[cell].y);
    }
}

}  // namespace
