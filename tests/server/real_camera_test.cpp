// Real cameras end to end: a server reading files made by make-media.sh and
// the RTSP and HTTP test servers, serving them live, recording them and
// playing the recordings back in searches.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "child_process.h"
#include "jpeg_check.h"
#include "media_fixture.h"
#include "server/archive/recorder.h"
#include "server/media/bitstream.h"
#include "server_fixture.h"
#include "timing/clock.h"

namespace qs::test {
namespace {

using proto::Frame;
using proto::StreamConfig;
using qstest::Child;
using qstest::MjpegUrl;
using qstest::RealCamera;
using qstest::RtspUrl;
using qstest::ServerToml;

constexpr int32_t kSynthetic = 30;  // 10 fps, 160x120

int64_t TimeMs(const Frame& f) {
    return int64_t{f.seconds} * 1000 + f.milliseconds;
}

bool IsAnnexB(const proto::Bytes& b) {
    static const proto::Bytes three = {0, 0, 1}, four = {0, 0, 0, 1};
    return (b.size() > 3 && std::equal(three.begin(), three.end(), b.begin())) ||
           (b.size() > 4 && std::equal(four.begin(), four.end(), b.begin()));
}

// Seconds wholly inside the frames' span: [first, last], empty when last < first.
std::pair<int32_t, int32_t> WholeSeconds(const std::vector<Frame>& frames) {
    const int64_t first = TimeMs(frames.front()), last = TimeMs(frames.back());
    return {static_cast<int32_t>((first + 999) / 1000), static_cast<int32_t>(last / 1000 - 1)};
}

std::string SyntheticCamera() {
    const std::string id = std::to_string(kSynthetic);
    return "[[camera]]\nnumber = " + id + "\nid = " + id +
           "\nname = \"Drawn\"\nwidth = 160\nheight = 120\nfps = 10\n";
}

// A logged-in client and every message it received since, in order.
class Viewer {
public:
    // receive_buffer > 0: a small socket buffer, to play a slow reader.
    explicit Viewer(uint16_t port, int receive_buffer = 0) {
        EXPECT_TRUE(m_client.Connect(kLoopback, port, kWait, receive_buffer));
        EXPECT_TRUE(m_client.Login("alice", "secret"));
    }

    bool Send(const proto::Message& m) { return m_client.Send(m); }
    // Sends a request and receives up to its Ok.
    bool Request(const proto::Message& request) {
        const size_t before = messages.size();
        if (!m_client.Send(request)) return false;
        return ReceiveUntil([&] {
            return messages.size() > before && std::holds_alternative<proto::Ok>(messages.back());
        });
    }
    bool Watch(std::vector<int32_t> cameras, std::vector<proto::Stream> streams = {}) {
        return Request(proto::StartLive{std::move(cameras), 1, std::move(streams)});
    }
    bool ReceiveUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            auto m = m_client.Receive(left);
            if (!m) return done();
            messages.push_back(std::move(*m));
        }
        return true;
    }
    bool ReceiveFrames(int32_t camera, size_t count) {
        return ReceiveUntil([&] { return Frames(camera).size() >= count; });
    }
    std::vector<Frame> Frames(int32_t camera, size_t from = 0) const {
        std::vector<Frame> out;
        for (size_t i = from; i < messages.size(); ++i) {
            const auto* f = std::get_if<Frame>(&messages[i]);
            if (f && f->camera_id == camera) out.push_back(*f);
        }
        return out;
    }
    // The position of the first Frame or StreamConfig of the camera from `from` on.
    std::optional<size_t> FirstVideoMessage(int32_t camera, size_t from = 0) const {
        for (size_t i = from; i < messages.size(); ++i) {
            const auto* f = std::get_if<Frame>(&messages[i]);
            const auto* c = std::get_if<StreamConfig>(&messages[i]);
            if ((f && f->camera_id == camera) || (c && c->camera_id == camera)) return i;
        }
        return std::nullopt;
    }
    // The position of the first such VideoLoss from `from` on.
    std::optional<size_t> Find(const proto::VideoLoss& loss, size_t from) const {
        for (size_t i = from; i < messages.size(); ++i) {
            const auto* l = std::get_if<proto::VideoLoss>(&messages[i]);
            if (l && l->camera_id == loss.camera_id && l->lost == loss.lost) return i;
        }
        return std::nullopt;
    }
    std::map<int32_t, proto::CameraInfo> Directory() {
        std::map<int32_t, proto::CameraInfo> out;
        EXPECT_TRUE(m_client.Send(proto::ListCameras{2}));
        if (auto list = m_client.Await<proto::CameraList>()) {
            for (auto& cam : list->cameras) out[cam.id] = cam;
        }
        return out;
    }

