/*
 * Tests points against convex polygons and unions of them, and builds the arrows, triangles and
 * boxes that the picture generators draw.
 */
#include "shapes.h"

#include <cstddef>

namespace shapes {

// A point is inside when no two edges see it on opposite sides; points on an edge count as inside,
// and an empty polygon contains every point.
bool Contains(const Polygon& polygon, Point p) {
    bool anyPositive = false, anyNegative = false;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point a = polygon[i];
        const Point b = polygon[(i + 1) % polygon.size()];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        anyPositive |= cross > 0;
        anyNegative |= cross < 0;
    }
    return !(anyPositive && anyNegative);
}

bool Contains(const Figure& figure, Point p) {
    for (const Polygon& polygon : figure)
        if (Contains(polygon, p)) return true;
    return false;
}

Figure Arrow(Point origin, Point dir, double length, double headLength, double headHalf,
             double shaftHalf) {
    // (u, v) in the arrow's own frame: u along dir, v across it.
    const auto at = [&](double u, double v) {
        // dir (0, 1) maps at(3, 1) to origin + (-1, 3).
        return Point{origin.x + u * dir.x - v * dir.y, origin.y + u * dir.y + v * dir.x};
    };
    const double neck = length - headLength;
    return {{at(0, -shaftHalf), at(neck, -shaftHalf), at(neck, shaftHalf), at(0, shaftHalf)},
            {at(neck, -headHalf), at(length, 0), at(neck, headHalf)}};
}

Polygon Triangle(double x0, double y0, double x1, double y1, bool left) {
    const double midY = (y0 + y1) / 2;
    // The apex sits at mid height on the pointing side: Triangle(6, 4, 18, 20, false) gives (6,
    // 4), (18, 12), (6, 20).
    if (left) return {{x1, y0}, {x0, midY}, {x1, y1}};
    return {{x0, y0}, {x1, midY}, {x0, y1}};
}

Polygon Box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

}  // namespace shapes
