// The library against a real qsserver on a loopback port, with a real
// video window under Xvfb and events checked on the GUI thread.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "clientlib/qsapi.h"
#include "jpeg_fixture.h"
#include "memory_scan.h"
#include "proto/crypto.h"
#include "qsapi/core/grid_layout.h"
#include "server_fixture.h"
#include "temp_dir.h"
#include "wx_screenshot.h"
#include "wx_wait.h"

namespace {

using namespace std::chrono_literals;

struct Event {
    int32_t type, value, cameraId, seconds;
    uint16_t milliseconds;
};

// The callback is a plain function: it records into this test-wide log.
std::vector<Event> g_events;
bool g_offGuiThread = false;

int Record(int32_t type, int32_t value, const void* data, intptr_t) {
    if (!wxThread::IsMain()) g_offGuiThread = true;
    Event e{type, value, 0, 0, 0};
    std::memcpy(&e.cameraId, data, 4);
    if (type == QSAPI_EVENT_LIVE_FRAME || type == QSAPI_EVENT_PLAYBACK_FRAME)
        std::memcpy(&e.seconds, static_cast<const char*>(data) + 4, 4);
    if (type == QSAPI_EVENT_PLAYBACK_FRAME)
        std::memcpy(&e.milliseconds, static_cast<const char*>(data) + 8, 2);
    g_events.push_back(e);
    return 0;
}

// The time of the last frame shown in playback, in milliseconds since 1970.
int64_t LastShownMs() {
    for (auto it = g_events.rbegin(); it != g_events.rend(); ++it)
        if (it->type == QSAPI_EVENT_PLAYBACK_FRAME)
            return int64_t(it->seconds) * 1000 + it->milliseconds;
    return -1;
}

int Count(int32_t type, int32_t cameraId = -1, int32_t value = -1) {
    int n = 0;
    for (const Event& e : g_events)
        if (e.type == type && (cameraId < 0 || e.cameraId == cameraId) &&
            (value < 0 || e.value == value))
            ++n;
    return n;
}

// A second client of the server, watching a camera live. Its frames come at
// the server's own pace: once it has seen some, the server has sent that
// camera's frames to every client that watches it meanwhile.
class LiveWatcher {
public:
    LiveWatcher(uint16_t port, int32_t cameraId) {
        m_watching = m_client.Connect(qs::test::kLoopback, port) && m_client.Login("bob", "pw2") &&
                     m_client.Send(qs::proto::StartLive{{cameraId}, 1}) &&
                     m_client.Await<qs::proto::Ok>().has_value();
    }
    bool Watching() const { return m_watching; }
    // The frames seen so far, taking those that have come.
    size_t Frames() {
        while (auto message = m_client.Receive(1ms))
            if (auto* frame = std::get_if<qs::proto::Frame>(&*message))
                m_client.Frames().push_back(std::move(*frame));
        return m_client.Frames().size();
    }

private:
    qs::protonet::BlockingClient m_client;
    bool m_watching = false;
};

class QsapiServerTest : public testing::Test {
protected:
    QsapiServerTest() : server(std::make_unique<qs::test::RunningServer>()) {
        g_events.clear();
        g_offGuiThread = false;
        handle = QSAPI_Init();
        QSAPI_SetCallback(handle, Record);
    }
    ~QsapiServerTest() override {
        QSAPI_Cleanup(handle);
        const wxWeakRef<wxFrame> closing(frame);
        if (frame) frame->Destroy();
        qstest::PumpUntil([&] { return !closing; });
        EXPECT_FALSE(g_offGuiThread) << "every event arrives on the GUI thread";
    }

    void Connect() {
        ASSERT_EQ(QSAPI_Open(handle, "127.0.0.1", server->Port()), 0);
        ASSERT_EQ(QSAPI_Login(handle, "alice", "secret"), 0);
    }

    QSAPI_HWND MakeWindow(wxSize size = wxSize(450, 340)) {
        frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(0, 0), size + wxSize(30, 60));
        panel = new wxPanel(frame, wxID_ANY, wxDefaultPosition, size);
        frame->Show();
        QSAPI_HWND video = QSAPI_CreateWindow(handle, reinterpret_cast<QSAPI_HWND>(panel),
                                              QSAPI_POLL_REQUEST_MESSAGE);
        reinterpret_cast<wxWindow*>(video)->SetSize(0, 0, size.x, size.y);
        return video;
    }

    // A request the server answers in turn: what it sent before the answer
    // has reached the callback once this returns. A preset recall, which
    // changes nothing the tests look at.
    void RoundTrip() {
        ASSERT_EQ(QSAPI_PTZGotoPreset(handle, 14, 1), 0);
        wxTheApp->ProcessPendingEvents();
    }

