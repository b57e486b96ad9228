// The server's plain parts: frame grid, search order, PTZ motion, configuration,
// the users file and the synthetic pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "jpeg_check.h"
#include "server/config.h"
#include "server/frame_grid.h"
#include "server/jpeg_encoder.h"
#include "server/ptz.h"
#include "server/scene.h"
#include "server/search.h"
#include "server/users.h"
#include "server_fixture.h"
#include "temp_dir.h"

namespace qs::server {
namespace {

// For each rate and for times that include negative values, frame k must be strictly after t and
// frame k-1 at or before t.
TEST(FrameGrid, NextFrameIsTheFirstStrictlyLater) {
    for (int fps : {1, 3, 7, 10, 25, 60}) {
        // A 7 ms step puts t at many different offsets within the frame intervals.
        for (int64_t t = -2000; t < 3000; t += 7) {
            SCOPED_TRACE(testing::Message() << "fps " << fps << " t " << t);
            const int64_t k = NextFrameIndex(t, fps);
            EXPECT_GT(FrameTimeMs(k, fps), t);
            EXPECT_LE(FrameTimeMs(k - 1, fps), t);
        }
    }
}

TEST(SearchCursor, MergesCamerasInTimeOrderWithinThePeriod) {
    // Three cameras at 10, 3 and 10 fps over seconds 100 to 101 inclusive, 2 s each, give 20 + 6 +
    // 20 = 46 items.
    SearchCursor cursor({10, 3, 10}, 100, 101);
    EXPECT_EQ(cursor.Total(), 2u * 10 + 2u * 3 + 2u * 10);
    std::vector<SearchItem> items;
    while (auto item = cursor.Next()) items.push_back(*item);
    EXPECT_TRUE(cursor.Done());
    ASSERT_EQ(items.size(), cursor.Total());
    int per_camera[3] = {0, 0, 0};
    for (size_t i = 0; i < items.size(); ++i) {
        // index numbers the items 0 to 45 in output order.
        EXPECT_EQ(items[i].index, i);
        // The two seconds in milliseconds run from 100000 up to, but not including, 102000.
        EXPECT_GE(items[i].time_ms, 100000);
        EXPECT_LT(items[i].time_ms, 102000);
        if (i > 0) {
            EXPECT_GE(items[i].time_ms, items[i - 1].time_ms);
            // Ties keep the request order.
            if (items[i].time_ms == items[i - 1].time_ms) {
                EXPECT_GT(items[i].camera, items[i - 1].camera);
            }
        }
        // camera is the position in the request list (0 to 2), not a camera id, which is why it
        // can index per_camera.
        ++per_camera[items[i].camera];
    }
    EXPECT_EQ(per_camera[0], 20);
    EXPECT_EQ(per_camera[1], 6);
    EXPECT_EQ(per_camera[2], 20);
    EXPECT_EQ(items.front().time_ms, 100000);
    // At 10 fps the last item is at 101900, one 100 ms interval before the end of second 101.
    EXPECT_EQ(items.back().time_ms, 101900);
}

TEST(SearchCursor, LongestPeriodFitsTheCount) {
    // 64 cameras at 60 fps over an end-inclusive span of exactly kMaxSearchSeconds; Total must
    // hold the full product.
    const std::vector<int> fps(64, 60);  // the most cameras at the highest rate
    SearchCursor cursor(fps, 0, kMaxSearchSeconds - 1);
    EXPECT_EQ(cursor.Total(), uint64_t{64} * 60 * kMaxSearchSeconds);
}

TEST(Ptz, AxesMoveAtTheirSpeedStopAndStayInTheScene) {
    const int64_t t0 = 5000;
    // The home view is pan 0.5, tilt 0.5, zoom 2; owner 7 drives the pan and owner 8 the tilt.
    PtzState ptz(Viewport{0.5, 0.5, 2.0}, t0);
    ptz.Move(proto::PtzAxis::kPan, +1, 7, t0);
    ptz.Move(proto::PtzAxis::kTilt, +1, 8, t0);
    const Viewport after = ptz.ViewAt(t0 + 400);
    // Speed is divided by zoom, so 0.4 s at zoom 2 moves the view kPanTiltSpeed × 0.2.
    EXPECT_NEAR(after.pan, 0.5 + kPanTiltSpeed * 0.4 / 2.0, 1e-9) << "right: across the scene";
    EXPECT_NEAR(after.tilt, 0.5 - kPanTiltSpeed * 0.4 / 2.0, 1e-9) << "up: towards the scene's top";

    // Releasing owner 7 stops only its pan; the tilt, held by 8, keeps going.
    ptz.ReleaseOwner(7, t0 + 400);  // only the pan was 7's
    const Viewport later = ptz.ViewAt(t0 + 100000);
    EXPECT_EQ(later.pan, after.pan);
    // At zoom 2 the view covers half the scene, so its centre can go no lower than 0.5 / 2 = 0.25.
    EXPECT_EQ(later.tilt, 0.25) << "stops at the scene's edge";
    // Still counts as moving, because the tilt command is held even at the edge.
    EXPECT_TRUE(ptz.Moving());

    ptz.Move(proto::PtzAxis::kZoom, +1, 8, t0 + 100000);
    EXPECT_EQ(ptz.ViewAt(t0 + 200000).zoom, kMaxZoom);
    // GoTo ends all motion; at zoom 1 the view covers the whole scene, so pan and tilt are forced
    // to 0.5.
    ptz.GoTo(Viewport{0.9, 0.1, 1.0}, t0 + 200000);
    EXPECT_FALSE(ptz.Moving());
    EXPECT_EQ(ptz.ViewAt(t0 + 300000), (Viewport{0.5, 0.5, 1.0}))
        << "a whole-scene view cannot be off centre";
}

TEST(Config, ReadsTheTestCameras) {
    const ServerConfig c = ParseConfig(test::kTestCameras, "t");
    EXPECT_EQ(c.port, 0);
    // login_timeout_ms = 1000 in kTestCameras becomes a milliseconds duration.
    EXPECT_EQ(c.login_timeout, std::chrono::milliseconds(1000));
    ASSERT_EQ(c.cameras.size(), 5u);
    const CameraConfig& ptz = c.cameras[3];
    EXPECT_TRUE(ptz.ptz);
    // home is read from camera 4's inline table.
    EXPECT_EQ(ptz.home, (Viewport{0.5, 0.5, 2.0}));
    ASSERT_EQ(ptz.presets.size(), 2u);
    EXPECT_EQ(ptz.presets[1].name, "Right");
    EXPECT_EQ(ptz.presets[1].view, (Viewport{0.8, 0.7, 3.0}));
}

TEST(Config, RefusesBadFiles) {
    // The smallest valid camera, with only number, id and name; most bad cases append lines to it.
    const std::string camera = "[[camera]]\nnumber = 1\nid = 1\nname = \"A\"\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no cameras", "[server]\n"},
        {"bad syntax", "[[camera]\n"},
        {"name too long",
         "[[camera]]\nnumber = 1\nid = 1\nname = \"" + std::string(32, 'x') + "\"\n"},
        {"no name", "[[camera]]\nnumber = 1\nid = 1\n"},
        {"duplicate id", camera + "[[camera]]\nnumber = 2\nid = 1\nname = \"B\"\n"},
        {"duplicate number", camera + "[[camera]]\nnumber = 1\nid = 2\nname = \"B\"\n"},
        {"fps 0", camera + "fps = 0\n"},
        {"wider than full HD", camera + "width = 1921\n"},
        {"width as text", camera + "width = \"wide\"\n"},
        {"presets without PTZ", camera + "[[camera.preset]]\nid = 1\nname = \"P\"\n"},
        {"zoom out of range",
         camera + "ptz = true\n[[camera.preset]]\nid = 1\nname = \"P\"\nzoom = 9.0\n"},
        {"bad listen port", "[server]\nlisten = \"127.0.0.1:99999\"\n" + camera},
        {"unknown scheme", camera + "source = \"ftp://host/x\"\n"},
        {"empty source", camera + "source = \"\"\n"},
        {"source as number", camera + "source = 5\n"},
        {"sub source of a synthetic camera", camera + "sub_source = \"rtsp://h/sub\"\n"},
        {"synthetic sub source",
         camera + "source = \"rtsp://h/main\"\nsub_source = \"synthetic\"\n"},
        {"real camera wider than full HD", camera + "source = \"a.mp4\"\nwidth = 1921\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_THROW(ParseConfig(k.text, "t"), ConfigError);
    }
    // The base camera alone must parse, so each failure above comes from what was added.
    EXPECT_NO_THROW(ParseConfig(camera, "t"));
}

TEST(Config, RecordingTable) {
    const std::string camera = "[[camera]]\nnumber = 1\nid = 1\nname = \"A\"\n";
    // An empty folder stands for no recording table at all.
    EXPECT_TRUE(ParseConfig(camera, "t").recording.folder.empty()) << "no table: no recording";

    const RecordingConfig r = ParseConfig(camera +
                                              "[recording]\nfolder = \"/var/rec\"\n"
                                              "max_age_hours = 48\nmax_bytes = 2000000000\n",
                                          "t")
                                  .recording;
    EXPECT_EQ(r.folder, "/var/rec");
    EXPECT_EQ(r.max_age_hours, 48);
    EXPECT_EQ(r.max_bytes, 2000000000);
    const RecordingConfig defaults =
        ParseConfig(camera + "[recording]\nfolder = \"r\"\n", "t").recording;
    // Age and budget left out keep RecordingConfig's own defaults.
    EXPECT_EQ(defaults.max_age_hours, RecordingConfig{}.max_age_hours);
    EXPECT_EQ(defaults.max_bytes, RecordingConfig{}.max_bytes);

    const struct {
        const char* what;
        const char* table;
    } bad[] = {
        {"no folder", "max_age_hours = 5\n"},
        {"empty folder", "folder = \"\"\n"},
        {"folder as a number", "folder = 5\n"},
        {"age 0", "folder = \"r\"\nmax_age_hours = 0\n"},
        {"age past ten years", "folder = \"r\"\nmax_age_hours = 87601\n"},
        {"budget under 1 MiB", "folder = \"r\"\nmax_bytes = 1048575\n"},
        {"budget as text", "folder = \"r\"\nmax_bytes = \"1G\"\n"},
    };
    // Refused: a missing or empty folder, ages of 0 or over 87600 hours, budgets under 1048576
    // bytes, and values of the wrong type.
    for (const auto& k : bad) {
        SCOPED_TRACE(k.what);
        EXPECT_THROW(ParseConfig(camera + "[recording]\n" + k.table, "t"), ConfigError);
    }
}

TEST(Config, ReadsSources) {
    const std::string camera = "[[camera]]\nnumber = 1\nid = 1\nname = \"A\"\n";
    const struct {
        const char* what;
        std::string lines;
        std::string source, sub_source;
        int width, height, fps;
    } cases[] = {
        {"synthetic by default", "", "synthetic", "", 320, 240, 10},
        {"synthetic keeps its size", "width = 640\nfps = 5\n", "synthetic", "", 640, 240, 5},
        {"RTSP: the stream gives the size", "source = \"rtsp://u:p@10.0.0.2/main\"\n",
         "rtsp://u:p@10.0.0.2/main", "", 0, 0, 0},
        {"RTSP with a sub stream", "source = \"rtsp://h/main\"\nsub_source = \"rtsp://h/sub\"\n",
         "rtsp://h/main", "rtsp://h/sub", 0, 0, 0},
        {"MJPEG over HTTP with a size", "source = \"http://h/video\"\nwidth = 800\n",
         "http://h/video", "", 800, 0, 0},
        {"a file", "source = \"/srv/video/lobby.mkv\"\n", "/srv/video/lobby.mkv", "", 0, 0, 0},
    };
    // Synthetic cameras default to 320×240 at 10 fps and keep whatever is given; other sources
    // leave unset size and rate at 0.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const CameraConfig c = ParseConfig(camera + k.lines, "t").cameras.at(0);
        EXPECT_EQ(c.source, k.source);
        EXPECT_EQ(c.sub_source, k.sub_source);
        EXPECT_EQ(c.width, k.width);
        EXPECT_EQ(c.height, k.height);
        EXPECT_EQ(c.fps, k.fps);
    }
}

