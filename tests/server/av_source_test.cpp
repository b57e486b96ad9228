// Real video sources read with FFmpeg: files made by make-media.sh, and the
// RTSP and MJPEG-over-HTTP test servers of tests/support on loopback.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "jpeg_check.h"
#include "loopback_listener.h"
#include "media_fixture.h"
#include "server/media/av_source.h"
#include "server/media/bitstream.h"

namespace qs::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::CapturedStderr;
using test::kSupport;
using test::TestServer;
// kFps is both the packets per second and the packets per keyframe interval. For example, 3 * kFps
// = 75 packets is three seconds of a 25 fps file, with keyframes at packets 0, 25 and 50.
constexpr int kFps = 25;  // make-media.sh's rate and keyframe interval (one a second)

// Everything a source delivered, for a test thread to wait on.
class Recorder {
public:
    // Returns three callbacks that capture this, so the Recorder must outlive any source that
    // calls them. Each callback appends under the mutex and then wakes all waiters. The format
    // callback also records packets.size() at that moment, which is the index of the next packet:
    // a format that arrives after 25 packets records 25.
    AvSourceCallbacks Callbacks() {
        return {[this](const StreamFormat& f) {
                    // The lambda runs inside Add, before Add returns, so capturing f by reference
                    // cannot outlive it.
                    Add([&] {
                        formats.push_back(f);
                        format_before_packet.push_back(packets.size());
                    });
                },
                [this](const MediaPacket& p) { Add([&] { packets.push_back(p); }); },
                [this](bool lost) { Add([&] { losses.push_back(lost); }); }};
    }
    // Waits until `done` holds (called under the lock), at most `timeout`.
    template <typename Done>
    bool WaitUntil(Done done, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for checks the predicate under the lock before it first sleeps and after every
        // wake. A condition that already holds returns true at once, and false means the timeout
        // passed first.
        return changed.wait_for(lock, timeout, [&] { return done(); });
    }
    // Waits for at least n packets. Callbacks keep appending until the source stops, so tests read
    // only the first n entries.
    bool WaitForPackets(size_t n, std::chrono::milliseconds timeout = 20s) {
        return WaitUntil([&] { return packets.size() >= n; }, timeout);
    }

    // The fields below are written on the source's callback thread. A reader holds mutex, or reads
    // only after the source's Stop, as the tests do.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<StreamFormat> formats;
    // Runs parallel to formats: entry i belongs to formats[i].
    std::vector<size_t> format_before_packet;  // the index of the packet each format preceded
    std::vector<MediaPacket> packets;
    std::vector<bool> losses;

private:
    // Notifies after the lock_guard's scope ends, so a woken waiter does not block at once on a
    // mutex that is still held.
    template <typename F>
    void Add(F f) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            f();
        }
        changed.notify_all();
    }
};

class AvSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/qs-media-XXXXXX";
        s_dir = mkdtemp(pattern);
        const std::string make = kSupport + "/make-media.sh " + s_dir + " 2";
        // A nonzero exit of the script fails the suite setup, and the message shows the command
        // that was run.
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }
    // Deletes the directory together with every generated media file.
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }
    static std::string Media(const std::string& name) { return s_dir + "/" + name; }

    // Shortened stall, open and retry delays, so that tests of loss and retry finish in seconds.
    // The first retry waits 200 ms and no retry waits more than 1 s.
    static AvSourceOptions QuickOptions() {
        AvSourceOptions o;
        o.stall_timeout = 2s;
        o.open_timeout = 3s;
        o.retry.first = 200ms;
        o.retry.cap = 1s;
        return o;
    }

    // Shared by every test of the suite and set only in SetUpTestSuite.
    static std::string s_dir;
};
std::string AvSourceTest::s_dir;

// A loopback port that takes connections and never says a word: it holds
// each one open, or hangs up at once. It counts them, so that a test can wait
// for a source's attempts instead of for a while.
class SilentPeer {
public:
    // kHold keeps each accepted socket open until destruction, so a client's open waits for a
    // reply that never comes. kHangUp closes the socket at once, so each attempt fails quickly.
    enum class Then { kHold, kHangUp };
    explicit SilentPeer(Then then) : m_then(then) {
        uint16_t port = 0;
        m_listener = qstest::ListenOnLoopback(port);
        EXPECT_GE(m_listener, 0) << "no listening socket";
        m_host = "127.0.0.1:" + std::to_string(port);
        // The thread starts last, after m_listener and m_host are set, because Serve reads the
        // listener.
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentPeer() {
        // Serve sees the flag within one 50 ms poll. The join comes before any close because Serve
        // appends to m_held until it returns.
        m_stop = true;
        m_thread.join();
        for (int fd : m_held) close(fd);
        close(m_listener);
    }
    const std::string& Host() const { return m_host; }
    bool WaitForConnections(size_t n, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_connections >= n; });
    }