    std::unique_ptr<qs::test::RunningServer> server;
    QSAPI_HANDLE handle = 0;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

TEST_F(QsapiServerTest, LogsInAndReadsTheCameraDirectory) {
    Connect();
    EXPECT_EQ(QSAPI_GetCameraId(handle, 1), 11);
    EXPECT_EQ(QSAPI_GetCameraId(handle, 4), 14);
    EXPECT_EQ(QSAPI_GetCameraId(handle, 99), -1);
    char name[QSAPI_CAMERA_NAME_SIZE];
    EXPECT_EQ(QSAPI_GetCameraName(handle, 12, name, sizeof name), 0);
    EXPECT_STREQ(name, "Cam Two");
    char small[4];
    QSAPI_GetCameraName(handle, 12, small, sizeof small);
    EXPECT_STREQ(small, "Cam") << "cut, and terminated";
    EXPECT_NE(QSAPI_GetCameraName(handle, 99, name, sizeof name), 0);
    EXPECT_STREQ(name, "");

    EXPECT_NE(QSAPI_IsPTZEnabled(handle, 14), 0);
    EXPECT_EQ(QSAPI_IsPTZEnabled(handle, 11), 0);
    EXPECT_EQ(QSAPI_NumPTZPresets(handle, 14), 2);
    EXPECT_EQ(QSAPI_GetPTZPresetId(handle, 14, 1), 2);
    EXPECT_EQ(QSAPI_GetPTZPresetId(handle, 14, 2), -1);
    EXPECT_EQ(QSAPI_PTZGotoPreset(handle, 14, 1), 0);
    EXPECT_NE(QSAPI_PTZGotoPreset(handle, 14, 9), 0) << "no such preset";
    EXPECT_EQ(QSAPI_PTZPan(handle, 14, 1), 0);
    EXPECT_EQ(QSAPI_PTZTilt(handle, 14, -1), 0);
    EXPECT_EQ(QSAPI_PTZZoom(handle, 14, 0), 0);
    EXPECT_NE(QSAPI_PTZPan(handle, 11, 1), 0) << "not a PTZ camera";
}

TEST_F(QsapiServerTest, WrongPasswordAndUnreachableServerFail) {
    ASSERT_EQ(QSAPI_Open(handle, "127.0.0.1", server->Port()), 0);
    EXPECT_NE(QSAPI_Login(handle, "alice", "wrong"), 0);
    EXPECT_NE(QSAPI_Login(handle, "alice", "secret"), 0) << "the server ended the connection";

    const uint16_t closedPort = server->Port();
    server.reset();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(QSAPI_Open(handle, "127.0.0.1", closedPort), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s) << "within the connect timeout";
    EXPECT_NE(QSAPI_Login(handle, "alice", "secret"), 0);
}

TEST_F(QsapiServerTest, LiveFramesOfFourCamerasReachTheWindowAndTheCallback) {
    Connect();
    QSAPI_HWND video = MakeWindow();
    ASSERT_NE(video, nullptr);
    const int ids[] = {11, 12, 13, 15};
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, ids, 4), 0);
    ASSERT_TRUE(qstest::PumpUntil(
        [&] {
            for (int id : ids)
                if (Count(QSAPI_EVENT_LIVE_FRAME, id) < 3) return false;
            return true;
        },
        10s));
    const int64_t now = std::time(nullptr);
    for (const Event& e : g_events) {
        if (e.type != QSAPI_EVENT_LIVE_FRAME) continue;
        EXPECT_NEAR(e.seconds, now, 5);
    }

    qstest::TempDir dir;
    const std::string path = dir.File("live.bmp");
    ASSERT_EQ(QSAPI_SaveDibMulti(handle, path.c_str(), 300, 200), 0);
    wxImage saved;
    ASSERT_TRUE(saved.LoadFile(path, wxBITMAP_TYPE_BMP));
    EXPECT_EQ(saved.GetSize(), wxSize(300, 200));
    // Each quarter holds a camera's scene: not the black of an empty tile.
    for (const wxPoint centre :
         {wxPoint(75, 50), wxPoint(225, 50), wxPoint(75, 150), wxPoint(225, 150)}) {
        int lit = 0;
        for (int dy = -20; dy <= 20; dy += 4)
            for (int dx = -30; dx <= 30; dx += 6) {
                const int x = centre.x + dx, y = centre.y + dy;
                lit += saved.GetRed(x, y) + saved.GetGreen(x, y) + saved.GetBlue(x, y) > 60;
            }
        EXPECT_GT(lit, 20) << "tile at " << centre.x << "," << centre.y;
    }

    LiveWatcher watcher(server->Port(), 11);
    ASSERT_TRUE(watcher.Watching());
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, nullptr, 0), 0) << "stops all video";
    const int frames = Count(QSAPI_EVENT_LIVE_FRAME);
    const size_t watched = watcher.Frames();
    ASSERT_TRUE(qstest::PumpUntil([&] { return watcher.Frames() >= watched + 3; }));
    RoundTrip();
    EXPECT_EQ(Count(QSAPI_EVENT_LIVE_FRAME), frames);
}

