// Live video, PTZ and video loss, end to end against a real server.
#include <gtest/gtest.h>

#include <map>

#include "client_helpers.h"
#include "driven_clock.h"
#include "jpeg_check.h"
#include "protonet/blocking_client.h"
#include "server/frame_grid.h"
#include "server_fixture.h"

namespace qs::test {
namespace {

using proto::Frame;

std::map<int32_t, proto::CameraInfo> Directory(BlockingClient& c) {
    std::map<int32_t, proto::CameraInfo> out;
    EXPECT_TRUE(c.Send(proto::ListCameras{}));
    if (auto list = c.Await<proto::CameraList>()) {
        for (auto& cam : list->cameras) out[cam.id] = cam;
    }
    return out;
}

// Receives until a new frame of the camera arrives; that frame, or nullopt.
// Every frame received on the way stays in c.Frames().
std::optional<Frame> NextFrame(BlockingClient& c, int32_t camera_id) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    size_t seen = c.Frames().size();
    while (std::chrono::steady_clock::now() < deadline) {
        if (c.Await<proto::Ok>(200ms)) ADD_FAILURE() << "unexpected Ok";
        for (; seen < c.Frames().size(); ++seen) {
            if (c.Frames()[seen].camera_id == camera_id) return c.Frames()[seen];
        }
    }
    return std::nullopt;
}

std::optional<Picture> NextPicture(BlockingClient& c, int32_t camera_id) {
    const auto f = NextFrame(c, camera_id);
    return f ? DecodeJpeg(f->data) : std::nullopt;
}

TEST(Live, FourCamerasSendValidFramesOnTheirTimeGrid) {
    RunningServer server;
    BlockingClient c;
    LogIn(c, server.Port());
    const auto cameras = Directory(c);
    const std::vector<int32_t> watched = {11, 12, 13, 14};
    ASSERT_TRUE(c.Send(proto::StartLive{watched}));
    ASSERT_TRUE(c.Await<proto::Ok>());

    // Two seconds of video from every camera.
    std::map<int32_t, std::vector<Frame>> frames;
    auto enough = [&] {
        for (int32_t id : watched) {
            const int fps = id == 13 ? 5 : 10;
            if (frames[id].size() < static_cast<size_t>(2 * fps)) return false;
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!enough() && std::chrono::steady_clock::now() < deadline) {
        auto m = c.Receive(1s);
        ASSERT_TRUE(m) << "the stream stopped";
        auto* f = std::get_if<Frame>(&*m);
        ASSERT_NE(f, nullptr) << "only frames are expected";
        frames[f->camera_id].push_back(std::move(*f));
    }
    ASSERT_TRUE(enough());
    EXPECT_EQ(frames.count(15), 0u) << "a camera nobody watches";

    for (int32_t id : watched) {
        SCOPED_TRACE(id);
        const int fps = id == 13 ? 5 : 10;
        const auto& list = frames[id];
        int64_t slots = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const Frame& f = list[i];
            EXPECT_EQ(f.kind, proto::FrameKind::kLive);
            EXPECT_LT(std::llabs(TimeMs(f) - NowMs()), 10000);
            EXPECT_EQ(server::FrameTimeMs(server::NextFrameIndex(TimeMs(f) - 1, fps), fps),
                      TimeMs(f))
                << "off the 1/fps grid";
            const auto picture = DecodeJpeg(f.data);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->width, cameras.at(id).width);
            EXPECT_EQ(picture->height, cameras.at(id).height);
            if (i == 0) continue;
            EXPECT_GT(TimeMs(f), TimeMs(list[i - 1]));
            EXPECT_NE(f.data, list[i - 1].data) << "the scene moves";
            slots += (TimeMs(f) - TimeMs(list[i - 1])) * fps / 1000;
        }
        // Frames come at the configured rate: few grid slots go missing.
        EXPECT_LE(slots, static_cast<int64_t>(list.size() - 1) * 3 / 2);
    }
}

