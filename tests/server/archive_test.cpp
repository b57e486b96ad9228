// The archive on real files: recording and reading back, recovery after a
// crash (a real SIGKILL), retention, and a real full file system (tmpfs).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "driven_clock.h"
#include "server/archive/archive_search.h"
#include "server/archive/index.h"
#include "server/archive/recorder.h"

namespace qs::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int64_t kT0 = 1'700'000'000'000;  // a whole second
constexpr int32_t kT0s = kT0 / 1000;

// Distinct, reproducible bytes for each camera and time, of varying size.
proto::Bytes PacketBytes(int32_t camera, int64_t time_ms) {
    const size_t size = 100 + static_cast<size_t>((time_ms / 10 * 7 + camera * 13) % 1900);
    proto::Bytes data(size);
    uint32_t x = static_cast<uint32_t>(time_ms * 2654435761u) ^ static_cast<uint32_t>(camera);
    for (uint8_t& b : data) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return data;
}

MediaPacket Packet(int32_t camera, int64_t time_ms, bool keyframe) {
    return {time_ms, keyframe, PacketBytes(camera, time_ms)};
}

StreamFormat H264(int width) {
    return {proto::Codec::kH264, width, 240, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68}};
}

const StreamFormat kJpeg{proto::Codec::kJpeg, 320, 240, {}};

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<ArchiveFrame> ReadAll(ArchiveSearch& search) {
    std::vector<ArchiveFrame> frames;
    while (auto frame = search.Next()) frames.push_back(std::move(*frame));
    return frames;
}

// A camera's segment files, oldest first.
std::vector<fs::path> Segments(const std::string& folder, int32_t camera) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(folder) / std::to_string(camera);
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return std::stoll(a.stem().string()) < std::stoll(b.stem().string());
    });
    return files;
}

int64_t SegmentBytes(const std::string& folder, int32_t camera) {
    int64_t total = 0;
    for (const fs::path& f : Segments(folder, camera))
        total += static_cast<int64_t>(fs::file_size(f));
    return total;
}

// Every frame read back has the bytes recorded for its camera and time; the
// camera's frames are its recorded sequence from the first, without gaps.
void ExpectUnbrokenRun(const std::vector<ArchiveFrame>& frames, size_t position, int32_t camera,
                       int64_t first_ms, int64_t step_ms, size_t* count) {
    int64_t expected = first_ms;
    *count = 0;
    for (const ArchiveFrame& f : frames) {
        if (f.camera != position) continue;
        ASSERT_EQ(f.packet.time_ms, expected) << "camera " << camera;
        ASSERT_EQ(f.packet.data, PacketBytes(camera, f.packet.time_ms)) << "at " << expected;
        expected += step_ms;
        ++*count;
    }
}

class Archive : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qsserver-archive-XXXXXX";
        m_root = mkdtemp(pattern);
        m_folder = m_root + "/rec";
    }
    void TearDown() override {
        if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
        fs::remove_all(m_root);
    }

    RecorderOptions Options() const {
        RecorderOptions o;
        o.folder = m_folder;
        o.segment_length = 1s;
        o.max_age = std::chrono::hours(24 * 365 * 10);  // kT0 is years ago
        return o;
    }

    std::string m_root;
    std::string m_folder;
    bool m_mounted = false;
};

