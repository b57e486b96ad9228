// Mouse PTZ cursors: for each outer cell of the 3 x 3 grid a broad grey arrow
// from the middle towards that cell's side or corner, for the centre a black
// four-headed cross. Hard edges only: every pixel is a figure colour or the
// transparent magenta.
#include <cmath>

#include "pictures.h"
#include "shapes.h"

namespace {

using shapes::Figure;
using shapes::Point;

constexpr int kSize = 32;
// Pixel 15's centre, so that the tips land on the hotspots 0, 15 and 30.
constexpr Point kMiddle = {15.5, 15.5};
constexpr double kReach = 14.5;

struct Colour {
    unsigned char r, g, b;
};
constexpr Colour kTransparent = {255, 0, 255};

bool TouchesFigure(const Figure& figure, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (shapes::Contains(figure, {x + dx + 0.5, y + dy + 0.5})) return true;
    return false;
}

wxImage Render(const Figure& figure, Colour face, Colour outline) {
    wxImage image(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            Colour c = kTransparent;
            if (shapes::Contains(figure, {x + 0.5, y + 0.5}))
                c = face;
            else if (TouchesFigure(figure, x, y))
                c = outline;
            image.SetRGB(x, y, c.r, c.g, c.b);
        }
    return image;
}

Figure DirectionArrow(int dx, int dy) {
    const double norm = std::hypot(dx, dy);
    return shapes::Arrow(kMiddle, {dx / norm, dy / norm}, kReach * norm, 8, 7, 3);
}

Figure FourHeadedCross() {
    Figure cross;
    for (const Point dir : {Point{1, 0}, Point{-1, 0}, Point{0, 1}, Point{0, -1}}) {
        const Figure arm = shapes::Arrow(kMiddle, dir, kReach - 1, 5, 4.5, 1.5);
        cross.insert(cross.end(), arm.begin(), arm.end());
    }
    return cross;
}

}  // namespace

std::vector<NamedPicture> DrawPtzCursors() {
    std::vector<NamedPicture> cursors;
    for (int cell = 0; cell < 9; ++cell) {
        const int dx = cell % 3 - 1, dy = cell / 3 - 1;
        const std::string name = "ptz_cursor_" + std::to_string(cell) + ".png";
        if (dx == 0 && dy == 0)
            cursors.push_back({name, Render(FourHeadedCross(), {0, 0, 0}, {255, 255, 255})});
        else
            cursors.push_back(
                {name, Render(DirectionArrow(dx, dy), {192, 192, 192}, {128, 128, 128})});
    }
    return cursors;
}
