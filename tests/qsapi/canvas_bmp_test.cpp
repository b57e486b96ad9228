// The composed picture of the video window and the BMP files written from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "jpeg_fixture.h"
#include "qsapi/core/bmp_writer.h"
#include "qsapi/core/grid_layout.h"
#include "qsapi/core/video_canvas.h"
#include "temp_dir.h"
#include "video_fixture.h"

namespace {

using qsapi::TileState;

// The label factory in CanvasTest fills every label with this value, so exact equality at a pixel
// shows a label is drawn there.
constexpr uint32_t kLabelColour = 0xff00ff00;

// Wraps a JPEG from qstest::SolidJpeg in the shared const byte vector that SetFrame takes as
// qsapi::Jpeg.
qsapi::Jpeg Solid(int w, int h, uint32_t rgb) {
    return std::make_shared<const std::vector<uint8_t>>(qstest::SolidJpeg(w, h, rgb));
}

// Labels are solid blocks whose width grows with the text, so a new text shows.
struct CanvasTest : testing::Test {
    // Every text the canvas asked to draw, in order; back() is the label drawn last.
    std::vector<std::string> labelTexts;
    // A label is as many pixels wide as its text has characters and 4 rows tall, e.g. "a - live"
    // gives 8 x 4, so a longer text covers pixels that a shorter one leaves.
    qsapi::VideoCanvas canvas{[this](const std::string& text) {
        labelTexts.push_back(text);
        return qsapi::Image(int(text.size()), 4, kLabelColour);
    }};
    qstest::TempDir dir;
    qstest::EncodedStream h264;