    // A whole search: its total, then every message up to SearchDone.
    struct Search {
        uint32_t total = 0;
        bool done = false;
        std::vector<proto::Message> messages;
    };
    Search RunSearch(int32_t start, int32_t end, std::vector<int32_t> cameras) {
        Search s;
        EXPECT_TRUE(m_client.Send(proto::StartSearch{start, end, std::move(cameras), 3}));
        const auto started = m_client.Await<proto::SearchStarted>();
        EXPECT_TRUE(started);
        if (!started) return s;
        s.total = started->total;
        EXPECT_TRUE(m_client.Send(proto::SearchCredit{s.total + 1}));
        while (auto m = m_client.Receive()) {
            if (std::holds_alternative<proto::SearchDone>(*m)) {
                s.done = true;
                break;
            }
            s.messages.push_back(std::move(*m));
        }
        return s;
    }

    std::vector<proto::Message> messages;

private:
    BlockingClient m_client;
};

// A coded camera's live video: its StreamConfig first, then frames from a
// keyframe on, each an H.264 access unit in Annex B.
void ExpectCodedLive(const Viewer& v, int32_t camera, int width, int height) {
    SCOPED_TRACE("camera " + std::to_string(camera));
    const auto first = v.FirstVideoMessage(camera);
    ASSERT_TRUE(first);
    const auto* config = std::get_if<StreamConfig>(&v.messages[*first]);
    ASSERT_NE(config, nullptr) << "a frame came before the camera's StreamConfig";
    EXPECT_EQ(config->kind, proto::FrameKind::kLive);
    EXPECT_EQ(config->codec, proto::Codec::kH264);
    EXPECT_EQ(config->width, width);
    EXPECT_EQ(config->height, height);
    EXPECT_TRUE(server::HasSequenceParameterSet(proto::Codec::kH264, config->config));
    const std::vector<Frame> frames = v.Frames(camera);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.front().keyframe);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(frames[i].kind, proto::FrameKind::kLive);
        EXPECT_EQ(frames[i].codec, proto::Codec::kH264);
        EXPECT_TRUE(IsAnnexB(frames[i].data));
        if (i > 0) {
            EXPECT_GE(TimeMs(frames[i]), TimeMs(frames[i - 1]));
        }
    }
}

std::vector<Frame> FramesIn(const std::vector<proto::Message>& messages) {
    std::vector<Frame> out;
    for (const proto::Message& m : messages) {
        if (const auto* f = std::get_if<Frame>(&m)) out.push_back(*f);
    }
    return out;
}