TEST_F(QsapiServerTest, AfterASwitchOnlyTheNewCamerasFramesAreReported) {
    Connect();
    const int first[] = {11}, second[] = {12};
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, first, 1), 0);
    ASSERT_TRUE(qstest::PumpUntil([] { return Count(QSAPI_EVENT_LIVE_FRAME, 11) > 0; }));
    // Frames of camera 11 sent before the switch are still on their way:
    // the server sends some while this thread takes no events.
    LiveWatcher watcher(server->Port(), 11);
    ASSERT_TRUE(watcher.Watching());
    ASSERT_TRUE(qs::test::WaitUntil([&] { return watcher.Frames() >= 2; }));
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, second, 1), 0);
    const int before = Count(QSAPI_EVENT_LIVE_FRAME, 11);
    ASSERT_TRUE(qstest::PumpUntil([] { return Count(QSAPI_EVENT_LIVE_FRAME, 12) >= 3; }));
    EXPECT_EQ(Count(QSAPI_EVENT_LIVE_FRAME, 11), before);
}

TEST_F(QsapiServerTest, SearchDownloadsTheTotalAndPlaysBackBothWays) {
    Connect();
    MakeWindow();
    const int ids[] = {11, 13};
    const int32_t start = int32_t(std::time(nullptr)) - 3600, end = start + 1;
    ASSERT_EQ(QSAPI_SetFrame(handle, 0), 0);
    ASSERT_EQ(QSAPI_SetPlaySpeed(handle, 0), 0);
    const int total = QSAPI_SearchMultiCamera(handle, ids, 2, &start, &end);
    EXPECT_EQ(total, 2 * 10 + 2 * 5) << "two seconds of a 10 fps and a 5 fps camera";
    ASSERT_TRUE(qstest::PumpUntil([&] { return Count(QSAPI_EVENT_SEARCH_FRAME) >= total; }));
    RoundTrip();
    EXPECT_EQ(Count(QSAPI_EVENT_SEARCH_FRAME), total);
    EXPECT_EQ(Count(QSAPI_EVENT_SEARCH_FRAME, 11), 20);

    ASSERT_EQ(QSAPI_SetFrame(handle, 10), 0);
    EXPECT_EQ(QSAPI_GetFrame(handle), 10);
    const int64_t at10 = LastShownMs();
    EXPECT_GE(at10, int64_t(start) * 1000);
    EXPECT_EQ(QSAPI_SetFrame(handle, 11), 0) << "a step forward";
    EXPECT_GE(LastShownMs(), at10);
    EXPECT_NE(QSAPI_SetFrame(handle, total), 0) << "past the last frame";

    const int before = Count(QSAPI_EVENT_PLAYBACK_FRAME);
    ASSERT_EQ(QSAPI_SetPlaySpeed(handle, 400), 0);
    ASSERT_TRUE(qstest::PumpUntil([&] { return QSAPI_GetFrame(handle) == total - 1; }));
    EXPECT_GT(Count(QSAPI_EVENT_PLAYBACK_FRAME), before + 5);
    const int64_t atEnd = LastShownMs();
    EXPECT_GT(atEnd, at10) << "forwards: times grow";

    ASSERT_EQ(QSAPI_SetPlaySpeed(handle, -400), 0);
    ASSERT_TRUE(qstest::PumpUntil([&] { return QSAPI_GetFrame(handle) == 0; }));
    EXPECT_LT(LastShownMs(), atEnd) << "backwards: times fall";

    // Paused halfway through. The server's live frames tell time passing:
    // three of them span several of playback's frame times.
    ASSERT_EQ(QSAPI_SetPlaySpeed(handle, 100), 0);
    ASSERT_TRUE(qstest::PumpUntil([&] { return QSAPI_GetFrame(handle) >= 2; }));
    ASSERT_EQ(QSAPI_SetPlaySpeed(handle, 0), 0);
    const int paused = Count(QSAPI_EVENT_PLAYBACK_FRAME), pausedAt = QSAPI_GetFrame(handle);
    LiveWatcher watcher(server->Port(), 11);
    ASSERT_TRUE(watcher.Watching());
    ASSERT_TRUE(qstest::PumpUntil([&] { return watcher.Frames() >= 3; }));
    EXPECT_EQ(Count(QSAPI_EVENT_PLAYBACK_FRAME), paused) << "paused: nothing shown";
    EXPECT_EQ(QSAPI_GetFrame(handle), pausedAt);
}

