/*
 * Runs the real main window against the fixture's server and drives it through command files. A
 * command is written under a temporary name and then renamed to the polled name, so it appears
 * whole in one step. A command counts as taken once that file is gone. Helpers read the status
 * bar, press playback tools and grab the video window, and they convert between status-bar times
 * and epoch milliseconds.
 */
#include "viewer_fixture.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>

#include "elf_fixture.h"
#include "intake/connection_state.h"
#include "platform/executable.h"
#include "ui/control_panel.h"
#include "ui/tool_ids.h"
#include "wx_screenshot.h"
#include "wx_wait.h"

namespace qstest {

const char* const kCameraNames[4] = {"Entrance", "Loading bay", "Car park", "Yard PTZ"};

namespace {

std::string CommandFolder() {
    const std::string exe = platform::ExecutablePath();
    return exe.substr(0, exe.rfind('/'));
}

std::string CommandPath() {
    return CommandFolder() + "/quell1.txt";
}

// Emits the eleven lines in order: mode, server, cameras, a fixed 0, preset, then start date,
// start time, end date and end time, then user and password. A start of "01/01/2000 00:00:00"
// splits into "01/01/2000" and "00:00:00".
std::string Lines(const Command& c, const std::string& server) {
    const auto date = [](const std::string& t) { return t.substr(0, 10); };
    const auto time = [](const std::string& t) { return t.substr(11); };
    std::string text;
    for (const std::string& line :
         {std::to_string(c.mode), server, c.cameras, std::string("0"), std::to_string(c.preset),
          date(c.start), time(c.start), date(c.end), time(c.end), c.user, c.password})
        text += line + "\n";
    return text;
}

}  // namespace

// The shared connection state is reset and any stale command file is removed before the frame
// exists, so no earlier test's command reaches the new window.
void ViewerTest::SetUp() {
    ASSERT_FALSE(m_server.Address().empty()) << "no loopback address could be bound";
    Connection() = ConnectionState{};
    std::remove(CommandPath().c_str());
    m_frame = new mainframe("viewer", wxPoint(50, 50), wxSize(450, 340));
    m_frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return m_frame->IsShownOnScreen(); }));
}

// Leaves the way a user does, through File > Exit.
void ViewerTest::TearDown() {
    // Exit is sent only while the frame is still a top-level window, because a test may already
    // have closed it.
    if (m_frame && wxTopLevelWindows.Find(m_frame)) m_frame->ProcessCommand(kMenuExit);
    PumpUntil([] { return wxTopLevelWindows.empty(); });
    Connection() = ConnectionState{};
    std::remove(CommandPath().c_str());
}

void ViewerTest::Send(const Command& command) {
    const std::string temporary = CommandFolder() + "/e2e-command.tmp";
    WriteFile(temporary, Lines(command, m_server.Address()));
    // The rename makes the finished file appear under the polled name in one step, so a poll never
    // reads it half-written.
    ASSERT_EQ(std::rename(temporary.c_str(), CommandPath().c_str()), 0);
    m_lastCommand = command;
}

void ViewerTest::AwaitPoll() {
    Send(m_lastCommand);
    // The poll deletes the file when it takes the command, so its absence shows that a poll has
    // run.
    ASSERT_TRUE(PumpUntil([] { return !CommandWaiting(); }, 5s));
}

bool ViewerTest::CommandWaiting() {
    return std::ifstream(CommandPath()).good();
}

wxString ViewerTest::Field(int field) const {
    const wxStatusBar* bar = m_frame->GetStatusBar();
    // A field beyond the bar's count reads as empty instead of failing.
    return field < bar->GetFieldsCount() ? bar->GetStatusText(field) : wxString();
}

bool ViewerTest::LiveFieldsShowTimes(int count) const {
    return LiveFieldsShowTimes(std::vector<std::string>(kCameraNames, kCameraNames + count));
}

bool ViewerTest::LiveFieldsShowTimes(const std::vector<std::string>& names) const {
    for (size_t i = 0; i < names.size(); ++i) {
        // The whole field must match, for example "Entrance 12:34:56"; the name is used as the
        // pattern as it stands.
        const std::regex shown(names[i] + " \\d\\d:\\d\\d:\\d\\d");
        if (!std::regex_match(Field(int(i)).utf8_string(), shown)) return false;
    }
    return true;
}

void ViewerTest::Click(int tool) {
    ControlPanel* panel = m_frame->m_controlPanel;
    // Tool ids up to kToolFastForward belong to the speed bar and all others to the frame bar.
    wxToolBar* bar = tool <= kToolFastForward ? panel->m_speedBar : panel->m_frameBar;
    const bool pressed = !bar->GetToolState(tool);
    bar->ToggleTool(tool, pressed);
    bar->OnLeftClick(tool, pressed);
}

wxImage ViewerTest::VideoShot() const {
    auto* video = reinterpret_cast<wxWindow*>(Connection().videoWindow);
    // Without a video window the result is an invalid image.
    return video ? Screenshot(video) : wxImage();
}

std::array<wxRect, 2> SideBySidePictures(const wxSize& shown) {
    // With a shown size of 1000x300, width is 400; the left picture starts at x=(500-400)/2=50 and
    // the right at 500+(500-400)/2=550, and for an odd width the right half is the wider one.
    const int w = shown.x, h = shown.y, width = h * 4 / 3;
    return {wxRect((w / 2 - width) / 2, 0, width, h),
            wxRect(w / 2 + (w - w / 2 - width) / 2, 0, width, h)};
}

std::optional<int64_t> PlaybackTime(const wxString& field) {
    static const std::regex shown(R"(.* (\d\d):(\d\d):(\d\d)\.(\d\d\d) (\d\d)/(\d\d)/(\d\d))");
    std::smatch m;
    const std::string text = field.utf8_string();
    if (!std::regex_match(text, m, shown)) return std::nullopt;
    std::tm tm{};
    tm.tm_hour = std::stoi(m[1]);
    tm.tm_min = std::stoi(m[2]);
    tm.tm_sec = std::stoi(m[3]);
    tm.tm_mon = std::stoi(m[5]) - 1;
    tm.tm_mday = std::stoi(m[6]);
    // tm_year counts from 1900, so adding 100 reads a two-digit YY as 20YY; tm_isdst of -1 lets
    // mktime decide daylight saving.
    tm.tm_year = std::stoi(m[7]) + 100;
    tm.tm_isdst = -1;
    return int64_t{std::mktime(&tm)} * 1000 + std::stoi(m[4]);
}

int64_t LocalMs(const std::string& dateTime) {
    std::tm tm{};
    strptime(dateTime.c_str(), "%m/%d/%Y %T", &tm);
    tm.tm_isdst = -1;
    // Whole seconds only, so the result is always a multiple of 1000.
    return int64_t{std::mktime(&tm)} * 1000;
}

std::string LocalText(int64_t ms) {
    // Integer division drops the milliseconds, so LocalText(LocalMs(t)) gives back t.
    const time_t seconds = ms / 1000;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &tm);
    return text;
}

}  // namespace qstest
