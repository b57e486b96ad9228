#pragma once
#include <wx/bitmap.h>

#include <cstddef>

// A bitmap of the display's depth decoded from PNG bytes; invalid when they
// do not decode.
wxBitmap GetBitmapFromPngData(const unsigned char* bytes, std::size_t length);