// Stamps come from the server's clock: the first grid slot after its wall time.
TEST(Live, FramesAreStampedOnTheServerClocksGrid) {
    qstest::DrivenClock clock(1000, 1'700'000'000'050);
    RunningServer server(TestConfig(), TestUsers(), clock);
    BlockingClient c;
    LogIn(c, server.Port());
    ASSERT_TRUE(c.Send(proto::StartLive{{11, 13}}));  // 10 and 5 fps
    ASSERT_TRUE(c.Await<proto::Ok>());
    const auto first11 = NextFrame(c, 11);
    const auto first13 = NextFrame(c, 13);
    ASSERT_TRUE(first11 && first13);
    EXPECT_EQ(TimeMs(*first11), 1'700'000'000'100);
    EXPECT_EQ(TimeMs(*first13), 1'700'000'000'200);

    clock.Advance(1000);
    // A frame scheduled before the advance may still come with the old stamp.
    std::optional<Frame> after;
    ASSERT_TRUE(WaitUntil([&] {
        after = NextFrame(c, 11);
        return after && TimeMs(*after) != 1'700'000'000'100;
    }));
    EXPECT_EQ(TimeMs(*after), 1'700'000'001'100);
}

// Sixteen cameras of one frame rate publish at the same instants: a client
// that reads on gets nearly all their frames, with a queue of one frame per
// camera as with the default.
TEST(Live, FramesOfManyCamerasThatComeTogetherAreAllQueued) {
    for (const int queue : {1, 4}) {
        SCOPED_TRACE("live_queue_frames = " + std::to_string(queue));
        std::string toml =
            "[server]\nlisten = \"127.0.0.1:0\"\nlive_queue_frames = " + std::to_string(queue) +
            "\n";
        std::vector<int32_t> watched;
        for (int i = 1; i <= 16; ++i) {
            toml += "[[camera]]\nnumber = " + std::to_string(i) +
                    "\nid = " + std::to_string(100 + i) + "\nname = \"C" + std::to_string(i) +
                    "\"\nwidth = 160\nheight = 120\nfps = 25\n";
            watched.push_back(100 + i);
        }
        RunningServer server(toml);
        BlockingClient c;
        LogIn(c, server.Port());
        ASSERT_TRUE(c.Send(proto::StartLive{watched}));
        ASSERT_TRUE(c.Await<proto::Ok>());
        std::map<int32_t, int> received;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto m = c.Receive(1s);
            if (!m) continue;
            if (const auto* f = std::get_if<Frame>(&*m)) ++received[f->camera_id];
        }
        ASSERT_EQ(received.size(), watched.size()) << "every camera is seen";
        int frames = 0;
        for (const auto& [id, n] : received) frames += n;
        const uint64_t dropped =
            server.OnServerThread([](server::Server& s) { return s.DroppedLiveFrames(); });
        // A queue shared by the cameras lost three frames in four here. A
        // loaded test machine holds the reader up now and then, so the bound
        // is loose; bench/synthetic_bench measures the share itself.
        EXPECT_LT(dropped * 4, uint64_t(frames) + dropped) << frames << " frames received";
    }
}

TEST(Live, SlowReaderLosesFramesWhileOthersAreServed) {
    RunningServer server;
    BlockingClient slow;
    ASSERT_TRUE(slow.Connect(kLoopback, server.Port(), kWait, 4096));
    ASSERT_TRUE(slow.Login("bob", "pw2"));
    ASSERT_TRUE(slow.Send(proto::StartLive{{15, 12}}));
    ASSERT_TRUE(slow.Await<proto::Ok>());  // and from now on reads nothing

    BlockingClient good;
    LogIn(good, server.Port());
    ASSERT_TRUE(good.Send(proto::StartLive{{11}}));
    ASSERT_TRUE(good.Await<proto::Ok>());
    const bool dropped = WaitUntil(
        [&] {
            good.Await<proto::Ok>(50ms);  // keeps reading its own frames meanwhile
            return server.OnServerThread([](server::Server& s) { return s.DroppedLiveFrames(); }) >
                   0;
        },
        60s);
    EXPECT_TRUE(dropped);
    good.Frames().clear();
    EXPECT_TRUE(NextFrame(good, 11)) << "the good client is still served";
}

