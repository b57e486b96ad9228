#pragma once
// Draws a tile's label text with wx's fonts into a small picture.
#include <string>

#include "qsapi/core/image.h"

namespace qsapi {

Image RenderLabel(const std::string& text);

}  // namespace qsapi
