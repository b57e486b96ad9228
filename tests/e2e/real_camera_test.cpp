// Real cameras in the viewer: an H.264 camera over RTSP and an MJPEG camera
// over HTTP shown live, a recorded period of the first played with the
// playback tools, and the RTSP camera going away and coming back. Pictures
// are read from the window and checked against make-media.sh's pattern.
#include <wx/statusbr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>

#include "elf_fixture.h"
#include "protonet/blocking_client.h"
#include "qsapi/view/label_renderer.h"
#include "real_camera_media.h"
#include "ui/control_panel.h"
#include "ui/tool_ids.h"
#include "ui/video_panel.h"
#include "viewer_fixture.h"
#include "wx_wait.h"

namespace qstest {
namespace {

// make-media.sh's picture, in its own pixels: four coloured quadrants, and
// a white square in the bottom band moving right by 8 a frame, back to 0 at 304.
constexpr int kWidth = 320, kHeight = 240, kFps = 25;
constexpr int kSquareSize = 16, kSquareStep = 8, kSquareCycle = 304, kBandTop = 224;
constexpr double kSquareSpeed = kSquareStep * kFps;  // pixels a second
// Long enough that a recorded period never holds the file's loop back to frame 0.
constexpr int kMediaSeconds = 12;

constexpr int kRtspCamera = 1, kHttpCamera = 2;
const std::string kRtspName = "Cam 1", kHttpName = "Cam 2";

struct Quadrant {
    const char* name;
    wxRect inside;  // away from its edges and from the tile's label
    unsigned char red, green, blue;
};
const Quadrant kQuadrants[] = {{"red", {16, 24, 128, 72}, 255, 0, 0},
                               {"green", {176, 24, 128, 72}, 0, 255, 0},
                               {"blue", {16, 128, 128, 80}, 0, 0, 255},
                               {"white", {176, 128, 128, 80}, 255, 255, 255}};
// Off by more than this in a channel's mean is not the pattern's colour.
constexpr double kColourTolerance = 40;

// A region of the pattern where `picture` shows it on the screen.
wxRect OnScreen(const wxRect& region, const wxRect& picture) {
    const int left = picture.x + region.x * picture.width / kWidth;
    const int top = picture.y + region.y * picture.height / kHeight;
    return {left, top, picture.x + region.GetRight() * picture.width / kWidth - left,
            picture.y + region.GetBottom() * picture.height / kHeight - top};
}

// The quadrants whose colour is not where it must be, with what shows
// there; empty when the picture shows the pattern.
std::string WrongQuadrants(const wxImage& shot, const wxRect& picture) {
    if (!shot.IsOk()) return "no picture";
    std::string wrong;
    for (const Quadrant& q : kQuadrants) {
        const wxRect r = OnScreen(q.inside, picture);
        double red = 0, green = 0, blue = 0;
        for (int y = r.y; y < r.GetBottom(); ++y)
            for (int x = r.x; x < r.GetRight(); ++x) {
                red += shot.GetRed(x, y);
                green += shot.GetGreen(x, y);
                blue += shot.GetBlue(x, y);
            }
        const double n = double(r.width) * r.height;
        red /= n, green /= n, blue /= n;
        if (std::abs(red - q.red) > kColourTolerance ||
            std::abs(green - q.green) > kColourTolerance ||
            std::abs(blue - q.blue) > kColourTolerance)
            wrong += std::string(q.name) + " shows " + std::to_string(int(red)) + "," +
                     std::to_string(int(green)) + "," + std::to_string(int(blue)) + "; ";
    }
    return wrong;
}

// The left edge of the moving square in the picture, in the pattern's
// pixels; none when no square shows in the band.
std::optional<double> SquareX(const wxImage& shot, const wxRect& picture) {
    if (!shot.IsOk()) return std::nullopt;
    const int y = picture.y + (kBandTop + kSquareSize / 2) * picture.height / kHeight;
    double sum = 0;
    int count = 0;
    for (int x = picture.x; x <= picture.GetRight(); ++x)
        if (std::min({shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)}) > 160) {
            sum += x;
            ++count;
        }
    if (count < kSquareSize * picture.width / kWidth / 2) return std::nullopt;
    const double centre = (sum / count + 0.5 - picture.x) * kWidth / picture.width;
    return centre - kSquareSize / 2.0;
}

// How far the square went from `from` to `to`, the short way round its cycle.
double SquareTravel(double from, double to) {
    double d = std::fmod(to - from, double(kSquareCycle));
    if (d > kSquareCycle / 2) d -= kSquareCycle;
    if (d <= -kSquareCycle / 2) d += kSquareCycle;
    return d;
}

// Whether the tile shows the library's label of that text at its top right.
bool ShowsLabel(const wxImage& shot, const wxRect& tile, const std::string& text) {
    const qsapi::Image label = qsapi::RenderLabel(text);
    // Where the grid puts a tile's edge may differ by a pixel or two from the halves.
    for (int top = tile.y; top <= tile.y + 4; ++top)
        for (int left = tile.GetRight() + 1 - label.width - 6;
             left <= tile.GetRight() + 1 - label.width; ++left) {
            if (left < 0 || left + label.width > shot.GetWidth() ||
                top + label.height > shot.GetHeight())
                continue;
            double difference = 0;
            for (int y = 0; y < label.height; ++y)
                for (int x = 0; x < label.width; ++x) {
                    const uint32_t p = label.pixels[size_t(y) * label.width + x];
                    difference += std::abs(int(p >> 16 & 0xff) - shot.GetRed(left + x, top + y)) +
                                  std::abs(int(p >> 8 & 0xff) - shot.GetGreen(left + x, top + y)) +
                                  std::abs(int(p & 0xff) - shot.GetBlue(left + x, top + y));
                }
            if (difference / (3.0 * label.width * label.height) < 4) return true;
        }
    return false;
}

// The largest 4:3 picture centred in the area.
wxRect FourByThreeIn(const wxRect& area) {
    const int width = std::min(area.width, area.height * 4 / 3);
    const int height = width * 3 / 4;
    return {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The RTSP and HTTP servers of the cameras, and the config of a qsserver
// that reads and records them. A base of the fixture, so that they start
// before its qsserver.
class CameraSources {
protected:
    CameraSources()
        : m_rtsp(std::make_unique<TestServer>("rtsp_server.py", Media("h264.h264"))),
          m_http("mjpeg_http_server.py", Media("mjpeg.mjpeg")) {
        std::filesystem::create_directories(m_dir.File("recording"));
        WriteFile(Config(), ServerToml({RealCamera(kRtspCamera, RtspUrl(*m_rtsp)),
                                        RealCamera(kHttpCamera, MjpegUrl(m_http))},
                                       m_dir.File("recording")));
    }

    std::string Config() const { return m_dir.File("cameras.toml"); }
    static std::string Media(const std::string& name) { return s_media->File(name); }

    static std::unique_ptr<TempDir> s_media;
    TempDir m_dir;
    std::unique_ptr<TestServer> m_rtsp;
    TestServer m_http;
};
std::unique_ptr<TempDir> CameraSources::s_media;

class RealCameras : protected CameraSources, public ViewerTest {
protected:
    RealCameras() : ViewerTest(Config()) {}

    static void SetUpTestSuite() {
        s_media = std::make_unique<TempDir>();
        const std::string make =
            kSupport + "/make-media.sh " + s_media->path() + " " + std::to_string(kMediaSeconds);
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }
    static void TearDownTestSuite() { s_media.reset(); }

    void SetUp() override {
        ASSERT_GT(m_rtsp->Port(), 0);
        ASSERT_GT(m_http.Port(), 0);
        ViewerTest::SetUp();
    }

    // The part of the video window that the user sees.
    wxRect Shown() const { return wxRect(m_frame->m_videoPanel->GetClientSize()); }

    // The square's speed in each picture, in the pattern's pixels a second
    // (to the right is positive), from shots until each picture has shown a
    // second's worth of new positions. It is timed from the first move seen
    // to the last, so that a late start does not count.
    std::vector<double> SquareSpeeds(const std::function<std::vector<wxRect>()>& pictures) {
        const size_t count = pictures().size();
        std::vector<std::optional<double>> last(count);
        std::vector<double> travel(count, 0);
        std::vector<int> moves(count, 0);
        std::vector<std::chrono::steady_clock::time_point> first(count), latest(count);
        // A frozen picture never gets there: it measures no travel.
        PumpUntil(
            [&] {
                const wxImage shot = VideoShot();
                const auto now = std::chrono::steady_clock::now();
                const std::vector<wxRect> where = pictures();
                for (size_t i = 0; i < count; ++i) {
                    const auto x = SquareX(shot, where[i]);
                    if (!x) continue;
                    if (!last[i]) {
                        last[i] = x;
                        continue;
                    }
                    if (std::abs(*x - *last[i]) <= 1) continue;
                    if (moves[i]++ == 0)
                        first[i] = now;
                    else
                        travel[i] += SquareTravel(*last[i], *x);
                    last[i] = x;
                    latest[i] = now;
                }
                return std::all_of(moves.begin(), moves.end(), [](int n) { return n > kFps; });
            },
            5s);
        std::vector<double> speeds;
        for (size_t i = 0; i < count; ++i) {
            const double seconds = std::chrono::duration<double>(latest[i] - first[i]).count();
            speeds.push_back(seconds > 0 ? travel[i] / seconds : 0);
        }
        return speeds;
    }

    // The frame count the server gives for a search of those seconds of the
    // RTSP camera, asked over a connection of the test's own.
    std::optional<uint32_t> ServerTotal(int32_t start, int32_t end) const {
        qs::protonet::BlockingClient client;
        if (!client.Connect(m_server.Address(), 22609) ||
            !client.Login(DemoServer::kUser, DemoServer::kPassword))
            return std::nullopt;
        return client.SearchTotal(start, end, {kRtspCamera});
    }

    std::optional<int64_t> PlaybackShown() const { return PlaybackTime(Field(0)); }
};

// Both cameras side by side in a wide window: the left tile is camera 1's.
std::vector<wxRect> Halves(const wxRect& shown) {
    const int half = shown.width / 2;
    return {{0, 0, half, shown.height}, {half, 0, shown.width - half, shown.height}};
}

TEST_F(RealCameras, BothCamerasShowThePatternTheirLabelsAndMoveAtTheirRate) {
    m_frame->SetSize(1200, m_frame->GetSize().y);
    Send(Command{1, "1,2"});
    ASSERT_TRUE(PumpUntil(
        [&] {
            return LiveFieldsShowTimes({kRtspName, kHttpName});
        },
        15s))
        << Field(0) << " | " << Field(1);
    const auto pictures = [&] {
        const auto [left, right] = SideBySidePictures(Shown().GetSize());
        return std::vector<wxRect>{left, right};
    };
    ASSERT_GT(Shown().width / 2, Shown().height * 4 / 3) << "wide enough for bars beside";
    const bool both = PumpUntil(
        [&] {
            const wxImage shot = VideoShot();
            return WrongQuadrants(shot, pictures()[0]).empty() &&
                   WrongQuadrants(shot, pictures()[1]).empty();
        },
        10s);
    const wxImage shot = VideoShot();
    EXPECT_TRUE(both) << "H.264: " << WrongQuadrants(shot, pictures()[0])
                      << "MJPEG: " << WrongQuadrants(shot, pictures()[1]);
    const auto tiles = Halves(Shown());
    EXPECT_TRUE(ShowsLabel(shot, tiles[0], kRtspName + " - live"));
    EXPECT_TRUE(ShowsLabel(shot, tiles[1], kHttpName + " - live"));

    const std::vector<double> speeds = SquareSpeeds(pictures);
    for (size_t i = 0; i < speeds.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "H.264 over RTSP" : "MJPEG over HTTP");
        EXPECT_GT(speeds[i], 0.6 * kSquareSpeed) << "the square moves right at 200 a second";
        EXPECT_LT(speeds[i], 1.4 * kSquareSpeed);
    }
}

// A few seconds recorded while the camera runs, searched, then looked at
// frame by frame backwards and played in reverse.
TEST_F(RealCameras, ARecordedPeriodStepsBackFrameByFrameAndPlaysInReverse) {
    Send(Command{1, "1"});
    ASSERT_TRUE(PumpUntil([&] { return LiveFieldsShowTimes({kRtspName}); }, 15s)) << Field(0);
    // Frames flow, so the camera is recorded from about now: three whole
    // seconds from the next.
    const int32_t start = int32_t(NowMs() / 1000) + 1, end = start + 2;
    // The recorder commits in order: once a later second is searchable, the period is.
    auto asked = std::chrono::steady_clock::time_point{};
    const auto committed = [&] {
        // Asked a few times a second, each time on a new connection.
        if (std::chrono::steady_clock::now() - asked < 250ms) return false;
        asked = std::chrono::steady_clock::now();
        return ServerTotal(end + 1, end + 1).value_or(0) > 0;
    };
    ASSERT_TRUE(PumpUntil(committed, 15s));
    const std::optional<uint32_t> total = ServerTotal(start, end);
    ASSERT_TRUE(total);
    EXPECT_NEAR(double(*total), 3.0 * kFps, 2) << "three seconds at 25 frames a second";

    Send(Command{2, "1", 0, LocalText(int64_t{start} * 1000), LocalText(int64_t{end} * 1000)});
    ASSERT_TRUE(PumpUntil([&] { return m_frame->m_controlPanel->IsShown(); }, 10s));
    const wxString downloaded = wxString::Format("Downloaded %u of %u", *total, *total);
    EXPECT_TRUE(PumpUntil([&] { return Field(1) == downloaded; }, 20s)) << Field(1);

    const auto picture = [&] { return FourByThreeIn(Shown()); };
    // From the last frame, which is in the last second, a second of reverse
    // play stays inside the period; then back to it.
    const auto showLast = [&] {
        Click(kToolEnd);
        return PumpUntil(
            [&] {
                return PlaybackShown().value_or(0) >= int64_t{end} * 1000 + 900 &&
                       SquareX(VideoShot(), picture());
            },
            10s);
    };
    ASSERT_TRUE(showLast()) << Field(0);
    const int64_t last = *PlaybackShown();
    Click(kToolReverse);
    const double speed = SquareSpeeds([&] { return std::vector<wxRect>{picture()}; })[0];
    EXPECT_LT(speed, -0.6 * kSquareSpeed) << "the square moves left at 200 a second";
    EXPECT_GT(speed, -1.4 * kSquareSpeed);
    EXPECT_LT(*PlaybackShown(), last) << "Rev goes back in time";
    ASSERT_TRUE(showLast()) << Field(0);
    // The picture may follow the status bar by a repaint.
    std::optional<double> settled;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil(
        [&] {
            const auto x = SquareX(VideoShot(), picture());
            const auto now = std::chrono::steady_clock::now();
            if (!x || !settled || std::abs(*x - *settled) > 1) {
                settled = x;
                since = now;
            }
            return settled && now - since >= 300ms;
        },
        5s));
    ASSERT_TRUE(WrongQuadrants(VideoShot(), picture()).empty())
        << WrongQuadrants(VideoShot(), picture());
    EXPECT_TRUE(ShowsLabel(VideoShot(), Shown(), kRtspName + " - recorded"));

    // Past at least one keyframe: they come once a second.
    double x = *settled;
    int64_t shownAt = *PlaybackShown();
    for (int step = 1; step <= kFps + 5; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        Click(kToolFrameDown);
        const double expected = x - kSquareStep;
        const auto onePrevious = [&] {
            const auto now = SquareX(VideoShot(), picture());
            return now && std::abs(SquareTravel(expected, *now)) <= 2;
        };
        ASSERT_TRUE(PumpUntil([&] { return onePrevious() && PlaybackShown() <= shownAt; }, 5s))
            << "the square at " << SquareX(VideoShot(), picture()).value_or(-1) << ", not "
            << expected << "; " << Field(0);
        // Frames that arrived together may share a millisecond.
        x = expected;
        shownAt = *PlaybackShown();
    }
}

TEST_F(RealCameras, TheUserSeesTheRtspCameraGoAndComeBack) {
    Send(Command{1, "1"});
    ASSERT_TRUE(PumpUntil([&] { return LiveFieldsShowTimes({kRtspName}); }, 15s)) << Field(0);
    const auto picture = [&] { return FourByThreeIn(Shown()); };
    ASSERT_TRUE(PumpUntil([&] { return WrongQuadrants(VideoShot(), picture()).empty(); }, 10s));

    const int port = m_rtsp->Port();
    m_rtsp.reset();
    EXPECT_TRUE(PumpUntil(
        [&] {
            return std::regex_match(Field(0).utf8_string(), std::regex(kRtspName + " loss\\s*"));
        },
        15s))
        << Field(0);
    EXPECT_TRUE(
        PumpUntil([&] { return ShowsLabel(VideoShot(), Shown(), kRtspName + " - video lost"); }));

    m_rtsp = std::make_unique<TestServer>("rtsp_server.py", Media("h264.h264"), port);
    ASSERT_EQ(m_rtsp->Port(), port);
    EXPECT_TRUE(PumpUntil([&] { return LiveFieldsShowTimes({kRtspName}); }, 30s)) << Field(0);
    EXPECT_TRUE(PumpUntil([&] { return ShowsLabel(VideoShot(), Shown(), kRtspName + " - live"); }));
    EXPECT_TRUE(WrongQuadrants(VideoShot(), picture()).empty())
        << WrongQuadrants(VideoShot(), picture());
    // Right after the return, frames may come in a burst or the file start
    // again from its beginning: the speed is measured again, at most three
    // times, until it settles. A frozen or reversed picture never passes.
    double speed = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        speed = SquareSpeeds([&] { return std::vector<wxRect>{picture()}; })[0];
        if (speed > 0.6 * kSquareSpeed && speed < 1.4 * kSquareSpeed) break;
    }
    EXPECT_GT(speed, 0.6 * kSquareSpeed) << "the square moves right at 200 a second";
    EXPECT_LT(speed, 1.4 * kSquareSpeed);
}

}  // namespace
}  // namespace qstest
