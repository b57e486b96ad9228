// Grid geometry, scaled JPEG decoding and pixman scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "jpeg_fixture.h"
#include "qsapi/core/grid_layout.h"
#include "qsapi/core/jpeg_decoder.h"
#include "qsapi/core/scaler.h"
#include "qsapi/core/stream_choice.h"

namespace {

using qsapi::Grid;
using qsapi::Rect;

// Renders a grid as columns, "x", rows, so that it compares directly with the tokens of the case
// table below; Grid{3, 2} gives "3x2".
std::string Text(const Grid& grid) {
    return std::to_string(grid.columns) + "x" + std::to_string(grid.rows);
}

// The expected grids were found by trying every columns x rows that holds
// the cameras and comparing the pictures' scale as exact fractions. Ties in
// the wide window: 4 cameras are as large in 4x1 as in the squarer 2x2, 5
// as large in 4x2 as in 3x2 with fewer empty tiles; 2 in 800x600 are as
// large in 1x2 as in the wider 2x1.
TEST(GridLayout, TheGridShowsThePicturesLargest) {
    const struct {
        int width, height, pictureWidth, pictureHeight;
        // Sixteen space-separated tokens, the nth being the grid expected for n cameras.
        const char* grids;  // for 1 to 16 cameras
    } cases[] = {
        {1280, 480, 640, 480, "1x1 2x1 3x1 2x2 3x2 3x2 4x2 4x2 5x2 5x2 4x3 4x3 5x3 5x3 5x3 6x3"},
        {480, 1280, 640, 480, "1x1 1x2 1x3 1x4 1x5 1x6 1x7 2x4 2x5 2x5 2x6 2x6 2x7 2x7 2x8 2x8"},
        {960, 960, 640, 480, "1x1 1x2 2x2 2x2 2x3 2x3 2x4 2x4 3x3 3x4 3x4 3x4 3x5 3x5 3x5 4x4"},
        {800, 600, 640, 480, "1x1 2x1 2x2 2x2 3x2 3x2 3x3 3x3 3x3 4x3 4x3 4x3 4x4 4x4 4x4 4x4"},
        {960, 960, 1280, 720, "1x1 1x2 1x3 2x2 2x3 2x3 2x4 2x4 2x5 2x5 3x4 3x4 3x5 3x5 3x5 3x6"},
    };
    for (const auto& c : cases) {
        // Each >> below takes the next token, so the loop's count and the token's position stay in
        // step; a string with fewer than 16 tokens leaves expected empty and the check fails.
        std::istringstream grids(c.grids);
        for (int count = 1; count <= 16; ++count) {
            SCOPED_TRACE(testing::Message()
                         << count << " of " << c.pictureWidth << "x" << c.pictureHeight << " in "
                         << c.width << "x" << c.height);
            std::string expected;
            grids >> expected;
            EXPECT_EQ(
                Text(qsapi::ChooseGrid(count, c.width, c.height, c.pictureWidth, c.pictureHeight)),
                expected);
        }
    }
    // No cameras give an empty 0x0 grid rather than a 1x1 one.
    EXPECT_EQ(Text(qsapi::ChooseGrid(0, 400, 300, 640, 480)), "0x0");
}

TEST(GridLayout, TilesCoverEveryPixelOnce) {
    // Odd sizes leave a remainder for every column and row count below, so rounding in TileRect
    // would show up as gaps or overlaps.
    const int w = 451, h = 341;  // sizes that do not divide evenly
    for (const Grid grid : {Grid{1, 1}, Grid{2, 2}, Grid{3, 2}, Grid{1, 3}, Grid{4, 4}}) {
        SCOPED_TRACE(testing::Message() << grid.columns << "x" << grid.rows);
        // covered counts how many tiles claim each pixel.
        std::vector<int> covered(size_t(w) * h, 0);
        for (int i = 0; i < grid.columns * grid.rows; ++i) {
            const Rect r = qsapi::TileRect(i, grid, w, h);
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) ++covered[size_t(y) * w + x];
        }
        // Only cells equal to 1 are counted, so a gap (0) or an overlap (2 or more) lowers the
        // count below w * h.
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), w * h);
    }
    // Index 3 of a 2x2 grid is the bottom-right tile: x = 400 / 2, y = 300 / 2.
    EXPECT_EQ(qsapi::TileRect(3, {2, 2}, 400, 300), (Rect{200, 150, 200, 150}));
    EXPECT_EQ(qsapi::TileRect(1, {2, 1}, 400, 300), (Rect{200, 0, 200, 300})) << "side by side";
    // Tiles are numbered row by row: in 3x2, index 4 is row 1, column 1, so x = 300 / 3 = 100 and
    // y = 200 / 2 = 100.
    EXPECT_EQ(qsapi::TileRect(4, {3, 2}, 300, 200), (Rect{100, 100, 100, 100})) << "row by row";
    // An index beyond columns * rows gives an empty Rect.
    EXPECT_EQ(qsapi::TileRect(4, {2, 2}, 400, 300), Rect{}) << "no such tile";
}