// A search of [start, end] gives the camera's frames exactly as the live
// client saw them in that period: the same count, times and bytes, in
// order, after the camera's StreamConfig.
void ExpectRecordedAsSeenLive(const std::vector<proto::Message>& search, int32_t camera,
                              const std::vector<Frame>& live, int32_t start, int32_t end) {
    std::vector<Frame> expected, found;
    for (const Frame& f : live) {
        if (f.seconds >= start && f.seconds <= end) expected.push_back(f);
    }
    ASSERT_FALSE(expected.empty());
    std::optional<StreamConfig> config;
    for (const proto::Message& m : search) {
        const auto* f = std::get_if<Frame>(&m);
        const auto* c = std::get_if<StreamConfig>(&m);
        if (c && c->camera_id == camera && found.empty()) config = *c;
        if (f && f->camera_id == camera) found.push_back(*f);
    }
    ASSERT_TRUE(config) << "no StreamConfig before the first recorded frame";
    EXPECT_EQ(config->kind, proto::FrameKind::kSearch);
    EXPECT_EQ(config->codec, proto::Codec::kH264);
    EXPECT_TRUE(server::HasSequenceParameterSet(proto::Codec::kH264, config->config));
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(found[i].kind, proto::FrameKind::kSearch);
        EXPECT_EQ(TimeMs(found[i]), TimeMs(expected[i]));
        EXPECT_EQ(found[i].codec, proto::Codec::kH264);
        EXPECT_EQ(found[i].keyframe, expected[i].keyframe);
        EXPECT_TRUE(found[i].data == expected[i].data) << "bytes differ";
    }
}

// Waits until the recorder has committed the camera's frames up to `last`
// (it commits about once a second): a search of its second then finds it.
bool AwaitRecorded(Viewer& v, int32_t camera, const Frame& last) {
    return WaitUntil([&] {
        for (const Frame& f :
             FramesIn(v.RunSearch(last.seconds, last.seconds, {camera}).messages)) {
            if (f.camera_id == camera && TimeMs(f) >= TimeMs(last)) return true;
        }
        return false;
    });
}

// A client that reads too slowly loses coded frames; what it gets must still
// decode: after a gap, a keyframe comes first. The recording, which has every
// frame, shows which frame came before which.
void ExpectOnlyDecodableFramesForASlowReader(const std::string& source, const std::string& folder,
                                             int queue) {
    RunningServer server(TestConfig(ServerToml(
        {RealCamera(61, source)}, folder, "live_queue_frames = " + std::to_string(queue) + "\n")));
    Viewer slow(server.Port(), 4096);
    ASSERT_TRUE(slow.Watch({61}));
    // Once frames flow, the client stops reading for a while: its buffers
    // fill and frames are dropped.
    ASSERT_TRUE(slow.ReceiveFrames(61, 1));
    ASSERT_TRUE(WaitUntil([&] {
        return server.OnServerThread([](server::Server& s) { return s.DroppedLiveFrames(); }) > 0;
    }));
    ASSERT_TRUE(slow.ReceiveFrames(61, 15));
    const std::vector<Frame> got = slow.Frames(61);

    Viewer searcher(server.Port());
    ASSERT_TRUE(AwaitRecorded(searcher, 61, got.back()));
    const auto recorded =
        FramesIn(searcher.RunSearch(got.front().seconds, got.back().seconds, {61}).messages);
    // Which frame follows which in the source; every frame of one pass differs.
    const auto id = [](const Frame& f) {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(f.data.data()), f.data.size()));
    };
    std::set<std::pair<size_t, size_t>> successions;
    for (size_t i = 1; i < recorded.size(); ++i) {
        successions.insert({id(recorded[i - 1]), id(recorded[i])});
    }
    EXPECT_TRUE(got.front().keyframe);
    for (size_t i = 1; i < got.size(); ++i) {
        if (got[i].keyframe) continue;
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(successions.count({id(got[i - 1]), id(got[i])}), 1u)
            << "a frame whose predecessor was dropped";
    }
}

class RealCameraTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qs-real-XXXXXX";
        s_dir = mkdtemp(pattern);
        const std::string make = kSupport + "/make-media.sh " + s_dir + " 2";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        // A camera's smaller sub stream: the same picture at 160x120.
        const std::string sub = "ffmpeg -nostdin -loglevel error -y -i " + Media("h264.mp4") +
                                " -s 160x120 -c:v libx264 -preset ultrafast -bf 0 -g 25 " +
                                Media("sub.mp4");
        ASSERT_EQ(std::system(sub.c_str()), 0) << sub;
        // Big frames (noise, coded losslessly, some 140 kB each), to fill a
        // slow reader's buffers in a few frames; every frame is different.
        const std::string noise =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
            "'color=c=gray:s=320x240:r=25:d=2,format=yuv420p,noise=alls=100:allf=t+u' "
            "-c:v libx264 -preset ultrafast -qp 0 -bf 0 -g 25 -keyint_min 25 -sc_threshold 0 " +
            Media("noise.mp4");
        ASSERT_EQ(std::system(noise.c_str()), 0) << noise;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }
    static std::string Media(const std::string& name) { return s_dir + "/" + name; }
    // An empty folder of the test's own under the media folder.
    static std::string Folder(const std::string& name) {
        const std::string path = Media(name);
        std::filesystem::create_directories(path);
        return path;
    }

    static std::string s_dir;
};
std::string RealCameraTest::s_dir;

TEST_F(RealCameraTest, ServesEachKindOfSourceLive) {
    TestServer rtsp("rtsp_server.py", Media("h264.h264"));
    TestServer http("mjpeg_http_server.py", Media("mjpeg.mjpeg"));
    ASSERT_GT(rtsp.Port(), 0);
    ASSERT_GT(http.Port(), 0);
    const std::string mjpeg = MjpegUrl(http);
    RunningServer server(TestConfig(ServerToml({
        RealCamera(21, Media("h264.mp4")),
        RealCamera(22, RtspUrl(rtsp)),
        RealCamera(23, mjpeg),
        RealCamera(24, Media("h264.mp4"), Media("sub.mp4")),
    })));
    Viewer main(server.Port()), sub(server.Port());
    ASSERT_TRUE(main.Watch({21, 22, 23, 24}));
    ASSERT_TRUE(sub.Watch({24}, {proto::Stream::kSub}));
    // Past a second keyframe of every camera.
    ASSERT_TRUE(main.ReceiveUntil([&] {
        for (int32_t id : {21, 22, 23, 24}) {
            if (main.Frames(id).size() < 30) return false;
        }
        return true;
    }));
    ASSERT_TRUE(sub.ReceiveFrames(24, 30));

    for (int32_t id : {21, 22, 24}) ExpectCodedLive(main, id, 320, 240);
    ExpectCodedLive(sub, 24, 160, 120);
    EXPECT_FALSE(sub.FirstVideoMessage(21) || sub.FirstVideoMessage(22) ||
                 sub.FirstVideoMessage(23))
        << "only the camera asked for";
    std::set<proto::Bytes> main_pictures;
    for (const Frame& f : main.Frames(24)) main_pictures.insert(f.data);
    for (const Frame& f : sub.Frames(24)) {
        EXPECT_EQ(main_pictures.count(f.data), 0u) << "a main stream frame on the sub stream";
    }

    EXPECT_FALSE(main.FirstVideoMessage(23) &&
                 std::holds_alternative<StreamConfig>(main.messages[*main.FirstVideoMessage(23)]))
        << "JPEG needs no StreamConfig";
    for (const Frame& f : main.Frames(23)) {
        EXPECT_EQ(f.codec, proto::Codec::kJpeg);
        EXPECT_TRUE(f.keyframe);
        const auto picture = DecodeJpeg(f.data);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 320);
        EXPECT_EQ(picture->height, 240);
    }

    Viewer list(server.Port());
    const auto cameras = list.Directory();
    const struct {
        int32_t id;
        proto::Codec codec;
        int sub_width, sub_height;
    } expected[] = {{21, proto::Codec::kH264, 0, 0},
                    {22, proto::Codec::kH264, 0, 0},
                    {23, proto::Codec::kJpeg, 0, 0},
                    {24, proto::Codec::kH264, 160, 120}};
    for (const auto& e : expected) {
        SCOPED_TRACE("camera " + std::to_string(e.id));
        ASSERT_EQ(cameras.count(e.id), 1u);
        const proto::CameraInfo& info = cameras.at(e.id);
        EXPECT_EQ(info.codec, e.codec);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 240);
        EXPECT_EQ(info.sub_width, e.sub_width);
        EXPECT_EQ(info.sub_height, e.sub_height);
        EXPECT_FALSE(info.video_lost);
    }
}