// Mean difference of the channels of two pictures of one size.
double Difference(const wxImage& a, const wxImage& b) {
    const size_t n = size_t(a.GetWidth()) * a.GetHeight() * 3;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += std::abs(int(a.GetData()[i]) - int(b.GetData()[i]));
    return sum / double(n);
}

// A wide video window, so that two tiles lie side by side.
const wxSize kWideWindow(800, 240);

// Both halves of the window show one picture: not a black tile, and the
// same pixels left and right.
bool HalvesShowOnePicture(const wxImage& shot) {
    const int w = shot.GetWidth() / 2, h = shot.GetHeight();
    const wxImage left = shot.GetSubImage({0, 0, w, h}), right = shot.GetSubImage({w, 0, w, h});
    return qstest::BlackShare(left, {0, 0, w, h}) < 0.9 &&
           qstest::BlackShare(right, {0, 0, w, h}) < 0.9 && Difference(left, right) < 1;
}

TEST_F(QsapiServerTest, ACameraGivenTwiceShowsItsLiveVideoInBothTiles) {
    Connect();
    auto* video = reinterpret_cast<wxWindow*>(MakeWindow(kWideWindow));
    const int ids[] = {11, 11};
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, ids, 2), 0);
    ASSERT_TRUE(qstest::PumpUntil([] { return Count(QSAPI_EVENT_LIVE_FRAME, 11) >= 3; }, 10s));
    EXPECT_TRUE(qstest::PumpUntil([&] { return HalvesShowOnePicture(qstest::Screenshot(video)); }));
}

TEST_F(QsapiServerTest, ACameraGivenTwiceIsSearchedOnceAndPlayedInBothTiles) {
    Connect();
    auto* video = reinterpret_cast<wxWindow*>(MakeWindow(kWideWindow));
    const int ids[] = {11, 11};
    const int32_t start = int32_t(std::time(nullptr)) - 3600, end = start + 1;
    ASSERT_EQ(QSAPI_SetPlaySpeed(handle, 0), 0);
    const int total = QSAPI_SearchMultiCamera(handle, ids, 2, &start, &end);
    EXPECT_EQ(total, 2 * 10) << "two seconds of the 10 fps camera, downloaded once";
    ASSERT_TRUE(qstest::PumpUntil([&] { return Count(QSAPI_EVENT_SEARCH_FRAME) >= total; }));
    RoundTrip();
    EXPECT_EQ(Count(QSAPI_EVENT_SEARCH_FRAME), total);

    ASSERT_EQ(QSAPI_SetFrame(handle, 5), 0);
    EXPECT_EQ(LastShownMs(), int64_t(start) * 1000 + 500) << "frame 5 is the camera's sixth";
    EXPECT_TRUE(qstest::PumpUntil([&] { return HalvesShowOnePicture(qstest::Screenshot(video)); }));
}

TEST_F(QsapiServerTest, TwoCamerasInAWideWindowSitSideBySideUnstretched) {
    Connect();
    auto* video = reinterpret_cast<wxWindow*>(MakeWindow(kWideWindow));
    const int ids[] = {11, 13};  // 160 x 120 both
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, ids, 2), 0);
    ASSERT_TRUE(qstest::PumpUntil(
        [] {
            return Count(QSAPI_EVENT_LIVE_FRAME, 11) > 0 && Count(QSAPI_EVENT_LIVE_FRAME, 13) > 0;
        },
        10s));
    // Each half is a 400 x 240 tile; its 4:3 picture is 320 x 240 between
    // 40-pixel black bars. The bars are looked at below the tiles' labels.
    const wxRect pictures[] = {{42, 2, 316, 236}, {442, 2, 316, 236}};
    const wxRect bars[] = {{0, 60, 38, 180}, {362, 60, 76, 180}, {762, 60, 38, 180}};
    wxImage shot;
    const bool shown = qstest::PumpUntil([&] {
        shot = qstest::Screenshot(video);
        for (const wxRect& r : pictures)
            if (qstest::BlackShare(shot, r) > 0.25) return false;
        for (const wxRect& r : bars)
            if (qstest::BlackShare(shot, r) < 0.99) return false;
        return true;
    });
    EXPECT_TRUE(shown) << "black in the pictures: " << qstest::BlackShare(shot, pictures[0]) << ", "
                       << qstest::BlackShare(shot, pictures[1])
                       << "; in the bars: " << qstest::BlackShare(shot, bars[0]) << ", "
                       << qstest::BlackShare(shot, bars[1]) << ", "
                       << qstest::BlackShare(shot, bars[2]);
}

