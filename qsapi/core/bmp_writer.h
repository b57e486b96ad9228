#pragma once
// Writing a picture as a BMP file: 24 bits a pixel, rows bottom-up and
// padded to 4 bytes, the layout every image viewer reads.
#include <string>

#include "qsapi/core/image.h"

namespace qsapi {

// Returns false when the file cannot be written completely; errno then
// tells why (ENODATA for an empty picture).
bool WriteBmp(const std::string& path, const Image& image);

}  // namespace qsapi
