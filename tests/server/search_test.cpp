// Searches end to end against a real server: frames made by its worker pool
// come in time order within the credit, and a search cancelled or a client
// gone while workers run leaves the server serving and able to stop.
#include "server/search.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>

#include "client_helpers.h"
#include "jpeg_check.h"
#include "protonet/blocking_client.h"
#include "server/jpeg_encoder.h"
#include "server/ptz.h"
#include "server/scene.h"
#include "server_fixture.h"

namespace qs::test {
namespace {

using proto::Frame;

// Six cameras of several sizes and rates: many frames share a time, and a
// large picture takes longer than a small one, so workers finish out of order.
const char kManyCameras[] = R"(
[server]
listen = "127.0.0.1:0"

[[camera]]
number = 1
id = 21
name = "Large"
width = 640
height = 480
fps = 25

[[camera]]
number = 2
id = 22
name = "Small ten"
width = 160
height = 120
fps = 10

[[camera]]
number = 3
id = 23
name = "Small thirty"
width = 176
height = 144
fps = 30

[[camera]]
number = 4
id = 24
name = "Slow"
width = 320
height = 240
fps = 5

[[camera]]
number = 5
id = 25
name = "Twelve"
width = 160
height = 120
fps = 12

[[camera]]
number = 6
id = 26
name = "PTZ"
width = 160
height = 120
fps = 25
ptz = true
home = { pan = 0.3, tilt = 0.6, zoom = 3.0 }
)";

// Starts a search and grants its whole total at once, so that every worker
// has frames to make; the frames up to SearchDone.
std::vector<Frame> SearchWithAllCredit(BlockingClient& c, const proto::StartSearch& request) {
    EXPECT_TRUE(c.Send(request));
    const auto started = c.Await<proto::SearchStarted>();
    if (!started) {
        ADD_FAILURE() << "no SearchStarted";
        return {};
    }
    c.Frames().clear();
    EXPECT_TRUE(c.Send(proto::SearchCredit{started->total}));
    EXPECT_TRUE(c.Await<proto::SearchDone>()) << "after " << c.Frames().size() << " frames";
    EXPECT_EQ(c.Frames().size(), started->total);
    return std::move(c.Frames());
}

// Checks that frames are exactly a search's, from index 0.
void ExpectFramesOfSearch(const std::vector<Frame>& frames, const proto::StartSearch& search) {
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].index, i);
        EXPECT_GE(frames[i].seconds, search.start);
        EXPECT_LE(frames[i].seconds, search.end);
        EXPECT_NE(
            std::find(search.camera_ids.begin(), search.camera_ids.end(), frames[i].camera_id),
            search.camera_ids.end());
    }
}

// Takes some frames of a running search, with credit for many more.
void TakeSomeFrames(BlockingClient& c, size_t count) {
    for (size_t got = 0; got < count;) {
        auto m = c.Receive();
        ASSERT_TRUE(m) << "after " << got << " frames";
        ASSERT_TRUE(std::holds_alternative<Frame>(*m));
        ++got;
    }
}

// A search of a long period of the large and a small camera, with credit
// for many frames: workers keep making them while the test goes on.
void StartLongSearch(BlockingClient& c, int32_t start) {
    ASSERT_TRUE(c.Send(proto::StartSearch{start, start + 3600, {15, 11}}));
    ASSERT_TRUE(c.Await<proto::SearchStarted>());
    ASSERT_TRUE(c.Send(proto::SearchCredit{2000}));
    TakeSomeFrames(c, 12);
}

TEST(Search, ManyCamerasComeInTimeOrderWithThePicturesOfTheirTimes) {
    const server::ServerConfig config = TestConfig(kManyCameras);
    RunningServer server(config, TestUsers());
    BlockingClient c;
    LogIn(c, server.Port());
    const int32_t start = static_cast<int32_t>(NowMs() / 1000 - 3600);
    proto::StartSearch request{start, start + 3, {}};
    std::vector<int> fps;
    for (const server::CameraConfig& camera : config.cameras) {
        request.camera_ids.push_back(camera.id);
        fps.push_back(camera.fps);
    }
    const std::vector<Frame> frames = SearchWithAllCredit(c, request);

    // The order one camera after another gives (time, then request order),
    // and each picture as drawn on its own.
    server::SearchCursor expected(fps, request.start, request.end);
    ASSERT_EQ(frames.size(), expected.Total());
    server::JpegEncoder encoder;
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.index);
        const auto item = expected.Next();
        ASSERT_TRUE(item);
        EXPECT_EQ(f.index, item->index);
        const server::CameraConfig& camera = config.cameras[item->camera];
        ASSERT_EQ(f.camera_id, camera.id);
        ASSERT_EQ(TimeMs(f), item->time_ms);
        const auto picture =
            server::RenderPicture(camera, server::ClampViewport(camera.home), item->time_ms);
        EXPECT_EQ(f.data, encoder.Encode(picture));
    }
}