TEST(GridLayout, FitKeepsTheAspectAndCentres) {
    // sw and sh are the picture's size. In the wide case the height limits: 300 * 4 / 3 = 400
    // wide, centred by (600 - 400) / 2 = 100. In the tall case the width limits: 400 * 3 / 4 = 300
    // high, at y = 20 + (600 - 300) / 2 = 170, keeping the tile's own offset. A 1000x1 picture in
    // 100x100 would be 0.1 pixels high, so it is kept at 1, centred at (100 - 1) / 2 = 49.
    const struct {
        int sw, sh;
        Rect tile, fit;
    } cases[] = {
        {640, 480, {0, 0, 400, 300}, {0, 0, 400, 300}},       // same aspect
        {640, 480, {0, 0, 600, 300}, {100, 0, 400, 300}},     // wide tile: bars left and right
        {640, 480, {10, 20, 400, 600}, {10, 170, 400, 300}},  // tall tile: bars top and bottom
        {1000, 1, {0, 0, 100, 100}, {0, 49, 100, 1}},         // never below one pixel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh);
        EXPECT_EQ(qsapi::FitRect(c.sw, c.sh, c.tile), c.fit);
    }
    // A zero picture width gives an empty Rect, not a division by zero.
    EXPECT_EQ(qsapi::FitRect(0, 480, {0, 0, 10, 10}), Rect{});
}

TEST(StreamChoice, ASubStreamWhenTheTileShowsNoMoreThanItHas) {
    using qs::proto::Stream;
    // The last two sizes are the sub stream's; zeros mean the camera has none, so it always keeps
    // its main.
    const qsapi::StreamSizes hd{1920, 1080, 640, 360};
    const qsapi::StreamSizes noSub{1920, 1080, 0, 0};
    const struct {
        const char* what;
        std::vector<qsapi::StreamSizes> cameras;
        int width, height;
        std::vector<Stream> expected;
    } cases[] = {
        {"one camera, a large tile", {hd}, 1280, 720, {Stream::kMain}},
        {"one camera in a tile just the sub's size", {hd}, 640, 360, {Stream::kSub}},
        {"one camera, one pixel wider than the sub", {hd}, 642, 361, {Stream::kMain}},
        {"16 cameras in 1280x720: 320x180 tiles", std::vector<qsapi::StreamSizes>(16, hd), 1280,
         720, std::vector<Stream>(16, Stream::kSub)},
        {"a camera without a sub stream keeps its main",
         {hd, noSub, hd, hd},
         1280,
         720,
         {Stream::kSub, Stream::kMain, Stream::kSub, Stream::kSub}},
        {"4 cameras in 1920x1080: tiles larger than the sub",
         std::vector<qsapi::StreamSizes>(4, hd), 1920, 1080, std::vector<Stream>(4, Stream::kMain)},
    };
    // ChooseStreams returns one Stream per camera, in the cameras' order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qsapi::ChooseStreams(c.cameras, c.width, c.height), c.expected);
    }
}

