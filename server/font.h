#pragma once
// A tiny 5x7 bitmap font for the captions drawn into synthetic pictures.
#include <string>

#include "server/image.h"

namespace qs::server {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // glyph plus one column of space

// Draws text with its top-left corner at (x, y), each font pixel scale x scale.
// Letters show in upper case; characters the font lacks show as '?'.
void DrawText(Image& image, int x, int y, int scale, const std::string& text, Rgb color);

}  // namespace qs::server