TEST(Search, AfterACancelOnlyTheNextSearchsFramesCome) {
    RunningServer server;
    BlockingClient c;
    LogIn(c, server.Port());
    const int32_t start = static_cast<int32_t>(NowMs() / 1000 - 7 * 3600);
    for (const bool by_stop : {true, false, true, false}) {
        SCOPED_TRACE(by_stop ? "StopVideo" : "a new search");
        StartLongSearch(c, start);
        if (by_stop) {
            ASSERT_TRUE(c.Send(proto::StopVideo{}));
            ASSERT_TRUE(c.Await<proto::Ok>());  // frames queued before it may come first
        }
        // The next search sees none of the cancelled search's frames.
        const proto::StartSearch next{start + 5000, start + 5001, {13, 12}};
        const std::vector<Frame> frames = SearchWithAllCredit(c, next);
        EXPECT_EQ(frames.size(), 2u * 5 + 2u * 10);
        ExpectFramesOfSearch(frames, next);
    }
}

TEST(Search, AClientGoneMidSearchLeavesTheServerServing) {
    RunningServer server;
    const int32_t start = static_cast<int32_t>(NowMs() / 1000 - 7 * 3600);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        BlockingClient gone;
        LogIn(gone, server.Port());
        StartLongSearch(gone, start);
        gone.Disconnect();

        BlockingClient next;
        LogIn(next, server.Port(), "alice", "secret");
        const proto::StartSearch search{start, start + 1, {15, 11}};
        const std::vector<Frame> frames = SearchWithAllCredit(next, search);
        EXPECT_EQ(frames.size(), 2u * 10 + 2u * 10);
        ExpectFramesOfSearch(frames, search);
    }
}

TEST(Search, TheServerStopsWhileWorkersMakeFrames) {
    auto server = std::make_unique<RunningServer>();
    BlockingClient c;
    LogIn(c, server->Port());
    StartLongSearch(c, static_cast<int32_t>(NowMs() / 1000 - 7 * 3600));
    auto stopped = std::async(std::launch::async, [&server] { server.reset(); });
    EXPECT_EQ(stopped.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(c.AwaitClose());
}

TEST(Search, TwoCamerasOfSixtySecondsGiveExactlyTheTotalInTimeOrder) {
    RunningServer server;
    BlockingClient c;
    LogIn(c, server.Port());
    const int32_t start = static_cast<int32_t>(NowMs() / 1000 - 7200);
    const int32_t end = start + 59;
    ASSERT_TRUE(c.Send(proto::StartSearch{start, end, {11, 13}}));
    const auto started = c.Await<proto::SearchStarted>();
    ASSERT_TRUE(started);
    ASSERT_EQ(started->total, 60u * 10 + 60u * 5);

    // Nothing comes before the first credit.
    ASSERT_TRUE(c.Send(proto::ListCameras{}));
    ASSERT_TRUE(c.Await<proto::CameraList>());
    EXPECT_TRUE(c.Frames().empty());

    std::vector<Frame> frames;
    uint32_t granted = 0;
    bool done = false;
    while (!done) {
        if (granted - frames.size() < 20 && granted < started->total) {
            ASSERT_TRUE(c.Send(proto::SearchCredit{50}));
            granted += 50;
        }
        auto m = c.Receive();
        ASSERT_TRUE(m) << "after " << frames.size() << " frames";
        if (std::holds_alternative<proto::SearchDone>(*m)) {
            done = true;
        } else {
            auto* f = std::get_if<Frame>(&*m);
            ASSERT_NE(f, nullptr);
            frames.push_back(std::move(*f));
            ASSERT_LE(frames.size(), granted) << "more frames than credits";
        }
    }
    ASSERT_EQ(frames.size(), started->total);
    std::map<int32_t, int> per_camera;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(f.kind, proto::FrameKind::kSearch);
        EXPECT_EQ(f.index, i);
        EXPECT_GE(f.seconds, start);
        EXPECT_LE(f.seconds, end);
        if (i > 0) {
            EXPECT_GE(TimeMs(f), TimeMs(frames[i - 1]));
        }
        ++per_camera[f.camera_id];
        const auto header = DecodeJpeg(f.data);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, 160);
        EXPECT_EQ(header->height, 120);
    }
    EXPECT_EQ(per_camera[11], 600);
    EXPECT_EQ(per_camera[13], 300);

    // Recordings are the same each time they are searched.
    ASSERT_TRUE(c.Send(proto::StartSearch{start, start, {11}}));
    ASSERT_TRUE(c.Await<proto::SearchStarted>());
    ASSERT_TRUE(c.Send(proto::SearchCredit{1}));
    auto first = c.Receive();
    ASSERT_TRUE(first && std::holds_alternative<Frame>(*first));
    EXPECT_EQ(std::get<Frame>(*first).data, frames[0].data);
}

TEST(Search, RefusesBadRequestsAndKeepsTheConnection) {
    RunningServer server;
    BlockingClient c;
    LogIn(c, server.Port());
    const struct {
        proto::StartSearch request;
        proto::ErrorCode error;
    } cases[] = {
        {{1000, 999, {11}}, proto::ErrorCode::kBadRequest},
        {{1000, 1000 + 24 * 3600, {11}}, proto::ErrorCode::kBadRequest},
        {{1000, 1010, {}}, proto::ErrorCode::kBadRequest},
        {{1000, 1010, {11, 99}}, proto::ErrorCode::kUnknownCamera},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(c.Send(k.request));
        const auto e = c.Await<proto::Error>();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, k.error);
        EXPECT_EQ(e->request, proto::MsgType::kStartSearch);
    }
    ASSERT_TRUE(c.Send(proto::StartSearch{1000, 1000, {13}}));
    const auto ok = c.Await<proto::SearchStarted>();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->total, 5u);
}

}  // namespace
}  // namespace qs::test
