// Playing a search's H.264 and H.265 frames either way: what to decode, the
// bounded cache of decoded pictures, and both on real streams.
#include "qsapi/core/decoded_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qsapi/core/frame_store.h"
#include "qsapi/core/recorded_decoder.h"
#include "video_fixture.h"

namespace {

using qs::proto::Codec;
using qsapi::DecodePlanner;
using qsapi::Image;

std::string Text(const DecodePlanner::Steps& steps) {
    if (steps.frames.empty()) return "-";
    std::ostringstream text;
    text << (steps.restart ? "restart" : "on");
    for (const int frame : steps.frames) text << " " << frame;
    return text.str();
}

TEST(DecodePlanner, DecodesFromTheKeyframeOrOnFromTheDecoder) {
    // Camera 1 has the even frames, a keyframe every fifth of them (0, 10,
    // 20, 30); camera 2 the odd ones, its first keyframe its second frame.
    DecodePlanner planner;
    for (int index = 0; index < 40; ++index) {
        const bool even = index % 2 == 0;
        planner.Add(index, even ? 1 : 2, even ? index % 10 == 0 : index == 3 || index == 23);
    }
    const struct {
        int index, camera, decoderAt;
        const char* steps;
    } cases[] = {
        {14, 1, -1, "restart 10 12 14"},  // nothing decoded yet
        {14, 1, 12, "on 14"},             // playing forwards
        {16, 1, 12, "on 14 16"},          // frames skipped when fast
        {14, 1, 16, "restart 10 12 14"},  // stepping back
        {14, 1, 14, "restart 10 12 14"},  // its picture again
        {14, 1, 8, "restart 10 12 14"},   // the decoder in the interval before
        {22, 1, 12, "restart 20 22"},     // playing fast skips an interval
        {10, 1, 8, "restart 10"},         // a keyframe alone
        {5, 2, -1, "restart 3 5"},
        {1, 2, -1, "-"},   // before the camera's first keyframe
        {14, 2, -1, "-"},  // not the camera's frame
        {40, 1, -1, "-"},  // not in the search
        {7, 3, -1, "-"},   // not a decoded camera
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(planner.StepsTo(c.index, c.camera, c.decoderAt)), c.steps)
            << "frame " << c.index << " of camera " << c.camera << ", decoder at " << c.decoderAt;
    planner.Add(12, 1, true);
    EXPECT_EQ(planner.KeyframeAtOrBefore(14, 1), 10) << "frames out of order are ignored";
    planner.Clear();
    EXPECT_EQ(Text(planner.StepsTo(14, 1, -1)), "-");
}

TEST(DecodedCache, KeepsTheMostRecentlyUsedWithinItsBound) {
    const size_t picture = 10 * 10 * sizeof(uint32_t);
    qsapi::DecodedCache cache(3 * picture);
    for (int index = 0; index < 3; ++index)
        cache.Put(index, std::make_shared<Image>(10, 10, uint32_t(index)));
    ASSERT_NE(cache.Find(0, 10, 10), nullptr);  // 0 is now the most recently used
    cache.Put(3, std::make_shared<Image>(10, 10, 3));
    EXPECT_FALSE(cache.Contains(1)) << "the least recently used goes";
    for (const int index : {0, 2, 3}) {
        const auto kept = cache.Find(index, 10, 10);
        ASSERT_NE(kept, nullptr) << index;
        EXPECT_EQ(kept->At(9, 9), uint32_t(index));
    }
    EXPECT_EQ(cache.Bytes(), 3 * picture);
    EXPECT_EQ(cache.Find(0, 20, 10), nullptr) << "kept at another size";

    cache.Put(2, std::make_shared<Image>(5, 10, 22));
    EXPECT_EQ(cache.Bytes(), 2 * picture + picture / 2) << "a frame's picture replaced";
    EXPECT_EQ(cache.Find(2, 5, 10)->At(0, 0), 22u);
    cache.Put(4, std::make_shared<Image>(20, 20));
    EXPECT_FALSE(cache.Contains(4)) << "larger than the whole bound";
    EXPECT_EQ(cache.Bytes(), 2 * picture + picture / 2);
    cache.Clear();
    EXPECT_EQ(cache.Bytes(), 0u);
    EXPECT_EQ(cache.Find(3, 10, 10), nullptr);
}

constexpr int kTileWidth = 160, kTileHeight = 120;
constexpr size_t kTileBytes = kTileWidth * kTileHeight * sizeof(uint32_t);

// A search of two cameras' frames in turn: camera 1's H.264 at the even
// indexes, camera 2's H.265 at the odd ones, 20 frames each with a
// keyframe every 10.
class RecordedSearch : public testing::Test {
protected:
    static void SetUpTestSuite() {
        qstest::TempDir dir;
        s_h264 = new qstest::EncodedStream(qstest::EncodePattern(dir, Codec::kH264, 20, 10));
        s_h265 = new qstest::EncodedStream(qstest::EncodePattern(dir, Codec::kH265, 20, 10));
    }
    static void TearDownTestSuite() {
        delete s_h264;
        delete s_h265;
    }