// The camera's video is lost and comes back, by an admin's request or by
// its RTSP server going away and starting again on the same port: every
// watcher is told of both, gets nothing between them, and then gets
// decodable video again, from a keyframe.
TEST_F(RealCameraTest, EveryWatcherSeesTheCameraGoAndComeBack) {
    auto rtsp = std::make_unique<TestServer>("rtsp_server.py", Media("h264.h264"));
    const int port = rtsp->Port();
    ASSERT_GT(port, 0);
    RunningServer server(TestConfig(ServerToml({RealCamera(22, RtspUrl(*rtsp))})));
    Viewer admin(server.Port());
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < 2; ++i) {
        viewers.push_back(std::make_unique<Viewer>(server.Port()));
        ASSERT_TRUE(viewers.back()->Watch({22}));
    }
    for (auto& v : viewers) ASSERT_TRUE(v->ReceiveFrames(22, 5));

    const struct {
        const char* how;
        std::function<void()> lose, restore;
        bool reopened;  // a new stream, announced by a StreamConfig
    } ways[] = {
        {"an admin's request",
         [&] {
             EXPECT_TRUE(admin.Request(proto::SetVideoLoss{22, true, 5}));
         },
         [&] {
             EXPECT_TRUE(admin.Request(proto::SetVideoLoss{22, false, 6}));
         },
         false},
        {"the RTSP server stops and starts again", [&] { rtsp.reset(); },
         [&] {
             rtsp = std::make_unique<TestServer>("rtsp_server.py", Media("h264.h264"), port);
             EXPECT_EQ(rtsp->Port(), port);
         },
         true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        std::vector<size_t> before;
        for (auto& v : viewers) before.push_back(v->messages.size());
        way.lose();
        for (size_t i = 0; i < viewers.size(); ++i) {
            Viewer& v = *viewers[i];
            ASSERT_TRUE(v.ReceiveUntil(
                [&] {
                    return v.Find({22, true}, before[i]).has_value();
                },
                15s));
        }
        EXPECT_TRUE(admin.Directory().at(22).video_lost);
        way.restore();
        for (size_t i = 0; i < viewers.size(); ++i) {
            Viewer& v = *viewers[i];
            const size_t lost_at = *v.Find({22, true}, before[i]);
            const auto returned = [&] { return v.Find({22, false}, lost_at); };
            ASSERT_TRUE(v.ReceiveUntil(
                [&] { return returned() && v.Frames(22, *returned()).size() >= 10; }, 30s));
            EXPECT_EQ(v.Frames(22, lost_at).size(), v.Frames(22, *returned()).size())
                << "no frames while the camera is lost";
            EXPECT_TRUE(v.Frames(22, *returned()).front().keyframe);
            if (way.reopened) {
                const auto first = v.FirstVideoMessage(22, *returned());
                EXPECT_TRUE(std::holds_alternative<StreamConfig>(v.messages[*first]));
            }
        }
        EXPECT_FALSE(admin.Directory().at(22).video_lost);
    }
}

TEST_F(RealCameraTest, ASlowReaderGetsNoFrameWhoseReferenceItLost) {
    // The default queue, and a queue of one, where the frame that finds it
    // full is the one dropped.
    for (int queue : {4, 1}) {
        SCOPED_TRACE("live_queue_frames = " + std::to_string(queue));
        ExpectOnlyDecodableFramesForASlowReader(Media("noise.mp4"),
                                                Folder("rec-slow-" + std::to_string(queue)), queue);
    }
}