TEST_F(Archive, ReadsBackExactlyTheRecordedFramesInTimeOrderAcrossCameras) {
    // Camera 7: H.264 at 10 fps, a keyframe every 5th frame, a new size after 5 s.
    // Camera 3: JPEG at 4 fps, so that some frames share a time with camera 7.
    struct Recorded {
        size_t position;
        MediaPacket packet;
        int width;
    };
    std::vector<Recorded> recorded;
    Recorder recorder(Options());
    for (int64_t t = kT0; t < kT0 + 10000; t += 50) {
        if ((t - kT0) % 100 == 0) {
            const int width = t < kT0 + 5000 ? 320 : 640;
            const MediaPacket p = Packet(7, t, (t - kT0) % 500 == 0);
            recorder.Record(7, H264(width), p);
            recorded.push_back({0, p, width});
        }
        if ((t - kT0) % 250 == 0) {
            const MediaPacket p = Packet(3, t, true);
            recorder.Record(3, kJpeg, p);
            recorded.push_back({1, p, 320});
        }
    }
    recorder.Flush();
    EXPECT_EQ(recorder.Stats().packets_recorded, recorded.size());
    EXPECT_EQ(recorder.Stats().packets_dropped, 0u);
    EXPECT_GE(Segments(m_folder, 7).size(), 10u) << "a new segment every second of video";
    EXPECT_GE(Segments(m_folder, 3).size(), 10u);

    // Seconds 2 to 6: across segment boundaries and the format change.
    std::vector<Recorded> expected;
    for (const Recorded& r : recorded) {
        if (r.packet.time_ms >= kT0 + 2000 && r.packet.time_ms < kT0 + 7000) expected.push_back(r);
    }
    std::stable_sort(expected.begin(), expected.end(), [](const Recorded& a, const Recorded& b) {
        return a.packet.time_ms != b.packet.time_ms ? a.packet.time_ms < b.packet.time_ms
                                                    : a.position < b.position;
    });
    ArchiveSearch search(m_folder, {7, 3}, kT0s + 2, kT0s + 6);
    EXPECT_EQ(search.Total(), expected.size());
    const std::vector<ArchiveFrame> frames = ReadAll(search);
    ASSERT_EQ(frames.size(), expected.size());
    const StreamFormat* formats_seen[2] = {nullptr, nullptr};
    int format_changes[2] = {0, 0};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const ArchiveFrame& f = frames[i];
        EXPECT_EQ(f.index, i);
        EXPECT_EQ(f.camera, expected[i].position);
        EXPECT_EQ(f.packet.time_ms, expected[i].packet.time_ms);
        EXPECT_EQ(f.packet.keyframe, expected[i].packet.keyframe);
        EXPECT_EQ(f.packet.data, expected[i].packet.data);
        ASSERT_TRUE(f.format);
        EXPECT_EQ(f.format->width, expected[i].width);
        EXPECT_EQ(*f.format, f.camera == 0 ? H264(expected[i].width) : kJpeg);
        if (formats_seen[f.camera] != f.format.get()) ++format_changes[f.camera];
        formats_seen[f.camera] = f.format.get();
    }
    EXPECT_EQ(format_changes[0], 2) << "the first format, then the new size: not every segment";
    EXPECT_EQ(format_changes[1], 1);

    ArchiveSearch before(m_folder, {7, 3}, kT0s - 100, kT0s - 1);
    EXPECT_EQ(before.Total(), 0u);
    EXPECT_FALSE(before.Next());
    ArchiveSearch unknown(m_folder, {99}, kT0s, kT0s + 10);
    EXPECT_EQ(unknown.Total(), 0u);
    EXPECT_FALSE(unknown.Next());
}

TEST_F(Archive, ReadsBackWithoutARecorderRunning) {
    {
        Recorder recorder(Options());
        recorder.Record(4, kJpeg, Packet(4, kT0 + 100, true));
        recorder.Record(4, kJpeg, Packet(4, kT0 + 1100, true));
    }
    ArchiveSearch search(m_folder, {4}, kT0s, kT0s);
    EXPECT_EQ(search.Total(), 1u);
    const std::vector<ArchiveFrame> frames = ReadAll(search);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].packet.data, PacketBytes(4, kT0 + 100));
}

TEST_F(Archive, AFullQueueDropsAndCountsWithOneLogLinePerEpisode) {
    RecorderOptions o = Options();
    o.max_queued_bytes = 0;  // a writer that never keeps up
    testing::internal::CaptureStderr();
    {
        Recorder recorder(o);
        for (int64_t t = kT0; t < kT0 + 1000; t += 100) {
            recorder.Record(1, kJpeg, Packet(1, t, true));
        }
        recorder.Flush();
        EXPECT_EQ(recorder.Stats().packets_dropped, 10u);
        EXPECT_EQ(recorder.Stats().packets_recorded, 0u);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t first = log.find("recording falls behind, dropping packets (" + m_folder + ")");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("recording falls behind", first + 1), std::string::npos) << log;
}