    // Stores the frames; the decoder is made with a cache of `cachePictures` tiles.
    void Record(size_t cachePictures) {
        m_store.Clear();
        m_decoder = std::make_unique<qsapi::RecordedDecoder>(m_store, cachePictures * kTileBytes);
        m_decoder->SetStream(1, Codec::kH264, 320, 240, s_h264->config);
        m_decoder->SetStream(2, Codec::kH265, 320, 240, s_h265->config);
        for (int n = 0; n < 20; ++n)
            for (const auto& [camera, stream] : {std::pair(1, s_h264), std::pair(2, s_h265)}) {
                const qstest::AccessUnit& unit = stream->units[size_t(n)];
                const int index =
                    m_store.Append(camera, 1000 + 40 * n, unit.data.data(), unit.data.size());
                ASSERT_EQ(index, 2 * n + camera - 1);
                m_decoder->Add(index, unit.keyframe);
            }
    }

    // The frame number shown for the store's frame `index`, -1 for none.
    int Shown(int index) {
        const auto picture = m_decoder->Picture(index, kTileWidth, kTileHeight);
        EXPECT_LE(m_decoder->Cache().Bytes(), m_decoder->Cache().MaxBytes());
        if (!picture) return -1;
        EXPECT_TRUE(qstest::RightQuartersMatch(*picture)) << "frame " << index;
        return qstest::FrameNumberOf(*picture);
    }