TEST_F(QsapiServerTest, PresetRecallAndPanChangeWhatThePtzTileShows) {
    Connect();
    MakeWindow();
    const int ids[] = {14};
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, ids, 1), 0);
    qstest::TempDir dir;
    // The picture the window shows, as saved from it.
    auto picture = [&](const std::string& name) {
        EXPECT_EQ(QSAPI_SaveDibMulti(handle, dir.File(name).c_str(), 160, 120), 0);
        wxImage image;
        EXPECT_TRUE(image.LoadFile(dir.File(name), wxBITMAP_TYPE_BMP));
        return image;
    };
    auto framesSince = [](int seen) { return Count(QSAPI_EVENT_LIVE_FRAME, 14) - seen; };
    auto pictureSoon = [&](const std::string& name) {
        const int seen = Count(QSAPI_EVENT_LIVE_FRAME, 14);
        EXPECT_TRUE(qstest::PumpUntil([&] { return framesSince(seen) >= 3; }));
        return picture(name);
    };
    // The scene itself moves: pictures a few frames and as many frames as
    // the pan may take apart show how much changes without any PTZ.
    constexpr int kPanFrames = 20;
    const wxImage home = pictureSoon("home.bmp");
    const wxImage soon = pictureSoon("soon.bmp");
    const int seen = Count(QSAPI_EVENT_LIVE_FRAME, 14);
    ASSERT_TRUE(qstest::PumpUntil([&] { return framesSince(seen) >= kPanFrames; }, 10s));
    const double unmoved =
        std::max(Difference(home, soon), Difference(home, pictureSoon("later.bmp")));
    const double moved = 1.5 * unmoved + 5;
    ASSERT_EQ(QSAPI_PTZGotoPreset(handle, 14, 1), 0);
    const wxImage preset = pictureSoon("preset.bmp");
    EXPECT_GT(Difference(home, preset), moved) << "the view moved to the preset";

    ASSERT_EQ(QSAPI_PTZPan(handle, 14, 1), 0);
    const int panStart = Count(QSAPI_EVENT_LIVE_FRAME, 14);
    double panned = 0;
    qstest::PumpUntil(
        [&] {
            panned = Difference(preset, picture("panned.bmp"));
            return panned > moved || framesSince(panStart) >= kPanFrames;
        },
        10s);
    ASSERT_EQ(QSAPI_PTZPan(handle, 14, 0), 0);
    EXPECT_GT(panned, moved) << "the view panned within " << kPanFrames << " frames";
}

TEST_F(QsapiServerTest, VideoLossAndRestorationFromTheServerReachTheCallback) {
    Connect();
    const int ids[] = {12};
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, ids, 1), 0);
    auto setLoss = [&](bool lost) {
        server->OnServerThread([lost](qs::server::Server& s) {
            s.SetVideoLoss(*s.FindCamera(12), lost);
            return 0;
        });
    };
    setLoss(true);
    EXPECT_TRUE(qstest::PumpUntil([] { return Count(QSAPI_EVENT_VIDEO_LOSS, 12, 1) == 1; }));
    setLoss(false);
    EXPECT_TRUE(qstest::PumpUntil([] { return Count(QSAPI_EVENT_VIDEO_LOSS, 12, 0) == 1; }));
}

TEST_F(QsapiServerTest, AServerRestartShowsAsLossThenRestorationAndVideoGoesOn) {
    Connect();
    MakeWindow();
    const int ids[] = {11, 12};
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, ids, 2), 0);
    ASSERT_TRUE(qstest::PumpUntil([] { return Count(QSAPI_EVENT_LIVE_FRAME, 11) > 0; }));

    qs::server::ServerConfig config = qs::test::TestConfig();
    config.port = server->Port();
    server.reset();
    ASSERT_TRUE(qstest::PumpUntil([] {
        return Count(QSAPI_EVENT_VIDEO_LOSS, 11, 1) == 1 &&
               Count(QSAPI_EVENT_VIDEO_LOSS, 12, 1) == 1;
    }));
    // The viewer goes on calling while the server is away: no hang, plain failures.
    EXPECT_NE(QSAPI_PTZGotoPreset(handle, 14, 1), 0);

    server = std::make_unique<qs::test::RunningServer>(config);
    ASSERT_TRUE(qstest::PumpUntil([] { return Count(QSAPI_EVENT_VIDEO_LOSS, 11, 0) == 1; }, 20s));
    const int frames = Count(QSAPI_EVENT_LIVE_FRAME, 12);
    EXPECT_TRUE(qstest::PumpUntil([&] { return Count(QSAPI_EVENT_LIVE_FRAME, 12) > frames; }))
        << "subscribed again";
}

