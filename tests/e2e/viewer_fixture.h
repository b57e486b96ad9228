#pragma once
// The real main window in-process, on the real client library, against a
// real qsserver of its own; commands reach it as command files next to the
// test program, written the way a host writes them.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "demo_server.h"
#include "scene_checks.h"
#include "ui/mainframe.h"

namespace qstest {

using namespace std::chrono_literals;

// The demo cameras' names, by camera number - 1.
extern const char* const kCameraNames[4];

// The eleven fields of a command file; times are local "MM/DD/YYYY HH:MM:SS".
struct Command {
    int mode = 1;
    std::string cameras;
    int preset = 0;
    std::string start = "01/01/2000 00:00:00";
    std::string end = "01/01/2000 00:00:00";
    std::string user = DemoServer::kUser;
    std::string password = DemoServer::kPassword;
};

class ViewerTest : public testing::Test {
protected:
    ViewerTest() = default;
    // A server with the cameras of that config in place of the demo's.
    explicit ViewerTest(const std::string& config) : m_server(config) {}

    void SetUp() override;
    void TearDown() override;

    // Writes the command under a temporary name, then gives it number 1.
    void Send(const Command& command);
    static bool CommandWaiting();
    // Sends the last command again, which changes nothing, and waits until a
    // poll takes it: by then the polls and view updates before it have run.
    void AwaitPoll();

    wxString Field(int field) const;
    // Whether fields 0..count-1 show their demo camera's name and a time of day.
    bool LiveFieldsShowTimes(int count) const;
    // Whether field i shows names[i] and a time of day, for each of the names.
    bool LiveFieldsShowTimes(const std::vector<std::string>& names) const;
    // A click on a playback tool as the toolbar delivers it: the tool flips,
    // then its command runs.
    void Click(int tool);
    // What the library's video window shows on the X screen.
    wxImage VideoShot() const;

    DemoServer m_server;
    mainframe* m_frame = nullptr;
    Command m_lastCommand;
};

// Where two 4:3 pictures side by side go in a video window whose shown part
// is wider than both: each at the full height, centred in its half.
std::array<wxRect, 2> SideBySidePictures(const wxSize& shown);

// Milliseconds since the epoch of a playback field "<name> HH:MM:SS.mmm MM/DD/YY".
std::optional<int64_t> PlaybackTime(const wxString& field);

// Milliseconds since the epoch of a local "MM/DD/YYYY HH:MM:SS".
int64_t LocalMs(const std::string& dateTime);
// That instant as "MM/DD/YYYY HH:MM:SS".
std::string LocalText(int64_t ms);

}  // namespace qstest