server::Viewport ViewOf(RunningServer& server, int32_t camera) {
    return server.OnServerThread([camera](server::Server& s) {
        return s.FindCamera(camera)->Ptz().ViewAt(s.Clock().SteadyMs());
    });
}

bool Moving(RunningServer& server, int32_t camera) {
    return server.OnServerThread(
        [camera](server::Server& s) { return s.FindCamera(camera)->Ptz().Moving(); });
}

TEST(Ptz, PresetAndMovesChangeThePicture) {
    qstest::DrivenClock clock;
    RunningServer server(TestConfig(), TestUsers(), clock);
    BlockingClient c;
    LogIn(c, server.Port());
    ASSERT_TRUE(c.Send(proto::StartLive{{14}}));
    ASSERT_TRUE(c.Await<proto::Ok>());
    constexpr int kCaption = 10;  // rows of the name and time captions
    const auto a = NextPicture(c, 14);
    const auto a2 = NextPicture(c, 14);
    ASSERT_TRUE(a && a2);
    EXPECT_LT(ChangedShare(*a, *a2, kCaption, kCaption), 0.25) << "a still camera changes little";

    ASSERT_TRUE(c.Send(proto::PtzGotoPreset{14, 1}));
    ASSERT_TRUE(c.Await<proto::Ok>());
    const auto at_preset = NextPicture(c, 14);  // frames after the Ok show the new view
    ASSERT_TRUE(at_preset);
    EXPECT_GT(ChangedShare(*a2, *at_preset, kCaption, kCaption), 0.5);
    EXPECT_EQ(ViewOf(server, 14), (server::Viewport{0.2, 0.3, 4.0}));

    ASSERT_TRUE(c.Send(proto::PtzMove{14, proto::PtzAxis::kPan, +1}));
    ASSERT_TRUE(c.Await<proto::Ok>());
    clock.Advance(2000);  // half the view's width at zoom 4
    const server::Viewport moved{0.2 + server::kPanTiltSpeed * 2.0 / 4.0, 0.3, 4.0};
    EXPECT_EQ(ViewOf(server, 14), moved);
    ASSERT_TRUE(c.Send(proto::PtzMove{14, proto::PtzAxis::kPan, 0}));
    ASSERT_TRUE(c.Await<proto::Ok>());
    EXPECT_FALSE(Moving(server, 14));
    clock.Advance(1000);
    EXPECT_EQ(ViewOf(server, 14), moved) << "stopped where it was";
    const auto panned = NextPicture(c, 14);
    ASSERT_TRUE(panned);
    EXPECT_GT(ChangedShare(*at_preset, *panned, kCaption, kCaption), 0.5);
}

TEST(Ptz, MoveStopsWhenItsClientLeaves) {
    qstest::DrivenClock clock;
    RunningServer server(TestConfig(), TestUsers(), clock);
    BlockingClient mover, other;
    LogIn(mover, server.Port());
    LogIn(other, server.Port());
    ASSERT_TRUE(mover.Send(proto::PtzMove{14, proto::PtzAxis::kZoom, +1}));
    ASSERT_TRUE(mover.Await<proto::Ok>());
    ASSERT_TRUE(other.Send(proto::PtzMove{14, proto::PtzAxis::kTilt, +1}));
    ASSERT_TRUE(other.Await<proto::Ok>());
    clock.Advance(400);
    const server::Viewport both = ViewOf(server, 14);
    EXPECT_DOUBLE_EQ(both.zoom, 2.0 + server::kZoomSpeed * 0.4);
    EXPECT_DOUBLE_EQ(both.tilt, 0.5 - server::kPanTiltSpeed * 0.4 / both.zoom);

    mover.Disconnect();
    // Until the server has seen the mover go, a millisecond of the clock still zooms.
    EXPECT_TRUE(WaitUntil([&] {
        const double zoom = ViewOf(server, 14).zoom;
        clock.Advance(1);
        return ViewOf(server, 14).zoom == zoom;
    }));
    // The zoom stopped with its client, not at its limit; the other client's tilt goes on.
    const server::Viewport left = ViewOf(server, 14);
    EXPECT_LT(left.zoom, server::kMaxZoom);
    clock.Advance(1000);
    const server::Viewport later = ViewOf(server, 14);
    EXPECT_EQ(later.zoom, left.zoom);
    EXPECT_NEAR(later.tilt, left.tilt - server::kPanTiltSpeed * 1.0 / left.zoom, 1e-9);
    EXPECT_TRUE(Moving(server, 14));
    other.Disconnect();
    EXPECT_TRUE(WaitUntil([&] { return !Moving(server, 14); }));
}