private:
    void Serve() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            // The 50 ms timeout makes the loop recheck m_stop at least that often; a timeout or an
            // error just loops again.
            if (poll(&p, 1, 50) <= 0) continue;  // a bound on how late a stop is seen
            // SOCK_CLOEXEC keeps held sockets from being inherited by programs this test process
            // starts.
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (m_then == Then::kHangUp) {
                close(fd);
            } else {
                // m_held is touched only by this thread until the destructor has joined it, so it
                // takes no lock.
                m_held.push_back(fd);
            }
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                // The count rises only after the socket is held or closed, so a waiter never sees
                // a connection that is still being handled.
                ++m_connections;
            }
            m_changed.notify_all();
        }
    }

    const Then m_then;
    int m_listener = -1;
    std::string m_host;
    std::vector<int> m_held;
    // Atomic because the destructor writes it on another thread.
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    size_t m_connections = 0;
    std::thread m_thread;
};

// std::equal reads up to four bytes of b without checking its size, so callers check the size
// first: ExpectCodedFormat asserts at least 5 bytes and the RTSP test at least 4. A four-byte code
// 00 00 00 01 fails the three-byte comparison at its third byte and matches the second comparison.
bool StartsWithStartCode(const proto::Bytes& b) {
    const proto::Bytes three = {0, 0, 1}, four = {0, 0, 0, 1};
    return std::equal(three.begin(), three.end(), b.begin()) ||
           std::equal(four.begin(), four.end(), b.begin());
}

void ExpectCodedFormat(const StreamFormat& f, proto::Codec codec) {
    EXPECT_EQ(f.codec, codec);
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);
    if (codec == proto::Codec::kJpeg) {
        EXPECT_TRUE(f.config.empty());
        return;
    }
    ASSERT_GE(f.config.size(), 5u);
    EXPECT_TRUE(StartsWithStartCode(f.config));
    EXPECT_TRUE(HasSequenceParameterSet(codec, f.config));
}

bool StartsWithJpegMarker(const proto::Bytes& b) {
    // Checks the JPEG start-of-image marker FF D8, and requires more than two bytes.
    return b.size() > 2 && b[0] == 0xff && b[1] == 0xd8;
}

// A file plays at its own rate, keyframes where the file has them, and goes
// on past its end: 75 packets of a 2 s file are three seconds and one loop.
TEST_F(AvSourceTest, FilesPlayInALoopAtTheirRate) {
    const struct {
        const char* file;
        proto::Codec codec;
    } cases[] = {
        {"h264.mp4", proto::Codec::kH264},  {"h264.mkv", proto::Codec::kH264},
        {"h264.h264", proto::Codec::kH264}, {"h265.mp4", proto::Codec::kH265},
        {"mjpeg.avi", proto::Codec::kJpeg},
    };
    // Side by side, so that the suite waits three seconds, not fifteen.
    std::vector<std::unique_ptr<Recorder>> recorders;
    // Declared after recorders, so this vector is destroyed first and no source outlives the
    // Recorder its callbacks point into.
    std::vector<std::unique_ptr<AvSource>> sources;
    for (const auto& k : cases) {
        recorders.push_back(std::make_unique<Recorder>());
        sources.push_back(std::make_unique<AvSource>(Media(k.file), recorders.back()->Callbacks()));
        sources.back()->Start();
    }
    // 75 packets is more than the 2 s file holds, so each source must wrap to the file's start at
    // least once.
    const size_t kCount = 3 * kFps;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].file);
        Recorder& r = *recorders[i];
        ASSERT_TRUE(r.WaitForPackets(kCount));
        // The source stops before its recorder's fields are read without the lock.
        sources[i]->Stop();
        ASSERT_EQ(r.formats.size(), 1u) << "the format is the same on every pass";
        ExpectCodedFormat(r.formats[0], cases[i].codec);
        // A single report of false, and never a report of true, while the file plays and loops.
        EXPECT_EQ(r.losses, std::vector<bool>{false});
        for (size_t n = 0; n < kCount; ++n) {
            SCOPED_TRACE("packet " + std::to_string(n));
            const MediaPacket& p = r.packets[n];
            // For H.264 and H.265, n = 0, 25 and 50 are keyframes, and n = 50 is the first packet
            // of the second pass. Every MJPEG picture is a keyframe.
            EXPECT_EQ(p.keyframe, cases[i].codec == proto::Codec::kJpeg || n % kFps == 0);
            if (n > 0) {
                // Timestamps never go back, even across the wrap to the file's start.
                EXPECT_GE(p.time_ms, r.packets[n - 1].time_ms);
            }
            if (cases[i].codec == proto::Codec::kJpeg) {
                EXPECT_TRUE(StartsWithJpegMarker(p.data));
            }
        }
        // Paced, not read as fast as the disk allows: 74 frame times are 2.96 s.
        EXPECT_GE(r.packets[kCount - 1].time_ms - r.packets[0].time_ms, 2500);
    }
}

