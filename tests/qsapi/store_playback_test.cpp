// The search frame store and the playback model, on a clock the test drives.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "qsapi/core/backoff.h"
#include "qsapi/core/frame_store.h"
#include "qsapi/core/playback.h"
#include "temp_dir.h"

namespace {

// Each byte depends on the seed and its position, wrapping modulo 256, so frames of different
// seeds differ and a mix-up on read-back shows; for example seed 3 gives 3, 10, 17 for the first
// three bytes.
std::vector<uint8_t> Bytes(int size, uint8_t seed) {
    std::vector<uint8_t> b(static_cast<size_t>(size));
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// Counts directory entries whose names do not start with a dot, so "." and ".." are never counted.
int FilesIn(const std::string& dir) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// Ten frames of 300 to 309 bytes, about 3045 in all, go into a store with a 1000-byte memory
// budget, so most must spill; Append returns the new frame's index, and camera ids alternate 1, 2.
TEST(FrameStore, KeepsFramesWithinTheBudgetAndSpillsTheRestToAHiddenFile) {
    qstest::TempDir dir;
    qsapi::FrameStore store(1000, dir.path());
    for (int i = 0; i < 10; ++i) {
        const auto b = Bytes(300 + i, uint8_t(i));
        ASSERT_EQ(store.Append(i % 2 + 1, 1000 * i, b.data(), b.size()), i);
    }
    EXPECT_LE(store.MemoryUsed(), 1000u);
    EXPECT_GT(store.SpilledBytes(), 0u);
    EXPECT_EQ(FilesIn(dir.path()), 0) << "the spill file has no name";
    std::vector<uint8_t> out;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(store.Read(i, out));
        EXPECT_EQ(out, Bytes(300 + i, uint8_t(i)));
        EXPECT_EQ(store.At(i).cameraId, i % 2 + 1);
        EXPECT_EQ(store.At(i).timeMs, 1000 * i);
    }
    // Read refuses any index outside 0 to Count() - 1, on either side.
    EXPECT_FALSE(store.Read(10, out));
    EXPECT_FALSE(store.Read(-1, out));

    store.Clear();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.MemoryUsed(), 0u);
    const auto b = Bytes(5, 1);
    EXPECT_EQ(store.Append(1, 0, b.data(), b.size()), 0) << "indexes start again at 0";
}