// Long enough to live on the heap, where a freed copy keeps its tail.
std::string CanaryPassword() {
    std::mt19937 random{std::random_device{}()};
    std::string password(32, 'x');
    for (char& c : password) c = char('a' + random() % 26);
    return password;
}

TEST_F(QsapiServerTest, ThePasswordIsGoneAfterLoginAndTheKeptKeysLogInAgainAfterARestart) {
    std::string password = CanaryPassword();
    qs::server::UserStore users = qs::test::TestUsers();
    users.SetUser("carol", password, false);
    const qs::proto::ScramCredentials& verifier = users.Find("carol")->credentials;
    qs::proto::Bytes salted = qs::proto::Pbkdf2Sha256(password, verifier.salt, verifier.iterations);
    qs::proto::Bytes clientKey = qs::proto::HmacSha256(salted, "Client Key");
    // Tails, because freeing a block overwrites its first bytes.
    const auto passwordTail = qstest::MaskedSecret::Of(password).Tail(16);
    const auto clientKeyTail = qstest::MaskedSecret::Of(clientKey).Tail(16);
    qs::proto::Wipe(salted);
    qs::proto::Wipe(clientKey);
    qs::server::ServerConfig config = qs::test::TestConfig();
    server = std::make_unique<qs::test::RunningServer>(config, users);
    config.port = server->Port();

    ASSERT_EQ(QSAPI_Open(handle, "127.0.0.1", server->Port()), 0);
    ASSERT_EQ(QSAPI_Login(handle, "carol", password.c_str()), 0);
    qs::proto::Wipe(password);
    if (qstest::kCanScanMemory) {
        EXPECT_EQ(qstest::CountInMemory(passwordTail), 0)
            << "no copy of the password, freed or not";
        ASSERT_GT(qstest::CountInMemory(clientKeyTail), 0) << "the key to log in again is kept";
    }

    MakeWindow();
    const int ids[] = {11};
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, ids, 1), 0);
    server.reset();
    ASSERT_TRUE(qstest::PumpUntil([] { return Count(QSAPI_EVENT_VIDEO_LOSS, 11, 1) == 1; }));
    server = std::make_unique<qs::test::RunningServer>(config, users);
    ASSERT_TRUE(qstest::PumpUntil([] { return Count(QSAPI_EVENT_VIDEO_LOSS, 11, 0) == 1; }, 20s))
        << "logged in again without the password";

    QSAPI_Close(handle);
    if (qstest::kCanScanMemory) {
        EXPECT_EQ(qstest::CountInMemory(clientKeyTail), 0) << "the kept key is wiped on close";
    }
}

// Real cameras on the server: files of make-media.sh's picture played in a
// loop, recorded as they come. In the wide window each 4:3 picture is
// 320 x 240, pixel for pixel: two tiles show theirs from x = 40 and 440,
// one tile from x = 240.
class RealCamerasTest : public QsapiServerTest {
protected:
    void SetUp() override {
        const std::string make =
            std::string(QS_TEST_SUPPORT_DIR) + "/make-media.sh " + dir.path() + " 2";
        ASSERT_EQ(std::system(make.c_str()), 0);
        // Camera 23's sub stream is plain magenta, so a tile shows which stream it gets.
        const std::string sub =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
            "color=c=magenta:s=160x120:r=25 -t 2 -c:v libx264 -g 25 -bf 0 " +
            dir.File("magenta.mp4");
        ASSERT_EQ(std::system(sub.c_str()), 0);
        server = std::make_unique<qs::test::RunningServer>(
            "[server]\nlisten = \"127.0.0.1:0\"\n[recording]\nfolder = \"" + dir.File("recording") +
            "\"\n" + Camera(21, "h264.mp4") + Camera(22, "h265.mp4") + Camera(23, "h264.mp4") +
            "sub_source = \"" + dir.File("magenta.mp4") + "\"\n");
        Connect();
        video = reinterpret_cast<wxWindow*>(MakeWindow(kWideWindow));
    }
    std::string Camera(int id, const std::string& file) {
        return "[[camera]]\nnumber = " + std::to_string(id) + "\nid = " + std::to_string(id) +
               "\nname = \"" + file + "\"\nsource = \"" + dir.File(file) + "\"\n";
    }