// Returns a file's whole text; used to check that no password was written in plain form.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the owner may read a cameras file that holds a camera's password.
TEST(Config, RefusesReadableFilesWithCredentials) {
    const std::string camera = "[[camera]]\nnumber = 1\nid = 1\nname = \"A\"\n";
    const struct {
        const char* what;
        std::string source;
        mode_t mode;
        bool refused;
    } cases[] = {
        {"password, world-readable", "source = \"rtsp://u:secret@h/x\"\n", 0644, true},
        {"password, group-readable", "source = \"rtsp://u:secret@h/x\"\n", 0640, true},
        {"user only in the sub source", "source = \"rtsp://h/x\"\nsub_source = \"rtsp://u@h/s\"\n",
         0604, true},
        {"password, owner only", "source = \"rtsp://u:secret@h/x\"\n", 0600, false},
        {"no credentials, world-readable", "source = \"rtsp://h/x@y\"\n", 0644, false},
    };
    // One temporary directory; the same file is rewritten and its mode set again for each case.
    qstest::TempDir dir("qsserver-test");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = dir.File("cameras.toml");
        std::ofstream(path) << camera << k.source;
        // chmod after writing sets the exact mode whatever the umask is.
        ASSERT_EQ(chmod(path.c_str(), k.mode), 0);
        if (!k.refused) {
            EXPECT_NO_THROW(LoadConfig(path));
            continue;
        }
        try {
            LoadConfig(path);
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& e) {
            // The message must name the file and the word "credentials" but must not echo the
            // password.
            const std::string what = e.what();
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find("credentials"), std::string::npos) << what;
            EXPECT_EQ(what.find("secret"), std::string::npos) << what;
        }
    }
}