TEST(Ptz, RefusesWhatIsNotThere) {
    RunningServer server;
    BlockingClient c;
    LogIn(c, server.Port());
    const struct {
        proto::Message request;
        proto::ErrorCode error;
    } cases[] = {
        {proto::PtzMove{11, proto::PtzAxis::kPan, 1}, proto::ErrorCode::kNotPtz},
        {proto::PtzMove{99, proto::PtzAxis::kPan, 1}, proto::ErrorCode::kUnknownCamera},
        {proto::PtzGotoPreset{14, 99}, proto::ErrorCode::kUnknownPreset},
        {proto::PtzGotoPreset{11, 1}, proto::ErrorCode::kNotPtz},
        {proto::StartLive{{11, 98}}, proto::ErrorCode::kUnknownCamera},
        {proto::SetVideoLoss{11, true}, proto::ErrorCode::kForbidden},  // bob is no admin
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(c.Send(k.request));
        const auto e = c.Await<proto::Error>();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, k.error) << e->text;
    }
    EXPECT_TRUE(Directory(c).size() == 5) << "the connection stays";
}

TEST(VideoLoss, AdminTriggersLossAndRestorationThatWatchersSee) {
    RunningServer server;
    BlockingClient watcher, admin;
    LogIn(watcher, server.Port());
    LogIn(admin, server.Port(), "alice", "secret");
    ASSERT_TRUE(watcher.Send(proto::StartLive{{12, 11}}));
    ASSERT_TRUE(watcher.Await<proto::Ok>());
    ASSERT_TRUE(NextFrame(watcher, 12));

    ASSERT_TRUE(admin.Send(proto::SetVideoLoss{12, true}));
    ASSERT_TRUE(admin.Await<proto::Ok>());
    const auto lost = watcher.Await<proto::VideoLoss>();
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->camera_id, 12);
    EXPECT_TRUE(lost->lost);
    EXPECT_TRUE(Directory(admin).at(12).video_lost);

    // No more frames of the lost camera, while the other camera goes on.
    watcher.Frames().clear();
    ASSERT_TRUE(NextFrame(watcher, 11));
    ASSERT_TRUE(NextFrame(watcher, 11));
    for (const auto& f : watcher.Frames()) EXPECT_NE(f.camera_id, 12);

    // A client that subscribes now learns of the loss at once.
    BlockingClient late;
    LogIn(late, server.Port());
    ASSERT_TRUE(late.Send(proto::StartLive{{12}}));
    ASSERT_TRUE(late.Await<proto::Ok>());
    const auto told = late.Await<proto::VideoLoss>();
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->lost);

    ASSERT_TRUE(admin.Send(proto::SetVideoLoss{12, false}));
    ASSERT_TRUE(admin.Await<proto::Ok>());
    const auto restored = watcher.Await<proto::VideoLoss>();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->camera_id, 12);
    EXPECT_FALSE(restored->lost);
    EXPECT_TRUE(NextFrame(watcher, 12)) << "frames come back";
}

}  // namespace
}  // namespace qs::test
