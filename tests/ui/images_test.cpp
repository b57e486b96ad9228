// The generated pictures, as carried in the executable.
#include "ui/images/images.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <cstdint>
#include <set>
#include <tuple>

#include "ui/ptz_grid.h"

namespace {

// Fields read from a PNG's IHDR chunk; bit depth, colour type and interlace are single bytes in
// the file.
struct PngHeader {
    uint32_t width, height;
    int bitDepth, colourType, interlace;
};

uint32_t BigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// By the PNG layout, the eight-byte signature is followed by the first chunk's four-byte length
// and four-byte type, putting IHDR at byte 12, width at 16, height at 20, and depth, colour type
// and interlace at 24, 25 and 28; 33 bytes span signature, chunk header, 13 data bytes and CRC.
PngHeader ReadHeader(const images::Embedded& png) {
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_GE(png.size, 33u);
    EXPECT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), png.bytes));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.bytes + 12), 4), "IHDR");
    return {BigEndian32(png.bytes + 16), BigEndian32(png.bytes + 20), png.bytes[24], png.bytes[25],
            png.bytes[28]};
}

// Adds the PNG handler only when none is registered, so repeated calls never register duplicates.
wxImage Decode(const images::Embedded& png) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(png.bytes, png.size);
    return wxImage(stream, wxBITMAP_TYPE_PNG);
}

using Rgb = std::tuple<int, int, int>;

Rgb PixelAt(const wxImage& image, int x, int y) {
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

const Rgb kMagenta{255, 0, 255};

// Each of the nine tool pictures must be an 8-bit, non-interlaced 24-by-24 RGBA PNG. Of its 576
// pixels, more than 40 must be fully opaque and more than 200 fully clear, so something is drawn
// on a clear background.
TEST(Images, ToolImagesAre24By24RgbaPngsWithSomethingDrawn) {
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const PngHeader header = ReadHeader(images::kToolImages[i]);
        EXPECT_EQ(header.width, 24u);
        EXPECT_EQ(header.height, 24u);
        EXPECT_EQ(header.bitDepth, 8);
        EXPECT_EQ(header.colourType, 6) << "RGBA";
        EXPECT_EQ(header.interlace, 0);

        const wxImage image = Decode(images::kToolImages[i]);
        ASSERT_TRUE(image.IsOk());
        ASSERT_TRUE(image.HasAlpha());
        int opaque = 0, clear = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                opaque += image.GetAlpha(x, y) == 255;
                clear += image.GetAlpha(x, y) == 0;
            }
        EXPECT_GT(opaque, 40);
        EXPECT_GT(clear, 200);
    }
    // Two tools with the same picture could not be told apart.
    std::set<std::string> distinct;
    // Each file's full bytes go into the set, so any two identical files would leave fewer than
    // nine entries.
    for (const images::Embedded& png : images::kToolImages)
        distinct.emplace(reinterpret_cast<const char*>(png.bytes), png.size);
    EXPECT_EQ(distinct.size(), 9u);
}

TEST(Images, PtzCursorsAre32By32RgbPngsInTheirOwnColours) {
    for (int cell = 0; cell < kPtzCellCount; ++cell) {
        SCOPED_TRACE(cell);
        const PngHeader header = ReadHeader(images::kPtzCursors[cell]);
        EXPECT_EQ(header.width, 32u);
        EXPECT_EQ(header.height, 32u);
        EXPECT_EQ(header.bitDepth, 8);
        EXPECT_EQ(header.colourType, 2) << "RGB";
        EXPECT_EQ(header.interlace, 0);

        const wxImage image = Decode(images::kPtzCursors[cell]);
        ASSERT_TRUE(image.IsOk());
        const bool centre = cell == kPtzCentreCell;
        // The centre cell inverts the scheme with a black face and white outline, while the others
        // have a light grey face and darker grey outline; magenta, the third colour, must fill
        // over 400 of the 1024 pixels.
        const Rgb face = centre ? Rgb{0, 0, 0} : Rgb{192, 192, 192};
        const Rgb outline = centre ? Rgb{255, 255, 255} : Rgb{128, 128, 128};
        std::map<Rgb, int> counts;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) ++counts[PixelAt(image, x, y)];
        EXPECT_EQ(counts.size(), 3u) << "only face, outline and magenta";
        EXPECT_GT(counts[face], 30);
        EXPECT_GT(counts[outline], 30);
        EXPECT_GT(counts[kMagenta], 400);
    }
}

// The figure reaches the hotspot, and its mass lies towards the cell's side or
// corner: so each arrow points where its cell moves the camera.
TEST(Images, EachPtzCursorPointsAtItsHotspot) {
    for (int cell = 0; cell < kPtzCellCount; ++cell) {
        SCOPED_TRACE(cell);
        const wxImage image = Decode(images::kPtzCursors[cell]);
        ASSERT_TRUE(image.IsOk());
        const PtzHotspot hotspot = PtzCursorHotspot(cell);
        EXPECT_NE(PixelAt(image, hotspot.x, hotspot.y), kMagenta);

        double sumX = 0, sumY = 0;
        int count = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (PixelAt(image, x, y) != kMagenta) sumX += x, sumY += y, ++count;
        // The mean position of non-magenta pixels, less 15, shows where the figure's mass lies;
        // offsets within 2 pixels either way count as centred.
        const double offsetX = sumX / count - 15, offsetY = sumY / count - 15;
        const auto direction = [](double offset) {
            return offset > 2 ? 1 : (offset < -2 ? -1 : 0);
        };
        // Cells run row by row in a three-by-three grid. Cell 0 expects mass up and to the left
        // (-1, -1), cell 5 expects right and level (1, 0), and cell 4 expects no lean.
        EXPECT_EQ(direction(offsetX), cell % 3 - 1) << offsetX;
        EXPECT_EQ(direction(offsetY), cell / 3 - 1) << offsetY;
    }
}

}  // namespace
