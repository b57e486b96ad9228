/*
 * Judges screenshots from their pixels alone. ColouredShare counts pixels whose channels spread
 * apart, and MeanDifference averages channel differences between two regions. FourDistinctScenes
 * applies both to the four quadrants of one shot: every quadrant must be mostly coloured, and
 * every pair must differ.
 */
#include "scene_checks.h"

#include <algorithm>
#include <cstdlib>

namespace qstest {

double ColouredShare(const wxImage& image, const wxRect& r) {
    int coloured = 0;
    for (int y = r.y; y < r.GetBottom(); ++y)
        for (int x = r.x; x < r.GetRight(); ++x) {
            const int red = image.GetRed(x, y), green = image.GetGreen(x, y),
                      blue = image.GetBlue(x, y);
            // A pixel counts as coloured when its largest and smallest channels differ by more
            // than 40: (200, 100, 100) spreads 100 and counts, while a grey (128, 128, 140)
            // spreads 12 and does not.
            if (std::max({red, green, blue}) - std::min({red, green, blue}) > 40) ++coloured;
        }
    return double(coloured) / (r.width * r.height);
}

double MeanDifference(const wxImage& image, const wxRect& a, const wxRect& b) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            sum += std::abs(image.GetRed(a.x + x, a.y + y) - image.GetRed(b.x + x, b.y + y)) +
                   std::abs(image.GetGreen(a.x + x, a.y + y) - image.GetGreen(b.x + x, b.y + y)) +
                   std::abs(image.GetBlue(a.x + x, a.y + y) - image.GetBlue(b.x + x, b.y + y));
    // The sum covers all three channels, so dividing by three times the pixel count gives a
    // per-channel mean; b must be as large as a and lie inside the image.
    return sum / (3.0 * a.width * a.height);
}

// Scenes are coloured tiles; a tile still waiting for video is not. Each
// quadrant is looked at inside a margin, away from the tiles' borders.
bool FourDistinctScenes(const wxImage& shot) {
    // A missing video window yields an invalid image, which fails here instead of being read.
    if (!shot.IsOk()) return false;
    const int w = shot.GetWidth() / 2, h = shot.GetHeight() / 2, m = 8;
    // For a 640x480 shot, w=320 and h=240, giving four 304x224 regions at (8,8), (328,8), (8,248)
    // and (328,248).
    const wxRect quadrants[4] = {{m, m, w - 2 * m, h - 2 * m},
                                 {w + m, m, w - 2 * m, h - 2 * m},
                                 {m, h + m, w - 2 * m, h - 2 * m},
                                 {w + m, h + m, w - 2 * m, h - 2 * m}};
    for (const wxRect& q : quadrants)
        if (ColouredShare(shot, q) < 0.3) return false;
    // All six pairs are compared, so any two quadrants showing the same scene fail the check.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            if (MeanDifference(shot, quadrants[a], quadrants[b]) < 10) return false;
    return true;
}

}  // namespace qstest