// Live video asks again only when a new size changes some camera's stream.
TEST(StreamChoice, AResizeAsksAgainOnlyWhenACameraChangesStream) {
    using qs::proto::Stream;
    using Streams = std::vector<Stream>;
    const qsapi::StreamSizes hd{1920, 1080, 640, 360};
    const qsapi::StreamSizes noSub{1920, 1080, 0, 0};
    struct Resize {
        int width, height;
        // nullopt means no camera's stream changed, so nothing is asked; otherwise the whole list,
        // one Stream per camera.
        std::optional<Streams> request;
    };
    const struct {
        const char* what;
        // tiles holds a camera id per tile, possibly repeated; cameras holds each live camera
        // once; sizes holds one entry per tile.
        std::vector<int32_t> tiles, cameras;
        std::vector<qsapi::StreamSizes> sizes;
        int width, height;
        Streams started;
        std::vector<Resize> resizes;
    } cases[] = {
        {"a few pixels either way keep the stream",
         {1},
         {1},
         {hd},
         1280,
         720,
         {Stream::kMain},
         {{1280, 720, std::nullopt}, {1290, 725, std::nullopt}, {700, 400, std::nullopt}}},
        {"shrinking to the sub's size, then growing past it",
         {1},
         {1},
         {hd},
         1280,
         720,
         {Stream::kMain},
         {{640, 360, Streams{Stream::kSub}},
          {600, 330, std::nullopt},
          {642, 361, Streams{Stream::kMain}},
          {1280, 720, std::nullopt}}},
        {"the request names every camera, those that keep theirs too",
         {1, 2},
         {1, 2},
         {hd, noSub},
         1280,
         360,
         {Stream::kSub, Stream::kMain},
         {{2560, 720, Streams{Stream::kMain, Stream::kMain}},
          {1280, 360, Streams{Stream::kSub, Stream::kMain}}}},
        {"a camera without a sub stream never asks again",
         {1},
         {1},
         {noSub},
         1920,
         1080,
         {Stream::kMain},
         {{320, 180, std::nullopt}}},
        {"a camera in two tiles follows its larger one",
         {1, 1},
         {1},
         {hd, hd},
         1280,
         360,
         {Stream::kSub},
         {{1280, 361, std::nullopt}, {2560, 720, Streams{Stream::kMain}}}},
        {"no live cameras: nothing to ask", {}, {}, {}, 1280, 720, {}, {{320, 180, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh LiveStreams per case, so no state carries over from the case before.
        qsapi::LiveStreams live;
        EXPECT_EQ(live.Start(c.tiles, c.cameras, c.sizes, c.width, c.height), c.started);
        EXPECT_EQ(live.Cameras(), c.cameras);
        for (const Resize& r : c.resizes) {
            SCOPED_TRACE(testing::Message() << r.width << "x" << r.height);
            // Each Resized is judged against the streams left by the previous one: 600x330 after
            // 640x360 asks nothing, since the camera is already on its sub.
            EXPECT_EQ(live.Resized(r.width, r.height), r.request);
        }
    }
}

TEST(JpegDecoder, PicksTheSmallestScaleCoveringTheTarget) {
    const struct {
        int minW, minH, w, h;
    } cases[] = {{80, 60, 80, 60},    {81, 60, 160, 120},   {160, 120, 160, 120},
                 {161, 10, 320, 240}, {320, 241, 640, 480}, {2000, 2000, 640, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minW << "x" << c.minH);
        const qsapi::JpegInfo s = qsapi::ScaledSizeFor(640, 480, c.minW, c.minH);
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
    }
}

TEST(JpegDecoder, DecodesAtTheChosenScaleWithTheRightColours) {
    const auto jpeg = qstest::EncodeJpeg(640, 480, {0xff0000, 0x00ff00, 0x0000ff, 0xffffff});
    qsapi::JpegDecoder decoder;
    qsapi::Image out;
    // A 150x100 target is first covered by the 160x120 scale.
    ASSERT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), 150, 100, out), qsapi::DecodeError::kNone);
    EXPECT_EQ(out.width, 160);
    EXPECT_EQ(out.height, 120);
    // Points at the centres of the four quarters of 160x120; Near's tolerance absorbs JPEG's loss.
    EXPECT_TRUE(qstest::Near(out.At(40, 30), 0xff0000));
    EXPECT_TRUE(qstest::Near(out.At(120, 30), 0x00ff00));
    EXPECT_TRUE(qstest::Near(out.At(40, 90), 0x0000ff));
    EXPECT_TRUE(qstest::Near(out.At(120, 90), 0xffffff));
}

TEST(JpegDecoder, RefusesBrokenAndOversizedFrames) {
    qsapi::JpegDecoder decoder;
    qsapi::Image out;
    const std::vector<uint8_t> garbage(100, 0x42);
    EXPECT_EQ(decoder.Decode(garbage.data(), garbage.size(), 1, 1, out),
              qsapi::DecodeError::kBadHeader);
    EXPECT_EQ(decoder.Decode(nullptr, 0, 1, 1, out), qsapi::DecodeError::kBadHeader);
    const auto good = qstest::SolidJpeg(64, 48, 0x808080);
    // Only the first 20 bytes of a good frame: still a header error, not a partial picture.
    EXPECT_EQ(decoder.Decode(good.data(), 20, 1, 1, out), qsapi::DecodeError::kBadHeader)
        << "cut inside the header";
    // Eight pixels wider than kMaxJpegSide must be refused as too large before any pixels are
    // allocated.
    const auto wide = qstest::SolidJpeg(qsapi::kMaxJpegSide + 8, 8, 0x808080);
    EXPECT_EQ(decoder.Decode(wide.data(), wide.size(), 1, 1, out), qsapi::DecodeError::kTooLarge);
    EXPECT_TRUE(out.Empty()) << "nothing allocated for a refused frame";
}

TEST(Scaler, ScalesIntoTheTargetRectOnly) {
    // Pixels are 0xAARRGGBB: a 4x2 source, green with its left half set to red.
    qsapi::Image source(4, 2, 0xff00ff00);
    for (int y = 0; y < 2; ++y) source.At(0, y) = source.At(1, y) = 0xffff0000;
    qsapi::Image target(20, 10, 0xff000000);
    // The rect covers x 4 to 11 and y 2 to 5; the checks at x = 3 and x = 12 sit one pixel outside
    // it.
    qsapi::ScaleInto(source, target, {4, 2, 8, 4});
    EXPECT_EQ(target.At(3, 3), 0xff000000u) << "left of the rect untouched";
    EXPECT_EQ(target.At(12, 3), 0xff000000u) << "right of the rect untouched";
    // The rect's corners take the source's corners: top-left red, bottom-right green.
    EXPECT_TRUE(qstest::Near(target.At(4, 2), 0xff0000));
    EXPECT_TRUE(qstest::Near(target.At(11, 5), 0x00ff00));
    // {-5, -5, 7, 7} reaches x and y 1 and is clipped to the target, so only 0 to 1 in each
    // direction turn blue, and (2, 2) stays black.
    qsapi::FillRect(target, {-5, -5, 7, 7}, 0xff0000ff);  // clipped at the corner
    EXPECT_EQ(target.At(1, 1), 0xff0000ffu);
    EXPECT_EQ(target.At(2, 2), 0xff000000u);
}

}  // namespace