TEST_F(Archive, NothingRecordedYetGivesNoFrames) {
    ArchiveSearch search(m_folder, {1, 2}, kT0s, kT0s + 100);
    EXPECT_EQ(search.Total(), 0u);
    EXPECT_FALSE(search.Next());
}

void RecordSteadily(Recorder& recorder, int32_t camera, int64_t from_ms, int64_t to_ms,
                    int64_t step_ms) {
    for (int64_t t = from_ms; t < to_ms; t += step_ms) {
        recorder.Record(camera, kJpeg, Packet(camera, t, (t - from_ms) % (5 * step_ms) == 0));
    }
}

void AppendTo(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

TEST_F(Archive, RecoveryCutsTheNewestSegmentsAndRemovesFilesWithoutRows) {
    {
        Recorder recorder(Options());
        RecordSteadily(recorder, 1, kT0, kT0 + 3000, 100);
        RecordSteadily(recorder, 2, kT0, kT0 + 3000, 100);
    }
    const std::vector<fs::path> one = Segments(m_folder, 1);
    const std::vector<fs::path> two = Segments(m_folder, 2);
    ASSERT_EQ(one.size(), 3u);
    ASSERT_EQ(two.size(), 3u);
    const auto newest_one_size = fs::file_size(one.back());
    const auto older_one_size = fs::file_size(one[1]);
    const auto newest_two_size = fs::file_size(two.back());

    const std::string past_older_end = "bytes past an older segment's end";
    AppendTo(one.back(), "a torn frame");               // written, never indexed
    AppendTo(one[1], past_older_end);                   // recovery leaves older segments alone
    fs::resize_file(two.back(), newest_two_size - 10);  // the last frame lost its end
    const fs::path stray = fs::path(m_folder) / "1" / (std::to_string(kT0 + 9000) + ".seg");
    AppendTo(stray, "a segment whose rows never got committed");

    Recorder reopened(Options());
    EXPECT_EQ(fs::file_size(one.back()), newest_one_size) << "torn tail cut";
    EXPECT_EQ(fs::file_size(one[1]), older_one_size + past_older_end.size())
        << "older segment untouched";
    EXPECT_FALSE(fs::exists(stray));
    const int64_t last_two = kT0 + 2900;
    EXPECT_EQ(fs::file_size(two.back()), newest_two_size - PacketBytes(2, last_two).size())
        << "cut back to the last whole frame";

    ArchiveSearch search(m_folder, {1, 2}, kT0s, kT0s + 2);
    EXPECT_EQ(search.Total(), 30u + 29u);
    const std::vector<ArchiveFrame> frames = ReadAll(search);
    size_t count = 0;
    ExpectUnbrokenRun(frames, 0, 1, kT0, 100, &count);
    EXPECT_EQ(count, 30u);
    ExpectUnbrokenRun(frames, 1, 2, kT0, 100, &count);
    EXPECT_EQ(count, 29u) << "the frame whose end was lost is gone from the index";
}

TEST_F(Archive, DamagedIndexIsReportedNotReplaced) {
    {
        Recorder recorder(Options());
        RecordSteadily(recorder, 1, kT0, kT0 + 20000, 20);
    }
    const std::string index = IndexPath(m_folder);
    const auto size = fs::file_size(index);
    ASSERT_GT(size, 3 * 4096u);
    {
        std::fstream f(index, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(4096);
        f << std::string(2 * 4096, '\x5a');
    }
    try {
        Recorder recorder(Options());
        FAIL() << "opened a damaged index";
    } catch (const ArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find(index), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::file_size(index), size);
    EXPECT_EQ(Segments(m_folder, 1).size(), 20u) << "no segment was removed";
}

TEST_F(Archive, KillNineLosesOnlyTheUncommittedTail) {
    // A segment (1 s of video) takes about 200 ms to write, rows are committed
    // every 100 ms: the kill mostly finds the newest segment with rows and a tail.
    constexpr int64_t kStep = 5;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        RecorderOptions o = Options();
        o.commit_interval = 100ms;
        Recorder recorder(o);
        for (int64_t t = kT0;; t += kStep) {
            recorder.Record(1, kJpeg, Packet(1, t, (t - kT0) % 100 == 0));
            recorder.Record(2, H264(320), Packet(2, t, (t - kT0) % 100 == 0));
            std::this_thread::sleep_for(1ms);
        }
    }
    // Killed with the newest segment well under way: rows committed for part
    // of it, most likely with a tail written past them.
    constexpr uintmax_t kHalfASegment = 100'000;  // of some 200 kB a second
    const bool started = WaitFor([&] {
        const std::vector<fs::path> segments = Segments(m_folder, 2);
        std::error_code gone;
        return segments.size() >= 5 && fs::file_size(segments.back(), gone) >= kHalfASegment;
    });
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::map<fs::path, uintmax_t> before;
    for (int32_t camera : {1, 2}) {
        for (const fs::path& f : Segments(m_folder, camera)) before[f] = fs::file_size(f);
    }
    // All but the newest two files (the newest may have no rows yet): whole seconds of video.
    const size_t old_segments = Segments(m_folder, 1).size() - 2;

    RecorderOptions o = Options();
    Recorder reopened(o);  // runs quick_check: throws when the index is damaged
    ArchiveSearch search(m_folder, {1, 2}, kT0s, kT0s + 3600);
    const std::vector<ArchiveFrame> frames = ReadAll(search);
    ASSERT_EQ(frames.size(), search.Total());
    size_t count[2] = {0, 0};
    ExpectUnbrokenRun(frames, 0, 1, kT0, kStep, &count[0]);
    ExpectUnbrokenRun(frames, 1, 2, kT0, kStep, &count[1]);
    EXPECT_GE(count[0], old_segments * 1000 / kStep) << "every older segment reads back whole";
    int64_t indexed = 0;
    for (const ArchiveFrame& f : frames) indexed += static_cast<int64_t>(f.packet.data.size());
    EXPECT_EQ(SegmentBytes(m_folder, 1) + SegmentBytes(m_folder, 2), indexed)
        << "no byte on disk past the last indexed frame";
    uintmax_t cut = 0, removed = 0;
    for (const auto& [file, size] : before) {
        if (!fs::exists(file)) {
            removed += size;
        } else {
            cut += size - fs::file_size(file);
        }
    }
    std::cout << "kill -9: cut " << cut << " bytes of torn tail from indexed segments, removed "
              << removed << " bytes of segments without rows; " << frames.size()
              << " frames kept\n";

    // Recording goes on after the crash.
    const int64_t resume = kT0 + 3600 * 1000;
    RecordSteadily(reopened, 1, resume, resume + 2000, 100);
    reopened.Flush();
    ArchiveSearch after(m_folder, {1}, kT0s + 3600, kT0s + 3601);
    EXPECT_EQ(after.Total(), 20u);
    size_t resumed = 0;
    ExpectUnbrokenRun(ReadAll(after), 0, 1, resume, 100, &resumed);
    EXPECT_EQ(resumed, 20u);
}

// Ten 10 000-byte segments per camera, camera 2's half a second after camera 1's.
void RecordTenSegmentsEach(Recorder& recorder, int64_t t0) {
    for (int64_t t = t0; t < t0 + 10000; t += 100) {
        recorder.Record(1, kJpeg, {t, true, proto::Bytes(1000, 1)});
        recorder.Record(2, kJpeg, {t + 500, true, proto::Bytes(1000, 2)});
    }
}

std::vector<std::string> Stems(const std::vector<fs::path>& files) {
    std::vector<std::string> stems;
    for (const fs::path& f : files) stems.push_back(f.stem().string());
    return stems;
}

std::vector<std::string> StemsFrom(int64_t first_ms, int n) {
    std::vector<std::string> stems;
    for (int i = 0; i < n; ++i) stems.push_back(std::to_string(first_ms + i * 1000));
    return stems;
}

TEST_F(Archive, BudgetRemovesTheOldestSegmentsAcrossCamerasFirst) {
    RecorderOptions o = Options();
    o.max_bytes = 75000;  // seven of the twenty segments
    Recorder recorder(o);
    RecordTenSegmentsEach(recorder, kT0);
    recorder.Flush();

    // Oldest first across cameras: 1@0 s, 2@0.5 s, 1@1 s, ... so the seven
    // newest are camera 1's from 7 s and camera 2's from 6.5 s.
    EXPECT_EQ(Stems(Segments(m_folder, 1)), StemsFrom(kT0 + 7000, 3));
    EXPECT_EQ(Stems(Segments(m_folder, 2)), StemsFrom(kT0 + 6500, 4));
    ArchiveSearch search(m_folder, {1, 2}, kT0s, kT0s + 20);
    EXPECT_EQ(search.Total(), 70u) << "rows went with their files";
    const std::vector<ArchiveFrame> frames = ReadAll(search);
    ASSERT_EQ(frames.size(), 70u);
    EXPECT_EQ(frames.front().packet.time_ms, kT0 + 6500);
    EXPECT_EQ(frames.front().camera, 1u);
}

// Retention on a driven clock: a segment goes the moment its last frame is
// older than max_age, not a millisecond before; newer ones stay.
TEST_F(Archive, AgeRemovesSegmentsWhoseLastFrameIsTooOld) {
    qstest::DrivenClock clock;
    const int64_t t0 = clock.WallMs();
    RecorderOptions o = Options();
    o.max_age = 2h;
    o.retention_interval = 1ms;  // every time the writer looks, on the driven clock
    Recorder recorder(o, clock);
    RecordTenSegmentsEach(recorder, t0);
    RecordTenSegmentsEach(recorder, t0 + 3600 * 1000);
    recorder.Flush();
    ASSERT_EQ(Segments(m_folder, 1).size(), 20u);

    // Camera 1's first segment ends at t0 + 900, camera 2's at t0 + 1400.
    const int64_t max_age = 2 * 3600 * 1000;
    const struct {
        int64_t age_of_t0;  // how old t0 is, on the clock
        int64_t first_kept_1, first_kept_2;
    } steps[] = {
        {max_age + 900, t0, t0 + 500},           // as old as allowed: kept
        {max_age + 901, t0 + 1000, t0 + 500},    // older: gone
        {max_age + 1401, t0 + 1000, t0 + 1500},  // camera 2's too
        {max_age + 9900, t0 + 9000, t0 + 9500},  // all but the newest of the first hour
        {max_age + 10401, t0 + 3600 * 1000, t0 + 3600 * 1000 + 500},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.age_of_t0);
        clock.Advance(t0 + step.age_of_t0 - clock.WallMs());
        recorder.Flush();  // the writer wakes, and retention runs
        // The camera's segments from `first` on: of the first ten, then the hour's.
        const auto kept = [&](int32_t camera, int64_t first) {
            const int64_t offset = camera == 2 ? 500 : 0;
            std::vector<std::string> stems;
            for (int64_t t = first; t < t0 + 10000 + offset; t += 1000) {
                stems.push_back(std::to_string(t));
            }
            for (const std::string& s : StemsFrom(t0 + 3600 * 1000 + offset, 10)) {
                stems.push_back(s);
            }
            return stems;
        };
        EXPECT_EQ(Stems(Segments(m_folder, 1)), kept(1, step.first_kept_1));
        EXPECT_EQ(Stems(Segments(m_folder, 2)), kept(2, step.first_kept_2));
    }
    const int32_t old_s = static_cast<int32_t>(t0 / 1000);
    EXPECT_EQ(ArchiveSearch(m_folder, {1, 2}, old_s, old_s + 20).Total(), 0u) << "rows went too";
    const int32_t new_s = old_s + 3600;
    EXPECT_EQ(ArchiveSearch(m_folder, {1, 2}, new_s, new_s + 20).Total(), 200u);
}