// A camera that changes its resolution: the new format comes just before the
// first packet in it, and the old one again when the file starts over.
TEST_F(AvSourceTest, AnnouncesAFormatChangeBeforeItsFirstPacket) {
    Recorder r;
    AvSource source(Media("h264-resize.h264"), r.Callbacks());
    source.Start();
    // 51 packets reach index 50, the first packet of the second pass, so the third format has
    // arrived by then.
    ASSERT_TRUE(r.WaitForPackets(2 * kFps + 1));
    source.Stop();
    ASSERT_GE(r.formats.size(), 3u);
    EXPECT_EQ(r.format_before_packet[0], 0u);
    // The switch to 160x120 comes at 1 s, which is packet 25, and the return to the first size
    // comes at packet 50.
    EXPECT_EQ(r.format_before_packet[1], static_cast<size_t>(kFps));
    EXPECT_EQ(r.format_before_packet[2], static_cast<size_t>(2 * kFps));
    EXPECT_EQ(r.formats[1].width, 160);
    EXPECT_EQ(r.formats[1].height, 120);
    EXPECT_NE(r.formats[1].config, r.formats[0].config);
    EXPECT_TRUE(HasSequenceParameterSet(proto::Codec::kH264, r.formats[1].config));
    // Compares whole formats, config included, so the format announced after the loop is the first
    // one again.
    EXPECT_EQ(r.formats[2], r.formats[0]);
    ExpectCodedFormat(r.formats[0], proto::Codec::kH264);
}

TEST_F(AvSourceTest, RtspStreamsDeliverAnnexBWithKeyframes) {
    const struct {
        const char* file;
        proto::Codec codec;
    } cases[] = {{"h264.h264", proto::Codec::kH264}, {"h265.h265", proto::Codec::kH265}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file);
        // Declared before the source, so at the end of each iteration the source is destroyed
        // before its server.
        TestServer server("rtsp_server.py", Media(k.file));
        ASSERT_GT(server.Port(), 0);
        Recorder r;
        AvSource source("rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/cam", r.Callbacks(),
                        QuickOptions());
        source.Start();
        // Past the second keyframe, so that one came over the network.
        ASSERT_TRUE(r.WaitUntil([&] {
            // This predicate runs under the recorder's lock, so reading packets here is guarded.
            int keyframes = 0;
            for (const MediaPacket& p : r.packets) keyframes += p.keyframe;
            return keyframes >= 2;
        }));
        source.Stop();
        ASSERT_FALSE(r.formats.empty());
        ExpectCodedFormat(r.formats.back(), k.codec);
        for (const MediaPacket& p : r.packets) {
            // At least four bytes, so that StartsWithStartCode reads only within the packet.
            ASSERT_GE(p.data.size(), 4u);
            EXPECT_TRUE(StartsWithStartCode(p.data));
            if (p.keyframe) {
                // Each keyframe carries the sequence parameter set in its own data, not only in
                // the format's config.
                EXPECT_TRUE(HasSequenceParameterSet(k.codec, p.data));
            }
        }
    }
}

