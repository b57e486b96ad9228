#pragma once
// Images carried in the executable; drawn by draw_images at build time.
#include <cstddef>

namespace images {

// The built-in window icon: an ICO with one 32 x 32 image of 256 colours.
extern const unsigned char builtin_icon_ico[];
extern const std::size_t builtin_icon_ico_size;

}  // namespace images