// A client watches a recorded camera; searches then play back what it saw.
TEST_F(RealCameraTest, SearchesPlayBackTheFramesSeenLive) {
    RunningServer server(TestConfig(
        ServerToml({SyntheticCamera(), RealCamera(31, Media("h264.mp4"))}, Folder("rec-search"))));
    Viewer v(server.Port());
    ASSERT_TRUE(v.Watch({31}));
    // Two whole seconds.
    ASSERT_TRUE(v.ReceiveUntil([&] {
        const auto frames = v.Frames(31);
        if (frames.empty()) return false;
        const auto [first, last] = WholeSeconds(frames);
        return last >= first + 1;
    }));
    ASSERT_TRUE(v.Request(proto::StopVideo{4}));
    const std::vector<Frame> live = v.Frames(31);
    const auto [start, end] = WholeSeconds(live);
    ASSERT_TRUE(AwaitRecorded(v, 31, live.back()));

    {
        SCOPED_TRACE("the real camera alone");
        const auto s = v.RunSearch(start, end, {31});
        ASSERT_TRUE(s.done);
        EXPECT_EQ(s.total, FramesIn(s.messages).size());
        ExpectRecordedAsSeenLive(s.messages, 31, live, start, end);
    }
    {
        SCOPED_TRACE("a period without recordings");
        const auto s = v.RunSearch(start - 3600, start - 3590, {31});
        EXPECT_TRUE(s.done);
        EXPECT_EQ(s.total, 0u);
        EXPECT_TRUE(s.messages.empty());
    }
    {
        SCOPED_TRACE("merged with a synthetic camera");
        const auto s = v.RunSearch(start, end, {kSynthetic, 31});
        ASSERT_TRUE(s.done);
        ExpectRecordedAsSeenLive(s.messages, 31, live, start, end);
        const std::vector<Frame> frames = FramesIn(s.messages);
        ASSERT_EQ(frames.size(), s.total);
        size_t drawn = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].index, i);
            if (i > 0) {
                EXPECT_GE(TimeMs(frames[i]), TimeMs(frames[i - 1])) << "frame " << i;
            }
            drawn += frames[i].camera_id == kSynthetic;
        }
        EXPECT_EQ(drawn, static_cast<size_t>(10 * (end - start + 1)));
    }
}

// An old recording's frame: 100 bytes of its own.
proto::Bytes OldFrame(int64_t time_ms) {
    proto::Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(time_ms / 100 + i * 7);
    return data;
}

// The bytes of a camera's segment files that begin at from_ms or later.
// Retention may remove a file while this runs: it then counts for nothing.
int64_t SegmentBytesFrom(const std::string& camera_folder, int64_t from_ms) {
    int64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(camera_folder)) {
        if (std::stoll(entry.path().stem().string()) < from_ms) continue;
        std::error_code gone;
        const uintmax_t size = entry.file_size(gone);
        if (!gone) total += static_cast<int64_t>(size);
    }
    return total;
}

