/*
 * Decodes PNG bytes held in memory into a bitmap, and returns an invalid bitmap when decoding
 * fails.
 */
#include "ui/png_bitmap.h"

#include <wx/image.h>
#include <wx/mstream.h>

wxBitmap GetBitmapFromPngData(const unsigned char* bytes, std::size_t length) {
    wxMemoryInputStream stream(bytes, length);
    const wxImage image(stream, wxBITMAP_TYPE_PNG, -1);
    if (!image.IsOk()) return wxBitmap();
    return wxBitmap(image);
}