// Case one: the 100-byte small frame fills the memory budget, and a 1000-byte spill file takes
// three 300-byte frames (900 bytes), since a fourth would make 1200, so 1 + 3 = 4 are kept. Case
// two: the 1 MiB spill limit is ample, so only maxFrames caps the count at 5.
TEST(FrameStore, TheSpillFileAndTheFrameCountAreCapped) {
    qstest::TempDir dir;
    struct Case {
        const char* name;
        size_t spillLimit, maxFrames;
        int kept;
    } cases[] = {
        {"a file of 1000 bytes holds three frames of 300 past the 100 in memory", 1000, 100, 4},
        {"at most five frames", size_t(1) << 20, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qsapi::FrameStore store(100, dir.path(), c.spillLimit, c.maxFrames);
        const auto small = Bytes(100, 1), frame = Bytes(300, 2);
        ASSERT_EQ(store.Append(1, 0, small.data(), small.size()), 0);
        // kept starts at 1 for the small frame; a negative Append result means the frame was
        // refused.
        int kept = 1;
        for (int i = 1; i < 20; ++i)
            if (store.Append(1, 40 * i, frame.data(), frame.size()) >= 0) ++kept;
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(store.Count(), c.kept);
        EXPECT_LE(store.SpilledBytes(), c.spillLimit);
        std::vector<uint8_t> out;
        // Index c.kept - 1 is the last frame accepted; in case one it lies in the spill file.
        ASSERT_TRUE(store.Read(c.kept - 1, out)) << "what was kept reads back";
        EXPECT_EQ(out, frame);
    }
}

// The first 60-byte frame fits the 100-byte budget; the second would make 120, and no spill file
// can be made in a directory that does not exist, so it is refused with -1 and the count stays 1.
TEST(FrameStore, AFrameThatCanGoNowhereIsRefused) {
    qsapi::FrameStore store(100, "/nonexistent-dir");
    const auto small = Bytes(60, 1), big = Bytes(60, 2);
    EXPECT_EQ(store.Append(1, 0, small.data(), small.size()), 0);
    EXPECT_EQ(store.Append(1, 40, big.data(), big.size()), -1);
    EXPECT_EQ(store.Count(), 1);
}

// Frames of cameras 1 and 2, 40 ms apart, alternating: index i at i * 40 ms.
class PlaybackTest : public testing::Test {
protected:
    // The playback reads the store and asks the lambda for the time, so each test moves the clock
    // by changing `now`; a 1 MiB budget keeps every frame in memory.
    PlaybackTest() : store(1 << 20, "/tmp"), playback(store, [this] { return now; }) {}

    // Continues from the current count so that index i always has time 1,000,000 + 40 * i and
    // camera 1 + i % 2, however many calls are made.
    void AddFrames(int count) {
        const uint8_t byte = 0;
        for (int i = store.Count(), end = store.Count() + count; i < end; ++i)
            store.Append(1 + i % 2, 1'000'000 + 40 * i, &byte, 1);
    }

    int64_t now = 5000;
    qsapi::FrameStore store;
    qsapi::Playback playback;
};

// Restart takes the search's frame total; Advance returns the indexes to show now, and NextDueMs
// is the clock time the next one is due.
TEST_F(PlaybackTest, ShowsFrameZeroFirstThenPlaysInTimeAtTheSpeed) {
    EXPECT_EQ(playback.Frame(), -1) << "no search yet";
    playback.Restart(10);
    EXPECT_TRUE(playback.Advance().empty()) << "frame 0 not downloaded yet";
    AddFrames(10);
    EXPECT_EQ(playback.NextDueMs(), now);
    EXPECT_EQ(playback.Advance(), std::vector<int>{0});
    EXPECT_EQ(playback.NextDueMs(), now + 40);
    now += 39;
    EXPECT_TRUE(playback.Advance().empty());
    now += 1;
    EXPECT_EQ(playback.Advance(), std::vector<int>{1});
    EXPECT_EQ(playback.Frame(), 1);

    // At speed 200 the 40 ms gap between frames takes 40 / 2 = 20 ms of clock.
    ASSERT_TRUE(playback.SetSpeed(200));
    EXPECT_EQ(playback.NextDueMs(), now + 20) << "twice as fast";
    now += 20;
    EXPECT_EQ(playback.Advance(), std::vector<int>{2});
}

// Backwards from frame 5 at -100: frame 4 is due 40 ms later and frame 3 80 ms later, so after 80
// ms both are passed, and the last of each camera (3 for camera 2, 4 for camera 1) is returned.
TEST_F(PlaybackTest, PlaysBackwardsPausesAndSteps) {
    AddFrames(10);
    playback.Restart(10);
    ASSERT_TRUE(playback.SetFrame(5));
    EXPECT_EQ(playback.Advance(), std::vector<int>{5});
    ASSERT_TRUE(playback.SetSpeed(-100));
    now += 80;
    EXPECT_EQ(playback.Advance(), (std::vector<int>{3, 4})) << "one per camera, in index order";
    EXPECT_EQ(playback.Frame(), 3);

    ASSERT_TRUE(playback.SetSpeed(0));
    EXPECT_EQ(playback.NextDueMs(), -1) << "paused: nothing due";
    now += 10'000;
    EXPECT_TRUE(playback.Advance().empty());
    ASSERT_TRUE(playback.SetFrame(4));
    EXPECT_EQ(playback.Advance(), std::vector<int>{4}) << "a step shows its frame while paused";

    // Ten seconds backwards is far past frame 0, which is only 160 ms before frame 4; the last
    // frame of each camera reached, 0 and 1, comes out.
    ASSERT_TRUE(playback.SetSpeed(-100));
    now += 10'000;
    EXPECT_EQ(playback.Advance(), (std::vector<int>{0, 1}));
    EXPECT_EQ(playback.Frame(), 0);
    EXPECT_EQ(playback.NextDueMs(), -1) << "stops at the first frame";
}

// Speeds up to kMaxPlaySpeed in either direction are taken, bounds included; with four frames only
// indexes 0 to 3 are valid.
TEST_F(PlaybackTest, RefusesSpeedsAndFramesOutOfRange) {
    AddFrames(4);
    playback.Restart(4);
    EXPECT_TRUE(playback.SetSpeed(qsapi::kMaxPlaySpeed));
    EXPECT_TRUE(playback.SetSpeed(-qsapi::kMaxPlaySpeed));
    EXPECT_FALSE(playback.SetSpeed(qsapi::kMaxPlaySpeed + 1));
    EXPECT_FALSE(playback.SetSpeed(-qsapi::kMaxPlaySpeed - 1));
    EXPECT_EQ(playback.Speed(), -qsapi::kMaxPlaySpeed) << "a refused speed changes nothing";
    EXPECT_FALSE(playback.SetFrame(-1));
    EXPECT_FALSE(playback.SetFrame(4));
    EXPECT_TRUE(playback.SetFrame(3));
}

// Only two of the six frames expected are in the store, so playback stops at frame 1 and waits.
TEST_F(PlaybackTest, WaitsAtTheEndOfTheDownloadAndGoesOnWhenMoreArrives) {
    AddFrames(2);
    playback.Restart(6);
    EXPECT_EQ(playback.Advance(), std::vector<int>{0});
    now += 1000;
    EXPECT_EQ(playback.Advance(), std::vector<int>{1});
    EXPECT_EQ(playback.NextDueMs(), -1) << "frame 2 is not there yet";
    now += 1000;
    AddFrames(4);
    // Frame 2 becomes due at once when it arrives, rather than 40 ms after frame 1's time, which
    // has long passed.
    EXPECT_EQ(playback.NextDueMs(), now);
    EXPECT_EQ(playback.Advance(), std::vector<int>{2}) << "no frame skipped while waiting";
    EXPECT_EQ(playback.NextDueMs(), now + 40);
    // A jump forward is shown by the next Advance, without waiting for frame 5's time.
    EXPECT_TRUE(playback.SetFrame(5));
    EXPECT_EQ(playback.Advance(), std::vector<int>{5});
    EXPECT_EQ(playback.NextDueMs(), -1) << "the last frame: playback stops";
}

// A download that runs ahead of playback one frame at a time must not
// drag the picture along at download speed.
TEST_F(PlaybackTest, FramesThatArriveEarlyWaitForTheirTime) {
    // Frames arrive 1 ms apart but are 40 ms apart in time; frame 0 is shown at 5000, so frame 1
    // is due at 5040 and frame 2 at 5080, and at 5080 both come out, one for each camera.
    playback.Restart(10);
    AddFrames(1);
    EXPECT_EQ(playback.Advance(), std::vector<int>{0});
    for (int i = 1; i < 10; ++i) {
        now += 1;
        AddFrames(1);
        EXPECT_TRUE(playback.Advance().empty()) << "frame " << i << " arrived early";
    }
    EXPECT_EQ(playback.Frame(), 0);
    EXPECT_EQ(playback.NextDueMs(), 5000 + 40);
    now = 5000 + 80;
    EXPECT_EQ(playback.Advance(), (std::vector<int>{1, 2})) << "1x from frame 0";
}

// Delays go 250, 500, 1000, then 2000 capped to 1500, and stay at the cap until Reset.
TEST(Backoff, DoublesUpToTheCapAndStartsOverAfterAReset) {
    using ms = std::chrono::milliseconds;
    qsapi::Backoff backoff(ms(250), ms(1500));
    const int expected[] = {250, 500, 1000, 1500, 1500};
    for (int delay : expected) EXPECT_EQ(backoff.Next(), ms(delay));
    backoff.Reset();
    EXPECT_EQ(backoff.Next(), ms(250));
}

}  // namespace