// Recordings of two hours ago, in small segments, fill the budget. A client
// plays back their oldest two seconds and holds back its credit after the
// first frame, while the live camera's recording takes the archive a few
// segments over the budget: the search still delivers every frame it
// announced, and once it is over retention frees them.
TEST_F(RealCameraTest, ASearchOfTheOldestRecordingsOutlastsRetention) {
    const std::string folder = Folder("rec-retention");
    const int64_t now = timing::SystemClock().WallMs();
    const int64_t t0 = (now - 2 * 3600 * 1000) / 1000 * 1000;
    const auto t0_s = static_cast<int32_t>(t0 / 1000);
    constexpr int kOldSeconds = 400;
    constexpr int64_t kOldBytes = kOldSeconds * 1000;  // 1 s segments at 10 fps
    {
        server::RecorderOptions o;
        o.folder = folder;
        o.segment_length = 1s;
        server::Recorder recorder(o);
        for (int64_t t = t0; t < t0 + kOldSeconds * 1000; t += 100) {
            recorder.Record(31, {proto::Codec::kJpeg, 320, 240, {}}, {t, true, OldFrame(t)});
        }
    }
    const std::string camera_folder = folder + "/31";
    const std::string oldest = camera_folder + "/" + std::to_string(t0) + ".seg";
    ASSERT_EQ(SegmentBytesFrom(camera_folder, 0), kOldBytes);
    server::ServerConfig config =
        TestConfig(ServerToml({RealCamera(31, Media("h264.mp4"))}, folder));
    config.recording.max_bytes = kOldBytes + 500;
    RunningServer server(config);

    Viewer v(server.Port());
    ASSERT_TRUE(v.Send(proto::StartSearch{t0_s, t0_s + 1, {31}, 3}));
    ASSERT_TRUE(v.ReceiveUntil([&] {
        return !v.messages.empty() && std::holds_alternative<proto::SearchStarted>(v.messages[0]);
    }));
    const uint32_t total = std::get<proto::SearchStarted>(v.messages[0]).total;
    ASSERT_EQ(total, 20u);
    ASSERT_TRUE(v.Send(proto::SearchCredit{1}));
    ASSERT_TRUE(v.ReceiveFrames(31, 1));
    // The live recording goes three old segments over the budget. The commit
    // that takes it there runs retention; a later commit shows it has finished.
    Viewer poller(server.Port());
    const auto live_s = static_cast<int32_t>(now / 1000);
    const auto committed_live = [&] {
        const auto frames = FramesIn(poller.RunSearch(live_s, live_s + 600, {31}).messages);
        int64_t bytes = 0;
        for (const Frame& f : frames) bytes += static_cast<int64_t>(f.data.size());
        return std::make_pair(frames.size(), bytes);
    };
    size_t over_budget_at = 0;
    ASSERT_TRUE(WaitUntil([&] {
        const auto [count, bytes] = committed_live();
        over_budget_at = count;
        return bytes > 3500;
    }));
    ASSERT_TRUE(WaitUntil([&] { return committed_live().first > over_budget_at; }));
    std::cout << "live recording: " << committed_live().second
              << " bytes committed, the budget allows 500 past the old recordings\n";

    ASSERT_TRUE(v.Send(proto::SearchCredit{total}));
    ASSERT_TRUE(v.ReceiveUntil(
        [&] { return std::holds_alternative<proto::SearchDone>(v.messages.back()); }));
    const std::vector<Frame> frames = v.Frames(31);
    ASSERT_EQ(frames.size(), total);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const int64_t time = t0 + static_cast<int64_t>(i) * 100;
        EXPECT_EQ(frames[i].index, i);
        EXPECT_EQ(TimeMs(frames[i]), time);
        EXPECT_TRUE(frames[i].data == OldFrame(time)) << "bytes differ";
    }

    // The search is over: the live recording's next commit lets retention free them.
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(oldest); }));
}