TEST_F(AvSourceTest, HttpMjpegDeliversThePictures) {
    TestServer server("mjpeg_http_server.py", Media("mjpeg.mjpeg"));
    ASSERT_GT(server.Port(), 0);
    Recorder r;
    AvSource source("http://127.0.0.1:" + std::to_string(server.Port()) + "/video.mjpg",
                    r.Callbacks(), QuickOptions());
    source.Start();
    ASSERT_TRUE(r.WaitForPackets(10));
    source.Stop();
    ASSERT_EQ(r.formats.size(), 1u);
    ExpectCodedFormat(r.formats[0], proto::Codec::kJpeg);
    for (size_t n = 0; n < 10; ++n) {
        SCOPED_TRACE("picture " + std::to_string(n));
        const std::optional<test::Picture> picture = test::DecodeJpeg(r.packets[n].data);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, 320);
        ASSERT_EQ(picture->height, 240);
        // make-media.sh's quadrants: red, green / blue, white.
        const auto pixel = [&](int x, int y) {
            // The picture is row-major RGB, 3 bytes a pixel, 320 pixels a row: (80, 56) starts at
            // (56 * 320 + 80) * 3 = 54000. Dividing each channel by 32 maps 255 to 7 and values
            // near 0 to 0, which absorbs small JPEG error. The four points lie well inside their
            // quadrants.
            const uint8_t* p = &picture->rgb[(static_cast<size_t>(y) * 320 + x) * 3];
            return std::vector<int>{p[0] / 32, p[1] / 32, p[2] / 32};
        };
        EXPECT_EQ(pixel(80, 56), (std::vector<int>{7, 0, 0}));
        EXPECT_EQ(pixel(240, 56), (std::vector<int>{0, 7, 0}));
        EXPECT_EQ(pixel(80, 168), (std::vector<int>{0, 0, 7}));
        EXPECT_EQ(pixel(240, 168), (std::vector<int>{7, 7, 7}));
    }
}

// A peer that stops answering (SIGSTOP) and one that goes away and comes
// back on the same port: each is lost within the stall deadline and
// returns with packets.
TEST_F(AvSourceTest, LostWhenTheCameraStallsOrGoesAndBackWhenItReturns) {
    // Held in a unique_ptr so the server can be destroyed and started again on the same port.
    auto server = std::make_unique<TestServer>("rtsp_server.py", Media("h264.h264"));
    const int port = server->Port();
    ASSERT_GT(port, 0);
    Recorder r;
    const AvSourceOptions options = QuickOptions();
    AvSource source("rtsp://127.0.0.1:" + std::to_string(port) + "/cam", r.Callbacks(), options);
    source.Start();
    ASSERT_TRUE(r.WaitForPackets(10));
    // losses counts every report, false or true. The expected sequence is false (playing), true
    // (stalled), false (back), true (closed) and false (back), so counts 2 to 5 mark each step.
    const auto wait_for_loss_value = [&](size_t count, std::chrono::milliseconds timeout) {
        return r.WaitUntil([&] { return r.losses.size() >= count; }, timeout);
    };
    const auto packets_now = [&] {
        const std::lock_guard<std::mutex> lock(r.mutex);
        return r.packets.size();
    };

    // A stopped process keeps its connection open but sends nothing, so only the stall timeout can
    // notice it.
    server->Signal(SIGSTOP);
    ASSERT_TRUE(wait_for_loss_value(2, options.stall_timeout + 2s)) << "a silent peer is lost";
    server->Signal(SIGCONT);
    ASSERT_TRUE(wait_for_loss_value(3, 20s));
    // packets_now() takes and releases the lock before WaitForPackets takes it again, so there is
    // no self-deadlock.
    EXPECT_TRUE(r.WaitForPackets(packets_now() + 10));

    // Destroying the server closes its end of the connection.
    server.reset();
    ASSERT_TRUE(wait_for_loss_value(4, options.stall_timeout + 2s)) << "a closed peer is lost";
    const size_t before_return = packets_now();
    // Starting again on the same port lets the source's retries of the unchanged URL reach it.
    server = std::make_unique<TestServer>("rtsp_server.py", Media("h264.h264"), port);
    ASSERT_EQ(server->Port(), port);
    ASSERT_TRUE(wait_for_loss_value(5, 20s));
    EXPECT_TRUE(r.WaitForPackets(before_return + 10));
    source.Stop();
    EXPECT_EQ(r.losses, (std::vector<bool>{false, true, false, true, false}));
}

// A plain TEST, because no generated media is needed: a bare name, a scheme FFmpeg is not used for
// here, and an empty string are each refused by the constructor.
TEST(AvSource, RefusesSourcesFfmpegDoesNotRead) {
    for (const char* source : {"synthetic", "ftp://u:p@h/x", ""}) {
        SCOPED_TRACE(source);
        Recorder r;
        EXPECT_THROW(AvSource(source, r.Callbacks()), std::invalid_argument);
    }
}

