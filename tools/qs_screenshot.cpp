// Saves the whole X screen (or one window, given its id) as a PNG file.
//   qs-screenshot OUTPUT.png [WINDOW_ID]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The shift that brings a channel of `mask` down to bit 0, for 8-bit channels.
int ShiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
}

wxImage Capture(Display* display, Window window) {
    XWindowAttributes attributes{};
    // An empty wxImage signals failure, and main reports it through IsOk.
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    // The XImage memory is freed through XDestroyImage on every return path.
    const auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> shot(
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap),
        destroy);
    if (!shot) return {};
    wxImage image(attributes.width, attributes.height);
    const int r = ShiftOf(shot->red_mask), g = ShiftOf(shot->green_mask), b = ShiftOf(shot->blue_mask);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long p = XGetPixel(shot.get(), x, y);
            // With a red mask of 0xff0000, red is (p >> 16) & 0xff; wider channels would keep only
            // their low 8 bits.
            image.SetRGB(x, y, (p >> r) & 0xff, (p >> g) & 0xff, (p >> b) & 0xff);
        }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [WINDOW_ID]\n", argv[0]);
        // The exit status is 2 for a wrong argument count and 1 for any later failure.
        return 2;
    }
    // wxImage needs wxWidgets initialised, though no GUI is opened.
    wxInitializer wx;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "qs-screenshot: no X display\n");
        return 1;
    }
    // Base 0 accepts decimal or 0x-prefixed hex ids; text that is no number gives 0.
    const Window window = argc == 3 ? std::strtoul(argv[2], nullptr, 0) : DefaultRootWindow(display);
    wxImage image = Capture(display, window);
    // The pixels are already copied into the wxImage, so the display can close before saving.
    XCloseDisplay(display);
    wxImage::AddHandler(new wxPNGHandler);
    if (!image.IsOk() || !image.SaveFile(argv[1], wxBITMAP_TYPE_PNG)) {
        std::fprintf(stderr, "qs-screenshot: could not capture or write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