    // Camera 1 (the H.264 test pattern, `frames` frames) and camera 2 side by side.
    void ShowTwoCameras(int width, int height, int frames) {
        h264 = qstest::EncodePattern(dir, qs::proto::Codec::kH264, frames, 10);
        canvas.SetSize(width, height);
        canvas.SetCameras({{1, "a"}, {2, "b"}});
        // The stream's config is given before any unit, so that the SetVideoFrame calls in Feed
        // are accepted.
        ASSERT_TRUE(canvas.SetStream(1, h264.codec, h264.config.data(), h264.config.size()));
    }
    void Feed(int n) {
        const qstest::AccessUnit& unit = h264.units[size_t(n)];
        ASSERT_TRUE(canvas.SetVideoFrame(1, unit.data.data(), unit.data.size(), unit.keyframe, 0));
    }
};

TEST_F(CanvasTest, TilesShowTheirCamerasPicturesInAGridWithAspectKept) {
    // Three cameras in 400 x 300 make a 2 x 2 grid of 200 x 150 tiles, and the fourth tile stays
    // empty.
    canvas.SetSize(400, 300);
    canvas.SetCameras({{11, "a"}, {12, "b"}, {13, "c"}});
    ASSERT_TRUE(canvas.SetFrame(11, Solid(320, 240, 0xff0000), 0));
    // 100 x 200 fitted to a 150-row tile is 75 wide, centred from about x 262 to 338 in the second
    // tile, so x 205 and 395 fall on bars.
    ASSERT_TRUE(canvas.SetFrame(12, Solid(100, 200, 0x0000ff), 0));  // tall picture
    EXPECT_FALSE(canvas.SetFrame(99, Solid(8, 8, 0xffffff), 0)) << "not a shown camera";
    ASSERT_TRUE(canvas.Render());
    const qsapi::Image& p = canvas.Picture();
    EXPECT_TRUE(qstest::Near(p.At(100, 75), 0xff0000)) << "camera 11, top left";
    EXPECT_TRUE(qstest::Near(p.At(300, 75), 0x0000ff)) << "camera 12, top right";
    EXPECT_TRUE(qstest::Near(p.At(205, 75), 0x000000)) << "bar beside the tall picture";
    EXPECT_TRUE(qstest::Near(p.At(395, 75), 0x000000)) << "bar beside the tall picture";
    EXPECT_TRUE(qstest::Near(p.At(100, 200), 0x000000)) << "camera 13 has no frame yet";
    EXPECT_TRUE(qstest::Near(p.At(300, 200), 0x000000)) << "fourth tile unused";
    // The label ends 2 px before the tile's right edge, so x 197 is its last column; it is 4 rows
    // tall, so row 7 already shows the picture.
    EXPECT_EQ(p.At(200 - 3, 2), kLabelColour) << "label at the tile's top right";
    EXPECT_TRUE(qstest::Near(p.At(200 - 3, 7), 0xff0000)) << "and small";
    // Render returns false when nothing changed since its last call.
    EXPECT_FALSE(canvas.Render()) << "nothing changed: nothing drawn";
}

TEST_F(CanvasTest, StatesChangeTheLabelAndStaleTilesAreNoticed) {
    canvas.SetSize(200, 100);
    canvas.SetCameras({{1, "Door"}});
    canvas.Render();
    EXPECT_EQ(labelTexts.back(), "Door - no frames");
    canvas.SetFrame(1, Solid(64, 48, 0x808080), 1000);
    canvas.Render();
    EXPECT_EQ(labelTexts.back(), "Door - live");
    // One millisecond short of kStaleAfterMs after the last frame changes nothing; at exactly
    // kStaleAfterMs the tile turns back to "no frames".
    canvas.CheckStale(1000 + qsapi::kStaleAfterMs - 1);
    EXPECT_FALSE(canvas.NeedsRender());
    canvas.CheckStale(1000 + qsapi::kStaleAfterMs);
    ASSERT_TRUE(canvas.Render());
    EXPECT_EQ(labelTexts.back(), "Door - no frames");
    canvas.SetState(1, TileState::kLost);
    canvas.Render();
    EXPECT_EQ(labelTexts.back(), "Door - video lost");
    canvas.SetAllStates(TileState::kReconnecting);
    canvas.Render();
    EXPECT_EQ(labelTexts.back(), "Door - reconnecting");
    // A frame set with kRecorded keeps that state through a CheckStale ten stale periods later,
    // and its picture stays drawn.
    canvas.SetFrame(1, Solid(64, 48, 0x808080), 9000, TileState::kRecorded);
    canvas.CheckStale(9000 + 10 * qsapi::kStaleAfterMs);
    canvas.Render();
    EXPECT_EQ(labelTexts.back(), "Door - recorded") << "a paused playback does not go stale";
    EXPECT_TRUE(qstest::Near(canvas.Picture().At(100, 30), 0x808080)) << "the last picture stays";
}

TEST_F(CanvasTest, TheGridFollowsThePicturesShape) {
    canvas.SetSize(400, 300);
    // Two tiles in 400 x 300 go side by side as 200 x 300 or stacked as 400 x 150; a 4:3 picture
    // is 200 x 150 in both, and side by side wins.
    canvas.SetCameras({{1, "a"}, {2, "b"}});
    // 4:3 until a picture says otherwise: side by side is as large as stacked, and wider.
    canvas.SetFrame(1, Solid(320, 240, 0xff0000), 0);
    ASSERT_TRUE(canvas.Render());
    EXPECT_TRUE(qstest::Near(canvas.Picture().At(100, 150), 0xff0000)) << "left";
    // 16:9 pictures are larger stacked: 267 x 150 between bars.
    canvas.SetFrame(1, Solid(320, 180, 0xff0000), 0);
    canvas.SetFrame(2, Solid(320, 180, 0x0000ff), 0);
    ASSERT_TRUE(canvas.Render());
    const qsapi::Image& p = canvas.Picture();
    EXPECT_TRUE(qstest::Near(p.At(200, 75), 0xff0000)) << "top";
    EXPECT_TRUE(qstest::Near(p.At(200, 225), 0x0000ff)) << "bottom";
    EXPECT_TRUE(qstest::Near(p.At(75, 225), 0x0000ff)) << "near the picture's left edge";
    EXPECT_EQ(p.At(62, 225), 0xff000000u) << "bar left of it";
    EXPECT_EQ(p.At(338, 225), 0xff000000u) << "bar right of it";
}

TEST_F(CanvasTest, ACameraListedTwiceShowsItsFramesAndStateInBothTiles) {
    canvas.SetSize(200, 100);
    // Camera 7 fills both 100 x 100 tiles; one SetFrame and one SetState reach both, so the lost
    // label is drawn twice.
    canvas.SetCameras({{7, "Door"}, {7, "Door"}});
    ASSERT_TRUE(canvas.SetFrame(7, Solid(64, 48, 0x0000ff), 0));
    ASSERT_TRUE(canvas.Render());
    EXPECT_TRUE(qstest::Near(canvas.Picture().At(50, 40), 0x0000ff)) << "first tile";
    EXPECT_TRUE(qstest::Near(canvas.Picture().At(150, 40), 0x0000ff)) << "second tile";
    canvas.SetState(7, TileState::kLost);
    canvas.Render();
    EXPECT_EQ(std::count(labelTexts.begin(), labelTexts.end(), "Door - video lost"), 2);
}

TEST_F(CanvasTest, ResizeAndNewCameraSetRedrawTheKeptPictures) {
    canvas.SetSize(100, 100);
    canvas.SetCameras({{1, "a"}, {2, "b"}});
    canvas.SetFrame(2, Solid(64, 64, 0x00ff00), 0);
    canvas.Render();
    // Dropping camera 1 and shrinking to 60 x 60 leaves camera 2 a single tile, redrawn from the
    // picture it kept from before.
    canvas.SetCameras({{2, "b"}});
    canvas.SetSize(60, 60);
    ASSERT_TRUE(canvas.Render());
    EXPECT_EQ(canvas.Picture().width, 60);
    EXPECT_TRUE(qstest::Near(canvas.Picture().At(30, 20), 0x00ff00)) << "camera 2 now fills it";
}

// The part `r` of a picture.
qsapi::Image Crop(const qsapi::Image& picture, const qsapi::Rect& r) {
    // r must lie inside picture, since At is read at r.x + x, r.y + y for every pixel of the part.
    qsapi::Image part(r.width, r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) part.At(x, y) = picture.At(r.x + x, r.y + y);
    return part;
}

TEST_F(CanvasTest, VideoCamerasShowEachFrameAsItIsDecoded) {
    h264 = qstest::EncodePattern(dir, qs::proto::Codec::kH264, 12, 10);
    const qstest::EncodedStream h265 = qstest::EncodePattern(dir, qs::proto::Codec::kH265, 12, 10);
    // Tiles of 200 x 150: camera 1 (H.264) twice, camera 2 (H.265), camera 3 (JPEG).
    canvas.SetSize(400, 300);
    canvas.SetCameras({{1, "a"}, {2, "b"}, {1, "a"}, {3, "c"}});
    // Camera 1's tiles are the first and third and camera 2's the second; the JPEG camera's fourth
    // tile is checked at one point instead.
    const qsapi::Rect tiles[] = {{0, 0, 200, 150}, {200, 0, 200, 150}, {0, 150, 200, 150}};
    ASSERT_TRUE(canvas.SetStream(1, h264.codec, h264.config.data(), h264.config.size()));
    ASSERT_TRUE(canvas.SetStream(2, h265.codec, h265.config.data(), h265.config.size()));
    EXPECT_FALSE(canvas.SetStream(9, h264.codec, h264.config.data(), h264.config.size()))
        << "not a shown camera";
    ASSERT_TRUE(canvas.SetFrame(3, Solid(320, 240, 0x00ff00), 0));

    const auto feed = [&](int32_t camera, const qstest::EncodedStream& stream, int n) {
        const qstest::AccessUnit& unit = stream.units[size_t(n)];
        // Each call passes the unit's own keyframe flag, and the return says whether the canvas
        // took the unit.
        return canvas.SetVideoFrame(camera, unit.data.data(), unit.data.size(), unit.keyframe, 0);
    };
    int drawn = canvas.PicturesDrawn();
    for (int n = 0; n < 12; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(feed(1, h264, n));
        // Camera 2 joins in the middle of an interval: nothing until its keyframe.
        if (n >= 4) {
            // Camera 2 starts at unit 4, in mid-interval, so SetVideoFrame returns false for units
            // 4 to 9 and true from unit 10 on.
            EXPECT_EQ(feed(2, h265, n), n >= 10);
        }
        ASSERT_TRUE(canvas.Render());
        // Camera 1's two tiles, camera 2's once it has a picture, the JPEG camera's at first.
        EXPECT_EQ(canvas.PicturesDrawn() - drawn, n == 0 || n >= 10 ? 3 : 2) << "frames shown";
        drawn = canvas.PicturesDrawn();
        const qsapi::Image& p = canvas.Picture();
        EXPECT_EQ(qstest::FrameNumberOf(Crop(p, tiles[0])), n) << "first tile of camera 1";
        EXPECT_EQ(qstest::FrameNumberOf(Crop(p, tiles[2])), n) << "second tile of camera 1";
        EXPECT_TRUE(qstest::RightQuartersMatch(Crop(p, tiles[0])));
        if (n >= 10) {
            EXPECT_EQ(qstest::FrameNumberOf(Crop(p, tiles[1])), n) << "camera 2";
        } else {
            EXPECT_TRUE(qstest::Near(p.At(300, 75), 0)) << "camera 2 shows nothing yet";
        }
        EXPECT_TRUE(qstest::Near(p.At(300, 225), 0x00ff00)) << "the JPEG camera";
    }
    EXPECT_EQ(canvas.StateOf(2), TileState::kLive);

    canvas.SetCameras({{2, "b"}, {3, "c"}});
    EXPECT_FALSE(feed(1, h264, 0)) << "a camera no longer shown has no decoder";
}

TEST_F(CanvasTest, FramesThatComeTogetherAreEachShownAndOnlyChangedTilesAreRedrawn) {
    // 400 x 150 with two cameras gives two 200 x 150 tiles side by side, the first being camera
    // 1's.
    ShowTwoCameras(400, 150, 6);
    const qsapi::Rect first{0, 0, 200, 150};
    const auto shown = [&] { return qstest::FrameNumberOf(Crop(canvas.Picture(), first)); };
    ASSERT_TRUE(canvas.Render());
    EXPECT_EQ(canvas.ChangedAreas(), (std::vector<qsapi::Rect>{{0, 0, 400, 150}}))
        << "a new size is drawn whole";

    Feed(0);
    Feed(1);
    // Frames 0 and 1 arrive before one Render: it draws 0, reports only that tile as changed, and
    // still NeedsRender, so the next Render draws 1.
    ASSERT_TRUE(canvas.Render());
    EXPECT_EQ(shown(), 0) << "the first of two frames that came together";
    EXPECT_EQ(canvas.ChangedAreas(), std::vector<qsapi::Rect>{first}) << "only its tile";
    ASSERT_TRUE(canvas.NeedsRender());
    ASSERT_TRUE(canvas.Render());
    EXPECT_EQ(shown(), 1) << "then the second";
    EXPECT_FALSE(canvas.Render());

    // Four frames queued at once: the first render shows 2, and the next jumps to the newest, 5.
    for (int n = 2; n < 6; ++n) Feed(n);
    ASSERT_TRUE(canvas.Render());
    EXPECT_EQ(shown(), 2);
    ASSERT_TRUE(canvas.Render());
    EXPECT_EQ(shown(), 5) << "never more than one render behind: 3 and 4 were skipped";
    EXPECT_FALSE(canvas.Render());
}

TEST_F(CanvasTest, ANewLabelLeavesNoTraceOfTheOldOne) {
    // Tiles of 250 x 150: the 4:3 picture leaves bars, and the label sits in the right one.
    ShowTwoCameras(500, 150, 3);
    Feed(0);
    canvas.Render();
    canvas.SetState(1, TileState::kLost);
    canvas.Render();
    // "a - video lost" is 14 wide and ends 2 px before the tile edge, so it starts at 250 - 2 - 14
    // = 234; "a - live" starts at 240 and leaves x 234 to the bar.
    const int longLabelLeft = 250 - 2 - int(std::string("a - video lost").size());
    ASSERT_EQ(canvas.Picture().At(longLabelLeft, 2), kLabelColour);
    Feed(1);  // live again: a shorter label
    ASSERT_TRUE(canvas.Render());
    EXPECT_EQ(labelTexts.back(), "a - live");
    EXPECT_EQ(canvas.Picture().At(longLabelLeft, 2), 0xff000000u) << "the bar, not the old label";
    EXPECT_EQ(canvas.Picture().At(250 - 3, 2), kLabelColour);
}

TEST_F(CanvasTest, PicturesDecodedElsewhereFillTheirTiles) {
    canvas.SetSize(400, 150);
    canvas.SetCameras({{1, "a"}, {2, "b"}});
    ASSERT_TRUE(canvas.Render());
    // With two 200 x 150 tiles, a 320 x 240 picture would be drawn at 200 x 150; a camera not
    // shown gets width 0.
    const qsapi::JpegInfo drawn = canvas.DrawnSize(1, 320, 240);
    EXPECT_EQ(drawn.width, 200);
    EXPECT_EQ(drawn.height, 150);
    EXPECT_EQ(canvas.DrawnSize(9, 320, 240).width, 0) << "not a shown camera";
    // A picture at exactly that size, marked in one corner, shows whether it is copied without
    // scaling.
    qsapi::Image exact(drawn.width, drawn.height, 0xffff0000);
    exact.At(0, 0) = 0xff0000ff;
    ASSERT_TRUE(
        canvas.SetPicture(1, std::make_shared<qsapi::Image>(exact), 0, TileState::kRecorded));
    // 40 x 30 is smaller than the tile and is scaled up to fill it, so the point (201, 148) near
    // the tile's bottom-left corner still shows its colour.
    ASSERT_TRUE(canvas.SetPicture(2, std::make_shared<qsapi::Image>(40, 30, 0xff00ff00), 0,
                                  TileState::kRecorded));
    ASSERT_TRUE(canvas.Render());
    const qsapi::Image& p = canvas.Picture();
    EXPECT_EQ(p.At(0, 0), 0xff0000ffu) << "drawn at its size, pixel for pixel";
    EXPECT_EQ(p.At(100, 75), 0xffff0000u);
    EXPECT_TRUE(qstest::Near(p.At(300, 75), 0x00ff00)) << "a smaller one scaled to its tile";
    EXPECT_TRUE(qstest::Near(p.At(201, 148), 0x00ff00));
    EXPECT_EQ(labelTexts.back(), "b - recorded");
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian read; the top byte is widened to uint32_t before shifting by 24, since
    // shifting the int it promotes to could run into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(BmpWriter, WritesAValidBottomUp24BitFile) {
    qstest::TempDir dir;
    qsapi::Image image(5, 3, 0xff000000);  // 5 wide: rows need padding
    image.At(0, 0) = 0xff112233;           // top left
    image.At(4, 2) = 0xffaabbcc;           // bottom right
    const std::string path = dir.File("x.bmp");
    ASSERT_TRUE(qsapi::WriteBmp(path, image));
    const auto b = ReadFile(path);
    // With a 54-byte header and three padded rows, the file is 54 + 16 x 3 = 102 bytes.
    const size_t row = 16;  // 5 * 3 = 15, padded to 16
    ASSERT_EQ(b.size(), 54 + row * 3);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // Standard BMP header fields: file size at offset 2, pixel data offset at 10, width at 18,
    // height at 22, bits per pixel at 28.
    EXPECT_EQ(Le32(b, 2), b.size());
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 18), 5u);
    EXPECT_EQ(Le32(b, 22), 3u);
    EXPECT_EQ(b[28], 24);
    // Bottom row first, pixels as blue, green, red.
    EXPECT_EQ(b[54 + 12], 0xcc);
    EXPECT_EQ(b[54 + 13], 0xbb);
    EXPECT_EQ(b[54 + 14], 0xaa);
    EXPECT_EQ(b[54 + 2 * row], 0x33);
    EXPECT_EQ(b[54 + 2 * row + 2], 0x11);

    // Each failure leaves errno saying why.
    const struct {
        std::string path;
        qsapi::Image picture;
        int error;
    } failures[] = {{dir.File("no/such/dir.bmp"), image, ENOENT},
                    {dir.File("empty.bmp"), qsapi::Image(), ENODATA},
                    {"/dev/full", image, ENOSPC}};  // a short write
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path);
        // Cleared so that a value left by an earlier call cannot satisfy the check.
        errno = 0;
        EXPECT_FALSE(qsapi::WriteBmp(f.path, f.picture));
        EXPECT_EQ(errno, f.error);
    }
}

}  // namespace