    static uint32_t Pixel(const wxImage& shot, int x, int y) {
        return uint32_t(shot.GetRed(x, y)) << 16 | uint32_t(shot.GetGreen(x, y)) << 8 |
               shot.GetBlue(x, y);
    }
    // make-media.sh's quadrants, red and green over blue and white, in the
    // picture from x = left.
    static bool QuadrantsShown(const wxImage& shot, int left) {
        return qstest::Near(Pixel(shot, left + 80, 56), 0xff0000) &&
               qstest::Near(Pixel(shot, left + 240, 56), 0x00ff00) &&
               qstest::Near(Pixel(shot, left + 80, 168), 0x0000ff) &&
               qstest::Near(Pixel(shot, left + 240, 168), 0xffffff);
    }
    // Where the white square in the band below the quadrants is: 8 pixels
    // further right in each frame. -1 when there is none.
    static int SquareAt(const wxImage& shot, int left) {
        for (int x = left; x < left + 320; ++x)
            if (qstest::Near(Pixel(shot, x, 232), 0xffffff, 60)) return x - left;
        return -1;
    }

    // The library reads the streams' sizes when a live command comes: both
    // of camera 23's streams must have started by then.
    bool BothStreamsOfCamera23Started() {
        return qstest::PumpUntil(
            [&] {
                return server->OnServerThread([](qs::server::Server& s) {
                    const qs::proto::CameraInfo info = s.FindCamera(23)->Info();
                    return info.width > 0 && info.sub_width > 0;
                });
            },
            15s);
    }
    // The frames a search of the camera would find, asked by a client of its own; -1 on failure.
    int SearchTotal(int32_t start, int32_t end, int32_t cameraId) {
        qs::protonet::BlockingClient client;
        const bool in = client.Connect(qs::test::kLoopback, server->Port()) &&
                        client.Login("bob", "pw2");
        const auto found = in ? client.SearchTotal(start, end, {cameraId}) : std::nullopt;
        return found ? int(*found) : -1;
    }
    // As the viewer does: the frame, which its panel fills, then the video window.
    void Resize(wxSize size) {
        frame->SetSize(size + wxSize(30, 60));
        video->SetSize(0, 0, size.x, size.y);
    }

    qstest::TempDir dir;
    wxWindow* video = nullptr;
};

TEST_F(RealCamerasTest, LiveH264AndH265CamerasShowTheirPictures) {
    const int ids[] = {21, 22};
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, ids, 2), 0);
    EXPECT_TRUE(qstest::PumpUntil(
        [&] {
            const wxImage shot = qstest::Screenshot(video);
            return QuadrantsShown(shot, 40) && QuadrantsShown(shot, 440);
        },
        15s));
    // Each frame is decoded as it comes: the squares move on.
    const wxImage shot = qstest::Screenshot(video);
    const int squares[] = {SquareAt(shot, 40), SquareAt(shot, 440)};
    EXPECT_TRUE(qstest::PumpUntil([&] {
        const wxImage later = qstest::Screenshot(video);
        return SquareAt(later, 40) != squares[0] && SquareAt(later, 440) != squares[1] &&
               QuadrantsShown(later, 40) && QuadrantsShown(later, 440);
    }));
}

