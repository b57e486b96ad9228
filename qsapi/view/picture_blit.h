#pragma once
// Puts the composed picture on a window being painted, in the toolkit's own
// terms: the one place of the library that knows how wx draws on this system.
#include <wx/dcclient.h>

#include "qsapi/core/image.h"

namespace qsapi {

// Copies picture to dc at its top-left corner, pixel for pixel.
void BlitPicture(wxPaintDC& dc, const Image& picture);

}  // namespace qsapi