TEST(Users, FileKeepsVerifiersOnlyAndLoadsBack) {
    qstest::TempDir dir("qsserver-test");
    const std::string path = dir.File("users.toml");
    UserStore store;
    store.SetUser("carol", "correct horse battery", true);
    store.SetUser("dave", "pw", false);
    // Save writes credentials derived from the passwords, not the passwords themselves.
    store.Save(path);

    const std::string text = ReadAll(path);
    EXPECT_EQ(text.find("correct horse"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The users file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const UserStore loaded = UserStore::Load(path);
    const UserRecord* carol = loaded.Find("carol");
    ASSERT_NE(carol, nullptr);
    EXPECT_TRUE(carol->admin);
    EXPECT_FALSE(loaded.Find("dave")->admin);
    EXPECT_EQ(loaded.Find("eve"), nullptr);
    // The fake-salt key survives a save and load, so an unknown user's fake salt stays the same
    // after a restart.
    EXPECT_EQ(loaded.FakeSaltKey(), store.FakeSaltKey());
    // The stored verifier matches the password and nothing else.
    const auto& c = carol->credentials;
    // Deriving again with the stored salt and iteration count reproduces stored_key only for the
    // right password.
    EXPECT_EQ(proto::MakeScramCredentials("correct horse battery", c.salt, c.iterations).stored_key,
              c.stored_key);
    EXPECT_NE(proto::MakeScramCredentials("wrong", c.salt, c.iterations).stored_key, c.stored_key);
}

TEST(Users, RefusesBadNamesAndBrokenFiles) {
    UserStore store;
    // Refused: an empty name, a space, a comma, an '=' and bytes above 0x7f.
    for (const char* name : {"", "a b", "a,b", "x=y", "\xc3\xa9"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(store.SetUser(name, "pw", false), UsersError);
    }
    qstest::TempDir dir("qsserver-test");
    const struct {
        const char* what;
        const char* text;
    } files[] = {
        {"no key", "[user.a]\n"},
        {"short key", "fake_salt_key = 'AAAA'\n"},
        {"bad iterations",
         "fake_salt_key = 'yhTDMT97jGP0bge0pQP9FbrOC8tolchqFO8N7TireEk='\n[user.a]\niterations = "
         "1\n"},
        {"not toml", "=\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        // Each case overwrites the same file before loading it.
        std::ofstream(dir.File("u.toml")) << f.text;
        EXPECT_THROW(UserStore::Load(dir.File("u.toml")), UsersError);
    }
    // A missing file is an error, not an empty store.
    EXPECT_THROW(UserStore::Load(dir.File("missing.toml")), UsersError);
}

// Builds a synthetic camera config with only id, name and size set.
CameraConfig SceneCamera(int32_t id, int width, int height) {
    CameraConfig camera;
    camera.id = id;
    camera.name = "Scene";
    camera.width = width;
    camera.height = height;
    return camera;
}

TEST(Scene, PicturesAreAFunctionOfTimeAndViewport) {
    const CameraConfig cam = SceneCamera(5, 96, 64);
    const Viewport home;
    const int64_t t = 1700000000123;
    // The same inputs give identical pixels, and time, viewport and camera id each change them.
    EXPECT_EQ(RenderPicture(cam, home, t).rgb, RenderPicture(cam, home, t).rgb);
    EXPECT_NE(RenderPicture(cam, home, t).rgb, RenderPicture(cam, home, t + 100).rgb);
    EXPECT_NE(RenderPicture(cam, home, t).rgb, RenderPicture(cam, Viewport{0.3, 0.5, 2}, t).rgb);
    CameraConfig other = cam;
    other.id = 6;
    EXPECT_NE(RenderPicture(cam, home, t).rgb, RenderPicture(other, home, t).rgb);

    JpegEncoder encoder;
    // The encoded picture decodes back to the configured 96×64 size.
    const auto picture = test::DecodeJpeg(encoder.Encode(RenderPicture(cam, home, t)));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 96);
    EXPECT_EQ(picture->height, 64);
}

TEST(Scene, AKeptRendererDrawsWhatAFreshOneDraws) {
    const CameraConfig cam = SceneCamera(5, 96, 64), other = SceneCamera(6, 96, 64),
                       larger = SceneCamera(5, 128, 64);
    const int64_t t = 1700000000123;
    const struct {
        const CameraConfig* camera;
        Viewport view;
        int64_t time_ms;
    } steps[] = {{&cam, {}, t},       {&cam, {}, t + 40},    {&cam, {0.3, 0.5, 2}, t + 80},
                 {&cam, {}, t + 120}, {&other, {}, t + 120}, {&larger, {}, t + 160},
                 {&cam, {}, t + 4000}};
    // A single renderer is reused across changes of time, view, camera and size, and each result
    // must match a fresh render.
    SceneRenderer kept;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.camera->id) + " " + std::to_string(step.view.zoom) + " " +
                     std::to_string(step.time_ms - t));
        EXPECT_EQ(kept.Render(*step.camera, step.view, step.time_ms).rgb,
                  RenderPicture(*step.camera, step.view, step.time_ms).rgb);
    }
}