    static qstest::EncodedStream* s_h264;
    static qstest::EncodedStream* s_h265;
    qsapi::FrameStore m_store{size_t(1) << 24, "/tmp"};
    std::unique_ptr<qsapi::RecordedDecoder> m_decoder;
};

qstest::EncodedStream* RecordedSearch::s_h264 = nullptr;
qstest::EncodedStream* RecordedSearch::s_h265 = nullptr;

TEST_F(RecordedSearch, PlayingForwardsDecodesEachFrameOnce) {
    Record(4);
    for (int index = 0; index < 40; ++index) EXPECT_EQ(Shown(index), index / 2) << index;
    EXPECT_EQ(m_decoder->FramesDecoded(), 40);
}

TEST_F(RecordedSearch, FrameDownShowsTheFrameBefore) {
    // Room for few pictures, so that most steps back decode again.
    Record(4);
    for (const int camera : {1, 2}) {
        SCOPED_TRACE(camera == 1 ? "H.264" : "H.265");
        const int first = camera - 1;
        EXPECT_EQ(Shown(first + 2 * 15), 15) << "a frame set in the middle of an interval";
        for (int n = 15; n > 0; --n) EXPECT_EQ(Shown(first + 2 * (n - 1)), n - 1);
    }
}

TEST_F(RecordedSearch, ReversePlayDecodesEachIntervalOnce) {
    // Room for an interval of each camera and a little more.
    Record(24);
    for (int index = 39; index >= 0; --index) EXPECT_EQ(Shown(index), index / 2) << index;
    EXPECT_EQ(m_decoder->FramesDecoded(), 40);

    // After playing forwards most of the pictures are still there.
    Record(24);
    for (int index = 0; index < 40; ++index) Shown(index);
    for (int index = 39; index >= 0; --index) EXPECT_EQ(Shown(index), index / 2) << index;
    EXPECT_LE(m_decoder->FramesDecoded(), 2 * 40);
}

TEST_F(RecordedSearch, EachFrameDecodesWithTheStreamItCameIn) {
    qstest::TempDir dir;
    const qstest::EncodedStream smaller =
        qstest::EncodePattern(dir, Codec::kH265, 10, 10, 240, 180);
    Record(4);
    // Camera 1 changes to a smaller H.265 stream after its 20 frames of H.264.
    m_decoder->SetStream(1, Codec::kH265, 240, 180, smaller.config);
    for (int n = 0; n < 10; ++n) {
        const qstest::AccessUnit& unit = smaller.units[size_t(n)];
        m_decoder->Add(m_store.Append(1, 2000 + 40 * n, unit.data.data(), unit.data.size()),
                       unit.keyframe);
    }
    EXPECT_EQ(Shown(48), 8);
    EXPECT_EQ(Shown(38), 19) << "back to the H.264 frames";
    EXPECT_EQ(Shown(44), 4);
    EXPECT_EQ(m_decoder->StreamSize(44).width, 240);
    EXPECT_EQ(m_decoder->StreamSize(44).height, 180);
    EXPECT_EQ(m_decoder->StreamSize(38).width, 320);
    EXPECT_EQ(m_decoder->StreamSize(39).height, 240) << "camera 2's";
}

TEST(RecordedDecoder, FramesReorderedByBFramesShowTheirOwnPictures) {
    qstest::TempDir dir;
    const qstest::EncodedStream stream =
        qstest::EncodePattern(dir, Codec::kH264, 20, 10, 320, 240, 2);
    qsapi::FrameStore store(size_t(1) << 24, "/tmp");
    // Frames are stored in the order they decode, which B-frames make differ
    // from the order they are shown in: each shows its own picture whether
    // played forwards as it arrives or backwards.
    qsapi::RecordedDecoder forwards(store, 4 * kTileBytes), backwards(store, 4 * kTileBytes);
    std::vector<int> forwardNumbers, backwardNumbers;
    for (qsapi::RecordedDecoder* decoder : {&forwards, &backwards})
        decoder->SetStream(1, Codec::kH264, 320, 240, stream.config);
    for (int n = 0; n < 20; ++n) {
        const qstest::AccessUnit& unit = stream.units[size_t(n)];
        const int index = store.Append(1, 1000 + 40 * n, unit.data.data(), unit.data.size());
        for (qsapi::RecordedDecoder* decoder : {&forwards, &backwards})
            decoder->Add(index, unit.keyframe);
        const auto picture = forwards.Picture(index, kTileWidth, kTileHeight);
        ASSERT_NE(picture, nullptr) << index;
        forwardNumbers.push_back(qstest::FrameNumberOf(*picture));
    }
    for (int index = 19; index >= 0; --index) {
        const auto picture = backwards.Picture(index, kTileWidth, kTileHeight);
        ASSERT_NE(picture, nullptr) << index;
        backwardNumbers.insert(backwardNumbers.begin(), qstest::FrameNumberOf(*picture));
    }
    EXPECT_EQ(forwardNumbers, backwardNumbers);
    std::vector<int> sorted = forwardNumbers;
    std::sort(sorted.begin(), sorted.end());
    for (int n = 0; n < 20; ++n) EXPECT_EQ(sorted[size_t(n)], n) << "each picture once";
    EXPECT_NE(forwardNumbers, sorted) << "the stream has B-frames";
}

}  // namespace
