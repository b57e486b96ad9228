// Draws the viewer's pictures into the folder given as the only argument: the
// window icons (32 x 32 images of 256 colours: a camera on a rounded tile),
// and the PNG tool images and PTZ cursors of pictures.h.
#include <wx/image.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pictures.h"
#include "proto/bytes.h"

namespace {

constexpr int kSize = 32;

struct Rgb {
    uint8_t r, g, b;
};

// Palette indexes; index 0 is the transparent background.
enum : uint8_t { kClear, kTile, kTileEdge, kBody, kLens, kGlint };

// A 32 x 32 grid of palette indexes that starts all clear; later drawing calls overwrite earlier
// ones.
class IconCanvas {
public:
    // Row-major indexing with no bounds check: shapes must stay within 0..31.
    uint8_t& At(int x, int y) { return m_pixels[y * kSize + x]; }

    void Tile() {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Rounded corners: leave out what lies beyond a radius of 5.
                const int cx = x < 5 ? 5 - x : (x > 26 ? x - 26 : 0);
                const int cy = y < 5 ? 5 - y : (y > 26 ? y - 26 : 0);
                const int d = cx * cx + cy * cy;
                // A d over 25 stays clear, cutting the corners; 13 to 25, or the outer border,
                // gives the edge colour. (1, 1) gives d = 32 and stays clear, while (2, 2) gives
                // 18 and is edge.
                if (d <= 25) At(x, y) = d >= 13 || x == 0 || y == 0 || x == 31 || y == 31 ? kTileEdge : kTile;
            }
    }

    void Rect(int x0, int y0, int x1, int y1, uint8_t colour) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) At(x, y) = colour;
    }

    // The edge is included, so radius 1 fills a plus of five pixels.
    void Disc(int cx, int cy, int radius, uint8_t colour) {
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) At(x, y) = colour;
    }

    const std::vector<uint8_t>& Pixels() const { return m_pixels; }

private:
    std::vector<uint8_t> m_pixels = std::vector<uint8_t>(kSize * kSize, kClear);
};

// ICO file: directory, BITMAPINFOHEADER, 256-entry palette, bottom-up 8-bit
// pixels, then the 1-bit transparency mask.
std::vector<uint8_t> EncodeIco(const IconCanvas& canvas, const std::vector<Rgb>& palette) {
    // Header, a palette of 256 four-byte entries, one byte per pixel and 32 mask rows of 4 bytes:
    // 2216 bytes in all.
    constexpr uint32_t kHeader = 40, kPalette = 256 * 4, kXor = kSize * kSize,
                       kAnd = kSize * 4;
    std::vector<uint8_t> out;
    qs::proto::ByteWriter w(out);
    // Icon directory: reserved 0, type 1 for an icon, one image.
    w.U16(0), w.U16(1), w.U16(1);
    // Entry: one-byte width and height, a colour count of 0 (256 or more), then a reserved byte.
    out.insert(out.end(), {kSize, kSize, 0, 0});
    w.U16(1), w.U16(8);
    // Size, then offset 22: the 6-byte directory plus the 16-byte entry.
    w.U32(kHeader + kPalette + kXor + kAnd), w.U32(22);

    // Height is doubled because ICO headers count pixel rows and mask rows together.
    w.U32(kHeader), w.U32(kSize), w.U32(kSize * 2);
    w.U16(1), w.U16(8);
    // Uncompressed, 1152 data bytes (1024 pixels plus 128 mask bytes), 256 colours used.
    w.U32(0), w.U32(kXor + kAnd), w.U32(0), w.U32(0), w.U32(256), w.U32(0);
    for (int i = 0; i < 256; ++i) {
        // Missing entries are black; each goes out as blue, green, red, zero.
        const Rgb c = i < static_cast<int>(palette.size()) ? palette[i] : Rgb{0, 0, 0};
        out.insert(out.end(), {c.b, c.g, c.r, 0});
    }
    const auto& pixels = canvas.Pixels();
    // Pixel rows go out bottom-up, as in bitmaps.
    for (int y = kSize - 1; y >= 0; --y)
        out.insert(out.end(), pixels.begin() + y * kSize, pixels.begin() + (y + 1) * kSize);
    for (int y = kSize - 1; y >= 0; --y)
        for (int byte = 0; byte < 4; ++byte) {
            uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (pixels[y * kSize + byte * 8 + bit] == kClear) bits |= 0x80 >> bit;
            out.push_back(bits);
        }
    return out;
}

// tile and edge fill palette entries 1 and 2; the other colours are fixed.
std::vector<uint8_t> DrawCameraIcon(Rgb tile, Rgb edge) {
    IconCanvas canvas;
    canvas.Tile();
    canvas.Rect(6, 11, 21, 22, kBody);      // camera body
    canvas.Rect(22, 13, 26, 20, kBody);     // lens hood
    canvas.Disc(13, 16, 4, kLens);
    canvas.Disc(12, 15, 1, kGlint);
    canvas.Rect(8, 9, 11, 10, kBody);       // viewfinder
    return EncodeIco(canvas, {{0, 0, 0}, tile, edge, {240, 240, 240}, {30, 30, 40}, {200, 220, 255}});
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WritePngs(const std::string& dir, const std::vector<NamedPicture>& pictures) {
    for (const NamedPicture& picture : pictures)
        if (!picture.image.SaveFile(dir + "/" + picture.fileName, wxBITMAP_TYPE_PNG)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // SaveFile needs the PNG handler; wxImage takes ownership of it.
    wxImage::AddHandler(new wxPNGHandler);
    // The && chain stops at the first failure, so nothing later is written and the exit code is 1.
    const bool ok = Write(dir + "/builtin_icon.ico", DrawCameraIcon({30, 90, 170}, {15, 45, 100})) &&
                    Write(dir + "/main_icon.ico", DrawCameraIcon({20, 140, 90}, {10, 80, 50})) &&
                    WritePngs(dir, DrawToolImages()) && WritePngs(dir, DrawPtzCursors());
    return ok ? 0 : 1;
}
