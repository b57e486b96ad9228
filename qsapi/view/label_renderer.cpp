/*
 * Measures the text with a wx font, draws it light on dark with padding into a bitmap, and repacks
 * the bitmap as opaque pixels.
 */
#include "qsapi/view/label_renderer.h"

#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>

namespace qsapi {
namespace {

constexpr int kPadX = 3, kPadY = 1;
constexpr int kPointSize = 7;

}  // namespace

Image RenderLabel(const std::string& text) {
    wxMemoryDC dc;
    // The text extent is measured on a device context with a 1-by-1 bitmap selected.
    wxBitmap probe(1, 1, 24);
    dc.SelectObject(probe);
    dc.SetFont(wxFont(wxFontInfo(kPointSize)));
    const wxString label = wxString::FromUTF8(text);
    const wxSize extent = dc.GetTextExtent(label);
    wxBitmap bitmap(extent.x + 2 * kPadX, extent.y + 2 * kPadY, 24);
    dc.SelectObject(bitmap);
    dc.SetBackground(wxBrush(wxColour(24, 24, 24)));
    dc.Clear();
    dc.SetTextForeground(wxColour(210, 210, 210));
    dc.DrawText(label, kPadX, kPadY);
    dc.SelectObject(wxNullBitmap);

    const wxImage image = bitmap.ConvertToImage();
    Image out(image.GetWidth(), image.GetHeight());
    const unsigned char* rgb = image.GetData();
    for (size_t i = 0; i < out.pixels.size(); ++i, rgb += 3)
        out.pixels[i] = 0xff000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    return out;
}

}  // namespace qsapi