TEST_F(RealCamerasTest, SteppingBackThroughARecordedH264CameraShowsEachFrameBefore) {
    const int ids[] = {21};
    ASSERT_EQ(QSAPI_SetPlaySpeed(handle, 0), 0);
    const int32_t start = int32_t(std::time(nullptr)), end = start + 3;
    ASSERT_TRUE(qs::test::WaitUntil(
        [&] { return std::time(nullptr) > end + 1 && SearchTotal(start, end, 21) >= 60; }, 15s));
    const int total = QSAPI_SearchMultiCamera(handle, ids, 1, &start, &end);
    ASSERT_GE(total, 60);
    ASSERT_TRUE(qstest::PumpUntil([&] { return Count(QSAPI_EVENT_SEARCH_FRAME) >= total; }));
    // The picture of a frame as the library saves it once the step is taken
    // (decoding each frame after the one before when stepping forwards); the
    // screen must come to show the same. Read from the screen alone, a step
    // could pass on the picture of the step before, not yet replaced.
    qstest::TempDir dir;
    const wxSize size = reinterpret_cast<wxWindow*>(video)->GetClientSize();
    const auto savedSquare = [&] {
        const std::string path = dir.File("step.bmp");
        wxImage saved;
        const bool read = QSAPI_SaveDibMulti(handle, path.c_str(), size.x, size.y) == 0 &&
                          saved.LoadFile(path, wxBITMAP_TYPE_BMP);
        return read && QuadrantsShown(saved, 240) ? SquareAt(saved, 240) : -1;
    };
    int shown = -1;
    const auto screenShows = [&](int square) {
        return qstest::PumpUntil([&] {
            const wxImage shot = qstest::Screenshot(video);
            shown = SquareAt(shot, 240);
            return QuadrantsShown(shot, 240) && shown == square;
        });
    };
    // The last 30 frames: past the search's first keyframe (one a second),
    // and across at least one more. The square moves every frame (the
    // recording may start the file over, so not always 8 pixels on).
    const int first = total - 30;
    std::map<int, int> squares;
    for (int frame = first; frame < total; ++frame) {
        ASSERT_EQ(QSAPI_SetFrame(handle, frame), 0);
        squares[frame] = savedSquare();
        ASSERT_GE(squares[frame], 0) << "frame " << frame;
        if (frame > first) {
            EXPECT_NE(squares[frame], squares[frame - 1]) << "frame " << frame;
        }
        EXPECT_TRUE(screenShows(squares[frame])) << "frame " << frame << " shows the square at "
                                                 << shown << ", not at " << squares[frame];
    }
    // Stepping back shows each frame's own picture again.
    for (int frame = total - 2; frame >= first; --frame) {
        ASSERT_EQ(QSAPI_SetFrame(handle, frame), 0);
        EXPECT_TRUE(screenShows(squares[frame])) << "frame " << frame << " shows the square at "
                                                 << shown << ", not at " << squares[frame];
    }
}

TEST_F(RealCamerasTest, SmallTilesGetTheSubStreamAndALargeTileTheMain) {
    ASSERT_TRUE(BothStreamsOfCamera23Started());
    const auto showsQuadrants = [&] { return QuadrantsShown(qstest::Screenshot(video), 240); };
    const int one[] = {23};
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, one, 1), 0);
    EXPECT_TRUE(qstest::PumpUntil(showsQuadrants, 15s)) << "the main stream in one large tile";

    // Sixteen tiles of 800 x 240 show no more than the sub stream's 160 x 120.
    const std::vector<int> sixteen(16, 23);
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, sixteen.data(), 16), 0);
    const qsapi::Grid grid = qsapi::ChooseGrid(16, kWideWindow.x, kWideWindow.y, 320, 240);
    const qsapi::Rect tile = qsapi::TileRect(0, grid, kWideWindow.x, kWideWindow.y);
    EXPECT_TRUE(qstest::PumpUntil([&] {
        return qstest::Near(
            Pixel(qstest::Screenshot(video), tile.x + tile.width / 2, tile.y + tile.height / 2),
            0xff00ff);
    })) << "the sub stream in small tiles";

    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, one, 1), 0);
    EXPECT_TRUE(qstest::PumpUntil(showsQuadrants)) << "the main stream again in one large tile";
}

TEST_F(RealCamerasTest, TheStreamFollowsTheWindowAsItGrowsAndShrinks) {
    ASSERT_TRUE(BothStreamsOfCamera23Started());
    // One tile of 200 x 120 shows the picture at 160 x 120 from x = 20: no
    // more than the sub stream has. At the picture's quarter points the main
    // stream shows red and white quadrants, the sub stream magenta.
    const wxSize small(200, 120);
    const auto showsSubStream = [&] {
        const wxImage shot = qstest::Screenshot(video);
        return qstest::Near(Pixel(shot, 60, 30), 0xff00ff) &&
               qstest::Near(Pixel(shot, 140, 90), 0xff00ff);
    };
    Resize(small);
    const int one[] = {23};
    ASSERT_EQ(QSAPI_StreamMultiCamera(handle, one, 1), 0);
    ASSERT_TRUE(qstest::PumpUntil(showsSubStream, 15s)) << "the sub stream in a small window";

    // Dragged larger in steps, as a user drags the window's edge.
    for (int width = small.x; width <= kWideWindow.x; width += 100) {
        Resize({width, kWideWindow.y});
        wxTheApp->Yield(true);  // each step's events taken before the next, as in a drag
    }
    Resize(kWideWindow);
    const auto showsMainStream = [&] { return QuadrantsShown(qstest::Screenshot(video), 240); };
    EXPECT_TRUE(qstest::PumpUntil(showsMainStream, 15s))
        << "the main stream once the tile shows more than the sub stream has";

    Resize(small);
    EXPECT_TRUE(qstest::PumpUntil(showsSubStream, 15s)) << "the sub stream again, shrunk back";
}

}  // namespace