// Camera 1 at 10 fps, 1000 bytes a frame, each frame's bytes its own:
// one 10 000-byte segment per second of [from_s, to_s).
proto::Bytes SteadyFrame(int64_t time_ms) {
    proto::Bytes data = PacketBytes(1, time_ms);
    data.resize(1000, 0x55);
    return data;
}

void RecordSeconds(Recorder& recorder, int from_s, int to_s) {
    for (int64_t t = kT0 + from_s * 1000; t < kT0 + to_s * 1000; t += 100) {
        recorder.Record(1, kJpeg, {t, true, SteadyFrame(t)});
    }
    recorder.Flush();
}

// Thirty segments fill the budget; searches may hold a tenth more.
RecorderOptions ThirtySegmentBudget(RecorderOptions o) {
    o.max_bytes = 300000;
    return o;
}

TEST_F(Archive, ASearchGetsEveryFrameItAnnouncedThoughRetentionWantsThem) {
    Recorder recorder(ThirtySegmentBudget(Options()));
    RecordSeconds(recorder, 0, 30);
    std::vector<ArchiveFrame> frames;
    {
        // The first two seconds, the oldest segments; the client takes one
        // frame, then holds back its credit while recording goes on and
        // retention wants those segments for the budget.
        ArchiveSearch search(m_folder, {1}, kT0s, kT0s + 1, recorder.Holds());
        ASSERT_EQ(search.Total(), 20u);
        frames.push_back(*search.Next());
        RecordSeconds(recorder, 30, 32);
        EXPECT_EQ(Stems(Segments(m_folder, 1)), StemsFrom(kT0, 32)) << "none removed yet";
        for (auto frame = search.Next(); frame; frame = search.Next()) {
            frames.push_back(std::move(*frame));
        }
    }
    ASSERT_EQ(frames.size(), 20u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(frames[i].index, i);
        EXPECT_EQ(frames[i].packet.time_ms, kT0 + static_cast<int64_t>(i) * 100);
        EXPECT_EQ(frames[i].packet.data, SteadyFrame(frames[i].packet.time_ms));
    }

    // The search is over: the next commit's retention frees what it held.
    RecordSeconds(recorder, 32, 33);
    EXPECT_EQ(Stems(Segments(m_folder, 1)), StemsFrom(kT0 + 3000, 30));
    EXPECT_EQ(SegmentBytes(m_folder, 1), 300000);
}

