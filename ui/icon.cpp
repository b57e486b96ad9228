/*
 * Decodes in-memory ICO bytes with wxImage and copies the result into an icon; failed decoding
 * leaves it invalid.
 */
#include "ui/icon.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/mstream.h>

wxIcon GetIconFromIcoData(const unsigned char* bytes, std::size_t length) {
    wxMemoryInputStream stream(bytes, length);
    wxImage image(stream, wxBITMAP_TYPE_ICO, -1);
    wxIcon icon;
    if (image.IsOk()) icon.CopyFromBitmap(wxBitmap(image));
    return icon;
}