// qsserver as a program, its log in a file.
class ServerProcess {
public:
    ServerProcess(const std::string& config, const std::string& users, const std::string& log)
        : m_child({"/bin/sh", "-c",
                   "exec \"$0\" --config \"$1\" --users \"$2\" --listen 127.0.0.1:0 2>>\"$3\"",
                   QSSERVER_PATH, config, users, log}) {
        const std::string line = m_child.ReadLine(10s);
        const std::string prefix = "listening on port ";
        if (line.rfind(prefix, 0) == 0) m_port = std::stoi(line.substr(prefix.size()));
    }
    uint16_t Port() const { return static_cast<uint16_t>(m_port); }
    Child& Process() { return m_child; }

private:
    Child m_child;
    int m_port = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Killed while recording: the restarted server opens the archive, plays
// back what was committed before the kill, and records on.
TEST_F(RealCameraTest, RecordingsSurviveAKillAndRecordingGoesOn) {
    const std::string config = Media("kill-cameras.toml"), users = Media("users.toml"),
                      log = Media("kill.log");
    std::ofstream(config) << ServerToml({RealCamera(41, Media("h264.mp4"))}, Media("rec-kill"));
    TestUsers().Save(users);

    std::vector<Frame> before;
    int32_t killed_second = 0;
    {
        ServerProcess first(config, users, log);
        ASSERT_GT(first.Port(), 0) << ReadFile(log);
        Viewer v(first.Port());
        ASSERT_TRUE(v.Watch({41}));
        // A whole second, then a commit interval and some.
        ASSERT_TRUE(v.ReceiveUntil([&] {
            const auto frames = v.Frames(41);
            return !frames.empty() &&
                   TimeMs(frames.back()) >= (WholeSeconds(frames).first + 2) * int64_t{1000} + 500;
        }));
        before = v.Frames(41);
        killed_second = WholeSeconds(before).first;
        first.Process().Signal(SIGKILL);
        EXPECT_EQ(first.Process().Wait(), -1);
    }

    ServerProcess second(config, users, log);
    ASSERT_GT(second.Port(), 0) << ReadFile(log);
    Viewer v(second.Port());
    {
        SCOPED_TRACE("recorded before the kill");
        const auto s = v.RunSearch(killed_second, killed_second, {41});
        ASSERT_TRUE(s.done);
        EXPECT_EQ(s.total, FramesIn(s.messages).size());
        ExpectRecordedAsSeenLive(s.messages, 41, before, killed_second, killed_second);
    }
    {
        SCOPED_TRACE("recorded after the restart");
        ASSERT_TRUE(v.Watch({41}));
        ASSERT_TRUE(v.ReceiveUntil([&] {
            const auto frames = v.Frames(41);
            if (frames.empty()) return false;
            const auto [first, last] = WholeSeconds(frames);
            return last >= first;
        }));
        ASSERT_TRUE(v.Request(proto::StopVideo{4}));
        const std::vector<Frame> after = v.Frames(41);
        const int32_t second_run = WholeSeconds(after).first;
        ASSERT_TRUE(AwaitRecorded(v, 41, after.back()));
        const auto s = v.RunSearch(second_run, second_run, {41});
        ASSERT_TRUE(s.done);
        ExpectRecordedAsSeenLive(s.messages, 41, after, second_run, second_run);
    }
    second.Process().Signal(SIGTERM);
    EXPECT_EQ(second.Process().Wait(), 0);
    const std::string text = ReadFile(log);
    for (const char* bad : {"recording paused", "retention failed", "recording: cannot"}) {
        EXPECT_EQ(text.find(bad), std::string::npos) << bad << "\n" << text;
    }
}

// A small tmpfs as the recording folder, filled up while the server runs.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path) : m_path(path) {
        std::filesystem::create_directories(path);
        m_mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=512k") == 0;
        if (!m_mounted) m_error = std::strerror(errno);
    }
    ~SmallDisk() {
        if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    // Writes a file until the disk is full; true when it is.
    bool Fill() const {
        std::FILE* f = std::fopen((m_path + "/filler").c_str(), "wb");
        if (!f) return false;
        const std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0) {
        }
        const bool full = errno == ENOSPC;
        std::fclose(f);
        return full;
    }

private:
    std::string m_path;
    bool m_mounted = false;
    std::string m_error;
};

TEST_F(RealCameraTest, AFullDiskPausesRecordingNotLiveVideo) {
    const SmallDisk disk(Folder("rec-full"));
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.Error();
    CapturedStderr log;
    RunningServer server(
        TestConfig(ServerToml({RealCamera(51, Media("mjpeg.avi"))}, Media("rec-full"))));
    Viewer v(server.Port());
    ASSERT_TRUE(v.Watch({51}));
    ASSERT_TRUE(v.ReceiveFrames(51, 5));
    ASSERT_TRUE(disk.Fill());
    ASSERT_TRUE(v.ReceiveUntil([&] {
        return log.SoFar().find("recording paused: disk full") != std::string::npos;
    })) << log.SoFar();
    // Two more seconds of live video.
    const size_t paused_at = v.messages.size();
    ASSERT_TRUE(v.ReceiveUntil([&] { return v.Frames(51, paused_at).size() >= 50; }))
        << log.SoFar();
    for (const Frame& f : v.Frames(51, paused_at)) {
        const auto picture = DecodeJpeg(f.data);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 320);
    }
    EXPECT_EQ(v.Directory().count(51), 1u) << "the server still answers";
}

}  // namespace
}  // namespace qs::test
