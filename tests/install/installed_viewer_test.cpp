// The installed programs, started from the install prefix as a user starts
// them: the installed qsserver with the installed demo cameras, the
// installed viewer, a command written with the installed qs-command, and
// what the viewer's window shows read back with the installed qs-screenshot.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>

#include <cstdio>
#include <string>

#include "child_process.h"
#include "demo_server.h"
#include "scene_checks.h"
#include "wx_wait.h"

namespace qstest {
namespace {

using namespace std::chrono_literals;

const std::string kBin = QS_INSTALL_PREFIX "/bin";

std::string FirstLine(const std::string& command) {
    std::string line;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[128];
        if (fgets(buffer, sizeof buffer, p)) line = buffer;
        pclose(p);
    }
    return line.substr(0, line.find('\n'));
}

// The X window of the process's visible top-level window, or "".
std::string VisibleWindow(pid_t pid) {
    return FirstLine("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
}

// What the window shows, as the installed screenshot tool saves it.
wxImage WindowShot(const std::string& window, const TempDir& dir) {
    const std::string file = dir.File("shot.png");
    Child tool({kBin + "/qs-screenshot", file, window});
    if (tool.Wait() != 0) return {};
    return wxImage(file, wxBITMAP_TYPE_PNG);
}

// The video below the frame's menu bar and above its status bar (each about
// 25 pixels high): the quadrants then fall on the four tiles.
wxImage VideoPart(const wxImage& window) {
    const int bars = 40;
    if (!window.IsOk() || window.GetHeight() <= 2 * bars) return {};
    return window.GetSubImage(wxRect(0, bars, window.GetWidth(), window.GetHeight() - 2 * bars));
}

TEST(InstalledPrograms, TheViewerShowsTheServersFourCamerasLive) {
    DemoServer server;  // the installed qsserver and demo cameras
    ASSERT_FALSE(server.Address().empty()) << "the installed server did not start";
    Child viewer({kBin + "/qstolm"});
    std::string window;
    ASSERT_TRUE(PumpUntil([&] { return !(window = VisibleWindow(viewer.Pid())).empty(); }, 20s))
        << "the installed viewer opened no window";

    // The viewer takes commands from its own folder: the prefix's bin.
    Child command({kBin + "/qs-command", kBin, "--server", server.Address(), "--user",
                   DemoServer::kUser, "--live", "--cameras", "1,2,3,4"});
    command.Write(std::string(DemoServer::kPassword) + "\n");
    command.CloseInput();
    const std::string file = command.ReadLine();
    ASSERT_EQ(command.Wait(), 0);
    EXPECT_TRUE(PumpUntil([&] { return access(file.c_str(), F_OK) != 0; }, 5s))
        << "the viewer did not take " << file;

    TempDir dir;
    wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(
        PumpUntil([&] { return FourDistinctScenes(VideoPart(WindowShot(window, dir))); }, 20s))
        << "the window does not show four live scenes";
}

}  // namespace
}  // namespace qstest
