// H.264 and H.265 decoding of real streams made by the ffmpeg program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qsapi/core/video_decoder.h"
#include "video_fixture.h"

namespace {

using qs::proto::Codec;
using qsapi::DecodeError;
using qsapi::Image;
using qsapi::VideoDecoder;

// Labels the SCOPED_TRACE output; any codec other than H.265 is labelled H.264.
const char* Name(Codec codec) {
    return codec == Codec::kH265 ? "H.265" : "H.264";
}

// ASSERT_EQ inside a helper returns only from the helper on failure; the calling test goes on.
void Configure(VideoDecoder& decoder, const qstest::EncodedStream& stream) {
    ASSERT_EQ(decoder.Configure(stream.codec, stream.config.data(), stream.config.size()),
              DecodeError::kNone);
}

// Decodes unit n of the stream; the tags of the pictures that came out.
std::vector<int64_t> Feed(VideoDecoder& decoder, const qstest::EncodedStream& stream, int n,
                          DecodeError expected = DecodeError::kNone) {
    // Passing n as the tag lets a test see which unit each picture came from; a result of exactly
    // {n} means no delay in the decoder.
    std::vector<int64_t> tags;
    const qstest::AccessUnit& unit = stream.units[size_t(n)];
    EXPECT_EQ(decoder.Decode(unit.data.data(), unit.data.size(), unit.keyframe, n,
                             [&](int64_t tag) { tags.push_back(tag); }),
              expected)
        << "frame " << n;
    return tags;
}

// The number the decoder's latest picture shows at width x height.
int ShownNumber(VideoDecoder& decoder, int width, int height) {
    // Returns -1 when there is no picture yet or scaling fails; otherwise it checks the size and
    // the right quarters and reads the number from the left quarters.
    Image picture;
    qsapi::PictureScaler scaler;
    if (!decoder.HasPicture() ||
        !ScalePicture(scaler, *decoder.LatestPicture(), width, height, picture))
        return -1;
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_TRUE(qstest::RightQuartersMatch(picture)) << width << "x" << height;
    return qstest::FrameNumberOf(picture);
}

// Each picture is scaled down, up to another aspect ratio (500x300 against 4:3) and down again;
// each ShownNumber call builds a fresh scaler.
TEST(VideoDecoder, EachFrameShowsItsPictureAtTheAskedSize) {
    qstest::TempDir dir;
    for (const Codec codec : {Codec::kH264, Codec::kH265}) {
        SCOPED_TRACE(Name(codec));
        const qstest::EncodedStream stream = qstest::EncodePattern(dir, codec, 24, 10);
        ASSERT_EQ(stream.units.size(), 24u);
        VideoDecoder decoder;
        Configure(decoder, stream);
        for (int n = 0; n < 24; ++n) {
            // No frame of delay: each picture comes out of its own frame.
            EXPECT_EQ(Feed(decoder, stream, n), std::vector<int64_t>{n});
            EXPECT_EQ(decoder.Width(), 320);
            EXPECT_EQ(decoder.Height(), 240);
            EXPECT_EQ(ShownNumber(decoder, 160, 120), n) << "smaller";
            EXPECT_EQ(ShownNumber(decoder, 500, 300), n) << "larger, another shape";
            EXPECT_EQ(ShownNumber(decoder, 160, 120), n) << "the first size again";
        }
    }
}

// Starting at unit 3 skips keyframe 0, so units 3 to 9 lack their references; unit 10 is the next
// keyframe, since the interval is 10.
TEST(VideoDecoder, FramesBeforeTheFirstKeyframeShowNothing) {
    qstest::TempDir dir;
    for (const Codec codec : {Codec::kH264, Codec::kH265}) {
        SCOPED_TRACE(Name(codec));
        const qstest::EncodedStream stream = qstest::EncodePattern(dir, codec, 14, 10);
        ASSERT_TRUE(stream.units[10].keyframe);
        VideoDecoder decoder;
        Configure(decoder, stream);
        for (int n = 3; n < 10; ++n) EXPECT_TRUE(Feed(decoder, stream, n).empty()) << n;
        EXPECT_FALSE(decoder.HasPicture());
        EXPECT_FALSE(decoder.LatestPicture());
        for (int n = 10; n < 14; ++n) {
            EXPECT_EQ(Feed(decoder, stream, n), std::vector<int64_t>{n});
            EXPECT_EQ(ShownNumber(decoder, 160, 120), n);
        }
    }
}

// Units 0 to 3 decode normally; unit 4 is then damaged and decoded without a callback, so any
// picture it might give is not collected.
TEST(VideoDecoder, AfterAnErrorFramesWaitForTheNextKeyframe) {
    qstest::TempDir dir;
    for (const Codec codec : {Codec::kH264, Codec::kH265}) {
        SCOPED_TRACE(Name(codec));
        qstest::EncodedStream stream = qstest::EncodePattern(dir, codec, 14, 10);
        VideoDecoder decoder;
        Configure(decoder, stream);
        for (int n = 0; n < 4; ++n) Feed(decoder, stream, n);
        // Frame 4 arrives with its slice cut short.
        std::vector<uint8_t>& damaged = stream.units[4].data;
        // Halving the bytes keeps the unit's start but cuts its slice data.
        damaged.resize(damaged.size() / 2);
        const qstest::AccessUnit& unit = stream.units[4];
        EXPECT_NE(decoder.Decode(unit.data.data(), unit.data.size(), false, 4), DecodeError::kNone);
        for (int n = 5; n < 10; ++n) EXPECT_TRUE(Feed(decoder, stream, n).empty()) << n;
        EXPECT_EQ(ShownNumber(decoder, 160, 120), 3) << "the last good picture stays";
        EXPECT_EQ(Feed(decoder, stream, 10), std::vector<int64_t>{10});
        EXPECT_EQ(ShownNumber(decoder, 160, 120), 10);
    }
}

// A tile's picture goes into its place in the composed picture and nowhere
// else, at any width: scaled, and drawn at its own size.
TEST(PictureScaler, DrawsOnlyIntoItsPlace) {
    // The target is filled with kUntouched, so any pixel the scaler writes shows as changed; the
    // rectangles cover half size, odd sizes, other offsets and the source's own size.
    qstest::TempDir dir;
    constexpr uint32_t kUntouched = 0xff123456;
    for (const int sourceWidth : {320, 330}) {
        const qstest::EncodedStream stream =
            qstest::EncodePattern(dir, Codec::kH264, 1, 10, sourceWidth, 240);
        VideoDecoder decoder;
        Configure(decoder, stream);
        ASSERT_EQ(Feed(decoder, stream, 0), std::vector<int64_t>{0});
        qsapi::PictureScaler scaler;
        for (const qsapi::Rect where : std::vector<qsapi::Rect>{
                 {7, 5, 160, 120}, {7, 5, 157, 118}, {3, 9, 83, 61}, {5, 5, sourceWidth, 240}}) {
            SCOPED_TRACE(std::to_string(sourceWidth) + " into " + std::to_string(where.width) +
                         "x" + std::to_string(where.height));
            // The margins of 40 pixels to the right and 3 below give writes past the place
            // somewhere to land and be counted.
            Image target(where.x + where.width + 40, where.y + where.height + 3, kUntouched);
            ASSERT_TRUE(scaler.Draw(*decoder.LatestPicture(), target, where));
            // outside counts changed pixels beside the rectangle and unwritten counts pixels
            // inside still holding the fill; both must be zero.
            int outside = 0, unwritten = 0;
            for (int y = 0; y < target.height; ++y) {
                for (int x = 0; x < target.width; ++x) {
                    const bool inside = x >= where.x && x < where.x + where.width && y >= where.y &&
                                        y < where.y + where.height;
                    if (inside) unwritten += target.At(x, y) == kUntouched;
                    if (!inside) outside += target.At(x, y) != kUntouched;
                }
            }
            EXPECT_EQ(outside, 0) << "pixels written beside the place";
            EXPECT_EQ(unwritten, 0);
        }
    }
}

TEST(VideoDecoder, RefusesWhatItCannotShow) {
    qstest::TempDir dir;
    // One pixel wider than the largest picture the canvas takes.
    const qstest::EncodedStream wide =
        qstest::EncodePattern(dir, Codec::kH264, 2, 10, qsapi::kMaxJpegSide + 16, 16);
    VideoDecoder decoder;
    Configure(decoder, wide);
    // The picture is refused as too large, and no picture is kept.
    Feed(decoder, wide, 0, DecodeError::kTooLarge);
    EXPECT_FALSE(decoder.HasPicture());

    // JPEG with no config is refused as a bad header and leaves the decoder unconfigured, so the
    // following Decode of a keyframe is refused the same way.
    EXPECT_EQ(decoder.Configure(Codec::kJpeg, nullptr, 0), DecodeError::kBadHeader);
    EXPECT_FALSE(decoder.Configured());
    const uint8_t unit[] = {0, 0, 0, 1, 0x65, 0x88};
    EXPECT_EQ(decoder.Decode(unit, sizeof unit, true), DecodeError::kBadHeader);
}

}  // namespace
