// Playback tool images: dark blue media symbols on a transparent ground, with
// edges smoothed by measuring each pixel's coverage on a 4 x 4 sub-grid.
#include "pictures.h"
#include "shapes.h"

namespace {

using shapes::Box;
using shapes::Figure;
using shapes::Triangle;

constexpr int kSize = 24;
// Samples per pixel side, so 16 per pixel, at offsets 0.125, 0.375, 0.625 and 0.875.
constexpr int kSubsamples = 4;
constexpr unsigned char kInk[] = {36, 64, 120};

wxImage Render(const Figure& figure) {
    wxImage image(kSize, kSize);
    // Every pixel carries the ink colour; only alpha shapes the symbol.
    image.SetRGB(wxRect(0, 0, kSize, kSize), kInk[0], kInk[1], kInk[2]);
    // Gives the image an alpha channel for the loop below to set in full.
    image.InitAlpha();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Counts the samples whose point falls inside the figure.
            int covered = 0;
            for (int sy = 0; sy < kSubsamples; ++sy)
                for (int sx = 0; sx < kSubsamples; ++sx)
                    covered += shapes::Contains(
                        figure, {x + (sx + 0.5) / kSubsamples, y + (sy + 0.5) / kSubsamples});
            // Alpha is the covered share of 16 samples, truncated: 16 gives 255, 8 gives 127, 1
            // gives 15.
            image.SetAlpha(x, y,
                           static_cast<unsigned char>(255 * covered / (kSubsamples * kSubsamples)));
        }
    return image;
}

}  // namespace

std::vector<NamedPicture> DrawToolImages() {
    // Named so that each Triangle call shows which way it points.
    constexpr bool kLeft = true, kRight = false;
    // Each file name is the one images.h embeds; the list order is the tool order of kToolImages.
    return {
        {"tool_rewind.png",
         Render({Triangle(2, 5, 12, 19, kLeft), Triangle(11, 5, 21, 19, kLeft)})},
        {"tool_reverse.png", Render({Triangle(6, 4, 18, 20, kLeft)})},
        {"tool_pause.png", Render({Box(6, 5, 10, 19), Box(14, 5, 18, 19)})},
        {"tool_play.png", Render({Triangle(6, 4, 18, 20, kRight)})},
        {"tool_fast_forward.png",
         Render({Triangle(3, 5, 13, 19, kRight), Triangle(12, 5, 22, 19, kRight)})},
        {"tool_begin.png", Render({Box(4, 5, 7, 19), Triangle(7, 5, 19, 19, kLeft)})},
        {"tool_frame_down.png", Render({Triangle(5, 7, 14, 17, kLeft), Box(16, 7, 19, 17)})},
        {"tool_frame_up.png", Render({Box(5, 7, 8, 17), Triangle(10, 7, 19, 17, kRight)})},
        {"tool_end.png", Render({Triangle(5, 5, 17, 19, kRight), Box(17, 5, 20, 19)})},
    };
}
