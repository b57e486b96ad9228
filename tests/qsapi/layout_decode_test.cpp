// Grid geometry, scaled JPEG decoding and pixman scaling.
#include <gtest/gtest.h>

#include <algorithm>

#include "jpeg_fixture.h"
#include "qsapi/core/grid_layout.h"
#include "qsapi/core/jpeg_decoder.h"
#include "qsapi/core/scaler.h"

namespace {

using qsapi::Rect;

TEST(GridLayout, SideIsTheSmallestSquareHoldingEveryCamera) {
    const struct {
        int count, side;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}, {10, 4}, {16, 4}, {17, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(qsapi::GridSide(c.count), c.side);
    }
}

TEST(GridLayout, FullGridsCoverEveryPixelOnce) {
    const int w = 451, h = 341;  // sizes that do not divide evenly
    for (int count : {1, 4, 9, 16}) {
        SCOPED_TRACE(count);
        std::vector<int> covered(size_t(w) * h, 0);
        for (int i = 0; i < count; ++i) {
            const Rect r = qsapi::TileRect(i, count, w, h);
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) ++covered[size_t(y) * w + x];
        }
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), w * h);
    }
    EXPECT_EQ(qsapi::TileRect(3, 4, 400, 300), (Rect{200, 150, 200, 150}));
    EXPECT_EQ(qsapi::TileRect(2, 3, 400, 300), (Rect{0, 150, 200, 150})) << "3 cameras: 2x2";
    EXPECT_EQ(qsapi::TileRect(4, 4, 400, 300), Rect{}) << "no such tile";
}

TEST(GridLayout, FitKeepsTheAspectAndCentres) {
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
    EXPECT_EQ(qsapi::FitRect(0, 480, {0, 0, 10, 10}), Rect{});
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
    ASSERT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), 150, 100, out), qsapi::DecodeError::kNone);
    EXPECT_EQ(out.width, 160);
    EXPECT_EQ(out.height, 120);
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
    EXPECT_EQ(decoder.Decode(good.data(), 20, 1, 1, out), qsapi::DecodeError::kBadHeader)
        << "cut inside the header";
    const auto wide = qstest::SolidJpeg(qsapi::kMaxJpegSide + 8, 8, 0x808080);
    EXPECT_EQ(decoder.Decode(wide.data(), wide.size(), 1, 1, out), qsapi::DecodeError::kTooLarge);
    EXPECT_TRUE(out.Empty()) << "nothing allocated for a refused frame";
}

TEST(Scaler, ScalesIntoTheTargetRectOnly) {
    qsapi::Image source(4, 2, 0xff00ff00);
    for (int y = 0; y < 2; ++y) source.At(0, y) = source.At(1, y) = 0xffff0000;
    qsapi::Image target(20, 10, 0xff000000);
    qsapi::ScaleInto(source, target, {4, 2, 8, 4});
    EXPECT_EQ(target.At(3, 3), 0xff000000u) << "left of the rect untouched";
    EXPECT_EQ(target.At(12, 3), 0xff000000u) << "right of the rect untouched";
    EXPECT_TRUE(qstest::Near(target.At(4, 2), 0xff0000));
    EXPECT_TRUE(qstest::Near(target.At(11, 5), 0x00ff00));
    qsapi::FillRect(target, {-5, -5, 7, 7}, 0xff0000ff);  // clipped at the corner
    EXPECT_EQ(target.At(1, 1), 0xff0000ffu);
    EXPECT_EQ(target.At(2, 2), 0xff000000u);
}

}  // namespace
