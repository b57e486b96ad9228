#pragma once
// What a window shows on the X screen, read back through its client DC, and
// how much of a region of it is black.
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/window.h>

namespace qstest {

inline wxImage Screenshot(wxWindow* window) {
    const wxSize size = window->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC memory(bitmap);
    wxClientDC screen(window);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

// Share of the region's pixels that are black: bars and empty tiles, not a scene.
inline double BlackShare(const wxImage& image, const wxRect& region) {
    int black = 0;
    for (int y = region.y; y < region.y + region.height; ++y)
        for (int x = region.x; x < region.x + region.width; ++x)
            black +=
                image.GetRed(x, y) <= 16 && image.GetGreen(x, y) <= 16 && image.GetBlue(x, y) <= 16;
    return double(black) / (double(region.width) * region.height);
}

}  // namespace qstest