// The moving ball is a disc of radius 0.06 of the scene: drawn whole, not
// cut where only part of the picture is drawn again.
TEST(Scene, TheBallIsDrawnWhole) {
    const CameraConfig cam = SceneCamera(9, 320, 240);
    for (const double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        SceneRenderer renderer;
        // Expected ball area in pixels is π r² × zoom² × width × height: about 869 at zoom 1 and
        // 3474 at zoom 2 for 320×240.
        const double disc = 3.14159265 * 0.06 * 0.06 * zoom * zoom * cam.width * cam.height;
        int most = 0;
        // Over a turn some pictures show it clear of the bar, the captions and the
        // edges (the view looks where the ball passes at angle 0).
        for (int64_t t = 0; t < 6000; t += 250) {
            const Image p = renderer.Render(cam, Viewport{0.8, 0.5, zoom}, t);
            int ball = 0;
            // Counts pixels of the ball's exact colour; the bound stops before an incomplete
            // triple.
            for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
                ball += p.rgb[i] == 250 && p.rgb[i + 1] == 210 && p.rgb[i + 2] == 30;
            // Taking the largest count over 24 pictures skips those where the ball is partly
            // hidden.
            most = std::max(most, ball);
        }
        // Within 3% of the disc's area either way, so the ball is neither cut nor smeared.
        EXPECT_GT(most, disc * 0.97);
        EXPECT_LT(most, disc * 1.03);
    }
}

TEST(Scene, FrameTimeText) {
    // Milliseconds always print as three digits.
    EXPECT_EQ(FormatFrameTime(1700000000123), "2023-11-14 22:13:20.123");
    EXPECT_EQ(FormatFrameTime(5), "1970-01-01 00:00:00.005");
    // -1 ms prints as the last millisecond before the epoch, so negative times round down rather
    // than toward zero.
    EXPECT_EQ(FormatFrameTime(-1), "1969-12-31 23:59:59.999");
}

}  // namespace
}  // namespace qs::server
