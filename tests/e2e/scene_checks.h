#pragma once
// What the video shows, judged from its pixels: coloured scenes, and how far
// two parts of a picture differ.
#include <wx/image.h>

namespace qstest {

// Share of a region's pixels that are clearly coloured (not grey, black or white).
double ColouredShare(const wxImage& image, const wxRect& region);

// Mean absolute difference per channel between two regions of equal size.
double MeanDifference(const wxImage& image, const wxRect& a, const wxRect& b);

// Whether the four quadrants each show a coloured scene, all different.
bool FourDistinctScenes(const wxImage& shot);

}  // namespace qstest
