#include <cairo.h>
#include <wx/graphics.h>

#include "qsapi/view/picture_blit.h"

namespace qsapi {

void BlitPicture(wxPaintDC& dc, const Image& picture) {
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    if (picture.Empty() || !gc) return;
    // wx on GTK 3 draws with cairo, and the picture's pixels are cairo's
    // RGB24 layout: blit them as they are, without a copy into a bitmap.
    auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(picture.pixels.data())),
        CAIRO_FORMAT_RGB24, picture.width, picture.height, picture.width * 4);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

}  // namespace qsapi