TEST_F(AvSourceTest, StopEndsABlockedOpenPromptly) {
    SilentPeer camera(SilentPeer::Then::kHold);  // accepts the connection, never answers
    Recorder r;
    AvSourceOptions options;
    // 60 s, so that a Stop that waited out the open timeout would far exceed the 10 s bound below.
    options.open_timeout = 60s;
    AvSource source("rtsp://" + camera.Host() + "/cam", r.Callbacks(), options);
    source.Start();
    // Stop is called only once the open is under way, not before it starts.
    ASSERT_TRUE(camera.WaitForConnections(1)) << "the source is opening";
    const auto before = Clock::now();
    source.Stop();
    EXPECT_LT(Clock::now() - before, 10s) << "not held for the open timeout";
    EXPECT_TRUE(r.packets.empty());
    EXPECT_TRUE(r.losses.empty()) << "a stop is no failure of the source";
}

// The keyframes of h264.mp4 are some 500 bytes, its other frames under 100.
TEST_F(AvSourceTest, DropsPacketsOverTheLimit) {
    CapturedStderr log;
    Recorder r;
    AvSourceOptions options;
    // 300 bytes lies between the sizes of the non-key frames and those of the keyframes, so every
    // keyframe goes over the limit.
    options.max_packet_bytes = 300;
    AvSource source(Media("h264.mp4"), r.Callbacks(), options);
    source.Start();
    // 25 packets get through even though every keyframe is dropped.
    ASSERT_TRUE(r.WaitForPackets(kFps));
    source.Stop();
    for (const MediaPacket& p : r.packets) {
        EXPECT_LE(p.data.size(), 300u);
        EXPECT_FALSE(p.keyframe);
    }
    EXPECT_NE(log.Text().find("dropped a packet"), std::string::npos);
}

TEST_F(AvSourceTest, OtherCodecsAreAFailureOfTheSource) {
    CapturedStderr log;
    Recorder r;
    AvSource source(Media("mpeg4.avi"), r.Callbacks(), QuickOptions());
    source.Start();
    ASSERT_TRUE(r.WaitUntil([&] { return !r.losses.empty(); }));
    source.Stop();
    // An unsupported codec is reported as a single loss. False is never sent, because nothing was
    // ever delivered.
    EXPECT_EQ(r.losses, std::vector<bool>{true});
    EXPECT_TRUE(r.formats.empty());
    EXPECT_TRUE(r.packets.empty());
    const std::string text = log.Text();
    EXPECT_NE(text.find("video codec mpeg4 is not H.264, H.265 or MJPEG"), std::string::npos)
        << text;
}

TEST_F(AvSourceTest, CredentialsNeverReachTheLog) {
    // Cameras that hang up at once: each source fails and retries.
    SilentPeer rtsp_camera(SilentPeer::Then::kHangUp), http_camera(SilentPeer::Then::kHangUp);
    const std::string rtsp_host = rtsp_camera.Host(), http_host = http_camera.Host();

    // The capture starts before the sources and lasts past their destruction at the end of the
    // block.
    CapturedStderr log;
    {
        // Recorders and sources live in this block, so both sources are gone before the log is
        // read.
        Recorder rtsp, http;
        AvSource a1("rtsp://qsuser:Pa55word@" + rtsp_host + "/cam", rtsp.Callbacks(),
                    QuickOptions());
        AvSource a2("http://qsuser:Pa55word@" + http_host + "/video", http.Callbacks(),
                    QuickOptions());
        a1.Start();
        a2.Start();
        // The first attempt and two retries of each.
        EXPECT_TRUE(rtsp_camera.WaitForConnections(3));
        EXPECT_TRUE(http_camera.WaitForConnections(3));
        // FFmpeg's own messages go through the same redaction.
        av_log(nullptr, AV_LOG_ERROR, "Opening 'rtsp://qsuser:Pa55word@%s/cam' failed\n",
               rtsp_host.c_str());
    }
    const std::string text = log.Text();
    // The logged URL keeps the scheme, host and path but drops the user and password.
    EXPECT_NE(text.find("source rtsp://" + rtsp_host + "/cam: retrying in"), std::string::npos)
        << text;
    EXPECT_NE(text.find("source http://" + http_host + "/video: retrying in"), std::string::npos)
        << text;
    // FFmpeg's messages are logged with an "ffmpeg: " prefix.
    EXPECT_NE(text.find("ffmpeg: Opening 'rtsp://" + rtsp_host + "/cam' failed"), std::string::npos)
        << text;
    // Neither the password nor the user name appears anywhere in the log.
    EXPECT_EQ(text.find("Pa55word"), std::string::npos) << text;
    EXPECT_EQ(text.find("qsuser"), std::string::npos) << text;
}

}  // namespace
}  // namespace qs::server