// A hold cannot keep retention back for ever: neither a client that stopped
// taking frames, nor one whose archive would grow past the budget's slack.
TEST_F(Archive, RetentionTakesHeldSegmentsFromAStalledSearchOrPastTheSlack) {
    struct Case {
        const char* name;
        int64_t idle_ms;   // on the clock, after the search's first frame
        int more_seconds;  // then recorded while the search waits
        int first_kept_s;
        int kept;
    };
    constexpr int64_t kStallLimit = 10 * 60 * 1000;
    const Case cases[] = {
        {"idle for the stall limit: still held", kStallLimit, 2, 0, 32},
        {"stalled", kStallLimit + 1, 2, 2, 30},
        {"past the slack", 0, 5, 5, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_folder);
        qstest::DrivenClock clock;
        RecorderOptions o = ThirtySegmentBudget(Options());
        o.search_stall_limit = std::chrono::milliseconds(kStallLimit);
        Recorder recorder(o, clock);
        RecordSeconds(recorder, 0, 30);
        ArchiveSearch search(m_folder, {1}, kT0s, kT0s + 1, recorder.Holds());
        ASSERT_EQ(search.Total(), 20u);
        ASSERT_TRUE(search.Next());
        clock.Advance(c.idle_ms);
        RecordSeconds(recorder, 30, 30 + c.more_seconds);
        EXPECT_EQ(Stems(Segments(m_folder, 1)), StemsFrom(kT0 + c.first_kept_s * 1000, c.kept));
        EXPECT_EQ(SegmentBytes(m_folder, 1), c.kept * 10000);
        if (c.first_kept_s == 0) {
            EXPECT_EQ(ReadAll(search).size(), 19u) << "the search gets every frame";
        } else {
            EXPECT_LT(ReadAll(search).size(), 19u) << "the search ends short";
        }
    }
}

