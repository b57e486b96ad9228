#pragma once
// Plane figures for the generated pictures: unions of convex polygons in pixel
// coordinates (a pixel's centre is at x + 0.5, y + 0.5).
#include <vector>

namespace shapes {

struct Point {
    double x, y;
};

using Polygon = std::vector<Point>;  // convex, either winding
using Figure = std::vector<Polygon>;

bool Contains(const Polygon& polygon, Point p);
bool Contains(const Figure& figure, Point p);

// A broad arrow from `origin` along the unit vector `dir`: a shaft of half
// width `shaftHalf`, then a head of length `headLength` and half width
// `headHalf` whose tip lies `length` from the origin.
Figure Arrow(Point origin, Point dir, double length, double headLength, double headHalf,
             double shaftHalf);

// A right-pointing triangle, or a left-pointing one when `left` is set, inside
// the box (x0, y0)-(x1, y1).
Polygon Triangle(double x0, double y0, double x1, double y1, bool left);

Polygon Box(double x0, double y0, double x1, double y1);

}  // namespace shapes