TEST_F(Archive, FullDiskPausesCleanlyAndResumesWhenThereIsRoom) {
    fs::create_directories(m_folder);
    if (mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=4m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    m_mounted = true;
    const fs::path filler = fs::path(m_folder) / "filler";
    std::ofstream(filler, std::ios::binary) << std::string(1 << 20, 'f');

    RecorderOptions o = Options();
    o.segment_length = 10min;  // one segment until the pause: its tail must be cut back
    o.resume_free_bytes = 512 << 10;
    o.space_check_interval = 50ms;
    testing::internal::CaptureStderr();
    auto recorder = std::make_unique<Recorder>(o);
    int64_t t = kT0;
    // 8 KiB frames, committed every 20, until the disk is full.
    auto record = [&](int frames) {
        for (int i = 0; i < frames; ++i, t += 40) {
            MediaPacket p{t, (t - kT0) % 400 == 0, proto::Bytes(8192, static_cast<uint8_t>(t))};
            recorder->Record(5, H264(320), p);
            if (i % 20 == 19) recorder->Flush();
        }
        recorder->Flush();
    };
    for (int round = 0; round < 100 && !recorder->Stats().paused; ++round) record(20);
    const RecorderStats paused = recorder->Stats();
    ASSERT_TRUE(paused.paused) << "4 MiB must fill up";
    EXPECT_GT(paused.packets_dropped, 0u);
    const int64_t full_at = t;

    // What was committed reads back whole, and files hold no uncommitted bytes.
    auto check_archive = [&](uint64_t expected_frames) {
        ArchiveSearch search(m_folder, {5}, kT0s, kT0s + 3600);
        EXPECT_EQ(search.Total(), expected_frames);
        int64_t bytes = 0;
        size_t n = 0;
        while (auto f = search.Next()) {
            EXPECT_EQ(f->packet.data, proto::Bytes(8192, static_cast<uint8_t>(f->packet.time_ms)));
            bytes += static_cast<int64_t>(f->packet.data.size());
            ++n;
        }
        EXPECT_EQ(n, expected_frames);
        EXPECT_EQ(SegmentBytes(m_folder, 5), bytes);
    };
    check_archive(paused.packets_recorded);
    record(50);
    EXPECT_EQ(recorder->Stats().packets_recorded, paused.packets_recorded) << "still paused";

    fs::remove(filler);
    ASSERT_TRUE(WaitFor([&] { return !recorder->Stats().paused; }));
    record(50);
    const RecorderStats resumed = recorder->Stats();
    EXPECT_GT(resumed.packets_recorded, paused.packets_recorded);
    check_archive(resumed.packets_recorded);
    ArchiveSearch after(m_folder, {5}, static_cast<int32_t>(full_at / 1000), kT0s + 3600);
    EXPECT_GT(after.Total(), 0u) << "frames recorded after the pause";

    recorder.reset();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("recording paused: disk full (" + m_folder + ")"), std::string::npos) << log;
    EXPECT_NE(log.find("recording resumed (" + m_folder + ")"), std::string::npos) << log;
    Recorder reopened(o);  // quick_check passes and recovery finds nothing to fix
    check_archive(resumed.packets_recorded);
}

}  // namespace
}  // namespace qs::server
