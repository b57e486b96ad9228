/*
 * Drives CommandProcessor against the recording fake client library. Each test writes numbered
 * command files into a temporary folder, polls, and compares the exact list of library calls and
 * the texts shown through a recording host. SetUp resets the fake and the shared ConnectionState,
 * pretends handle 1 came from start-up, and scripts Init to hand out 2 to 5, so a first command
 * closes handle 1 and connects on handle 2. Later tests cover file discovery, entries that are not
 * command files, the poll gate and the password.
 */
#include "intake/command_processor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driven_clock.h"
#include "elf_fixture.h"
#include "fake_qsapi.h"
#include "guarded_child.h"
#include "intake/command_host.h"
#include "intake/connection_state.h"
#include "utc.h"

namespace {

using Calls = std::vector<std::string>;

// Keeps each status and error text in order as UTF-8, and hands the processor a fixed non-null
// parent, which appears in the recorded CreateWindow call as parent.
class RecordingHost : public CommandHost {
public:
    void ShowStatus(const wxString& text) override { statusTexts.push_back(text.utf8_string()); }
    void ShowError(const wxString& text) override { errorBoxes.push_back(text.utf8_string()); }
    QSAPI_HWND VideoParent() override { return reinterpret_cast<QSAPI_HWND>(0x1234); }

    std::vector<std::string> statusTexts, errorBoxes;
};

// Builds a command file's text in the eleven-line order, with the PTZ flag fixed at 1. start and
// end hold a date and a time split at the first space; text without a space, such as x, becomes
// both the date and the time line, since find gives npos and npos + 1 is 0.
struct Command {
    int mode = 1;
    std::string server = "srv", cameras = "3,4", preset = "0";
    std::string start = "08/10/2015 13:45:00", end = "08/10/2015 14:15:00";
    std::string user = "op", password = "pw";

    std::string Text() const {
        const auto date = [](const std::string& t) { return t.substr(0, t.find(' ')); };
        const auto time = [](const std::string& t) { return t.substr(t.find(' ') + 1); };
        return std::to_string(mode) + "\n" + server + "\n" + cameras + "\n1\n" + preset + "\n" +
               date(start) + "\n" + time(start) + "\n" + date(end) + "\n" + time(end) + "\n" +
               user + "\n" + password + "\n";
    }
};

class Processor : public testing::Test {
protected:
    // Also called again inside some tests to start each case afresh; it replaces the processor but
    // keeps the folder and the host.
    void SetUp() override {
        qstest::UseUtc();
        fake::Reset();
        // The tests read this state after the processor works on it; resetting it keeps one test's
        // handle and camera table out of the next.
        Connection() = ConnectionState{};
        Connection().serverHandle = 1;  // the handle from start-up
        // Init returns these in turn, so each reconnect takes the next one.
        fake::script().initHandles = {2, 3, 4, 5};
        m_processor = std::make_unique<CommandProcessor>(m_dir.path(), m_clock);
        m_processor->SetHost(&m_host);
    }

    // The file name is name, number and .txt: quell1.txt, or quel2.txt with the fallback name.
    void Write(int number, const Command& command, const char* name = "quell") {
        qstest::WriteFile(m_dir.File(name + std::to_string(number) + ".txt"), command.Text());
    }

    // Writes the command as file 1, polls, and returns the calls it made.
    Calls Handle(const Command& command) {
        // Clearing first makes the result cover this one poll only.
        fake::ClearCalls();
        m_host.statusTexts.clear();
        m_host.errorBoxes.clear();
        Write(1, command);
        // A full second, well past the 250 ms gap the poll gate keeps.
        m_clock.Advance(1000);
        m_processor->Poll();
        EXPECT_FALSE(std::ifstream(m_dir.File("quell1.txt"))) << "a handled file is gone";
        return fake::Calls();
    }

    qstest::TempDir m_dir;
    qstest::DrivenClock m_clock;
    RecordingHost m_host;
    std::unique_ptr<CommandProcessor> m_processor;
};

// A fresh connection: close the handle in use, get a new one, register the callback, open the
// server at port 22609, log in, then create the video window under the host's parent.
const Calls kConnect = {"QSAPI_Close(1)",
                        "QSAPI_Init()",
                        "QSAPI_SetCallback(2, callback)",
                        "QSAPI_Open(2, \"srv\", 22609)",
                        "QSAPI_Login(2, \"op\", \"pw\")",
                        "QSAPI_CreateWindow(2, parent, 1024)"};

// The fake gives camera number n the id n + 100, so camera 3 is 103; its name is asked for with a
// 32-character buffer and its PTZ state is checked.
Calls Camera(int handle, int number) {
    const std::string h = std::to_string(handle), id = std::to_string(number + 100);
    return {"QSAPI_GetCameraId(" + h + ", " + std::to_string(number) + ")",
            "QSAPI_GetCameraName(" + h + ", " + id + ", 32)", "QSAPI_IsPTZEnabled(" + h + ", " + id + ")"};
}

Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each camera is looked up in file order; then the old stream is stopped with an empty list, the
// speed set to 100 and both ids streamed. The table keeps file order and takes the library's name.
TEST_F(Processor, FirstLiveCommandConnectsAndSubscribes) {
    fake::script().cameraNames[103] = "Lobby";
    fake::script().window = reinterpret_cast<QSAPI_HWND>(0x5678);
    const Calls calls = Handle(Command{});
    EXPECT_EQ(calls, Join({kConnect, Camera(2, 3), Camera(2, 4),
                           {"QSAPI_StreamMultiCamera(2, null, 0)", "QSAPI_SetPlaySpeed(2, 100)",
                            "QSAPI_StreamMultiCamera(2, {103,104}, 2)"}}));
    EXPECT_EQ(m_host.statusTexts, (std::vector<std::string>{
                                      "Connecting to srv...", "Subscribing to cameras 3 4 for Live..."}));
    EXPECT_TRUE(m_host.errorBoxes.empty());
    ASSERT_EQ(Connection().cameraTable.size(), 2u);
    EXPECT_EQ(Connection().cameraTable[0].name, "Lobby");
    EXPECT_EQ(Connection().cameraTable[1].cameraNumber, 4);
    EXPECT_EQ(Connection().serverHandle, 2u);
    EXPECT_EQ(Connection().videoWindow, fake::script().window);
    EXPECT_EQ(m_processor->CurrentMode(), 1);
}

// A search also sets frame 0 before the speed and searches the ids over the start and end seconds;
// the total the library returns is kept.
TEST_F(Processor, SearchCommandStartsASearchAndKeepsItsTotal) {
    fake::script().searchTotal = 1500;
    Command search;
    search.mode = 2;
    search.cameras = "3";
    const Calls calls = Handle(search);
    EXPECT_EQ(calls, Join({kConnect, Camera(2, 3),
                           {"QSAPI_StreamMultiCamera(2, null, 0)", "QSAPI_SetFrame(2, 0)",
                            "QSAPI_SetPlaySpeed(2, 100)",
                            "QSAPI_SearchMultiCamera(2, {103}, 1, 1439214300, 1439216100)"}}));
    EXPECT_EQ(m_host.statusTexts.back(), "Subscribing to cameras 3 for Search...");
    EXPECT_EQ(Connection().searchTotal, 1500);
}

// Camera order counts: 4,3 differs from 3,4, but server and user are unchanged, so it resubscribes
// without reconnecting.
TEST_F(Processor, TheSameRequestAgainDoesNothingButAnotherOneSubscribes) {
    Command live;
    Handle(live);
    EXPECT_EQ(Handle(live), Calls{}) << "same command twice";

    Command reordered = live;
    reordered.cameras = "4,3";
    EXPECT_EQ(Handle(reordered),
              Join({Camera(2, 4), Camera(2, 3),
                    {"QSAPI_StreamMultiCamera(2, null, 0)", "QSAPI_SetPlaySpeed(2, 100)",
                     "QSAPI_StreamMultiCamera(2, {104,103}, 2)"}}));

    // A search is compared by mode and period too: the same one twice is ignored, while a later
    // end is a new request.
    Command search = reordered;
    search.mode = 2;
    EXPECT_FALSE(Handle(search).empty()) << "another mode";
    EXPECT_EQ(Handle(search), Calls{});
    Command later = search;
    later.end = "08/10/2015 14:16:00";
    EXPECT_FALSE(Handle(later).empty()) << "a search of another period";
}

// The library does not carry a subscription over to a new handle.
TEST_F(Processor, ANewConnectionSubscribesAgainToTheSameCameras) {
    // Only the user changes, which is enough to close handle 2 and connect on 3; the last call
    // streams the same ids on the new handle.
    Command live;
    Handle(live);
    Command otherUser = live;
    otherUser.user = "op2";
    const Calls calls = Handle(otherUser);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "QSAPI_Close(2)");
    EXPECT_EQ(calls.back(), "QSAPI_StreamMultiCamera(3, {103,104}, 2)");
}

TEST_F(Processor, ARefusedSearchIsReportedWithItsReason) {
    struct Case {
        std::string cameras, start, end, reason;
    } cases[] = {
        {"3", "02/31/2015 25:00:00", "08/10/2015 14:15:00", "the start is not a date and time"},
        {"3", "08/10/2015 13:45:00", "x", "the end is not a date and time"},
        {"3", "08/10/2015 13:45:00", "08/09/2015 13:45:00", "the end is before the start"},
        {"", "08/10/2015 13:45:00", "08/10/2015 14:15:00", "no camera was named"},
        {"3", "08/10/2015 13:45:00", "08/12/2015 14:15:00",
         "the server refused the period or the cameras"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // SetUp per case gives a fresh connection, and a total of -1 makes the fake refuse the
        // search, which only the last case, with valid input, reaches. The same text must be the
        // last status and the only error box.
        SetUp();
        fake::script().searchTotal = -1;
        Command search;
        search.mode = 2;
        search.cameras = c.cameras;
        search.start = c.start;
        search.end = c.end;
        Handle(search);
        const std::string text = "Search failed at srv: " + c.reason;
        EXPECT_EQ(m_host.statusTexts.back(), text);
        EXPECT_EQ(m_host.errorBoxes, std::vector<std::string>{text});
    }
    // Not preceded by SetUp: it follows the refused search, and its earlier start makes it a new
    // request, which the total of 10 lets through without an error box.
    fake::script().searchTotal = 10;
    Command search;
    search.mode = 2;
    search.start = "08/10/2015 10:00:00";
    Handle(search);
    EXPECT_TRUE(m_host.errorBoxes.empty()) << "an accepted search";
}

// Mode 3 ends with the same search call as mode 2, but a second file differing only in its start
// makes no calls.
TEST_F(Processor, OtherModesSearchWithoutRememberingThePeriod) {
    Command odd;
    odd.mode = 3;
    odd.cameras = "5";
    const Calls first = Handle(odd);
    EXPECT_EQ(first.back(), "QSAPI_SearchMultiCamera(2, {105}, 1, 1439214300, 1439216100)");
    odd.start = "08/10/2015 10:00:00";
    EXPECT_EQ(Handle(odd), Calls{}) << "mode 3 is not compared by its times";
}

TEST_F(Processor, FailuresAreShownAndTheNextCommandConnectsAgain) {
    struct Case {
        int initHandle, openResult, loginResult;
        std::string text;
        Calls calls;
    } cases[] = {
        {0, 0, 0, "", {"QSAPI_Close(1)", "QSAPI_Init()"}},
        {2, 1, 0, "Failed to open socket for srv",
         {"QSAPI_Close(1)", "QSAPI_Init()", "QSAPI_SetCallback(2, callback)",
          "QSAPI_Open(2, \"srv\", 22609)"}},
        {2, 0, 1, "Login failed for quellScope Server at srv",
         {"QSAPI_Close(1)", "QSAPI_Init()", "QSAPI_SetCallback(2, callback)",
          "QSAPI_Open(2, \"srv\", 22609)", "QSAPI_Login(2, \"op\", \"pw\")"}},
    };
    // Init giving 0 stops at once with only the connecting status; a nonzero Open or Login result
    // stops there with one error box. Preset 1 would show a move if anything ran after a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        fake::script().initHandles = {static_cast<QSAPI_HANDLE>(c.initHandle), 9};
        fake::script().openResult = c.openResult;
        fake::script().loginResult = c.loginResult;
        Command command;
        command.preset = "1";
        EXPECT_EQ(Handle(command), c.calls) << "no subscription, no preset after a failure";
        if (c.text.empty()) {
            EXPECT_EQ(m_host.statusTexts, std::vector<std::string>{"Connecting to srv..."});
            EXPECT_TRUE(m_host.errorBoxes.empty());
        } else {
            EXPECT_EQ(m_host.statusTexts.back(), c.text);
            EXPECT_EQ(m_host.errorBoxes, std::vector<std::string>{c.text});
        }
        // The failed handle, even 0, stays as the server handle and no mode is current, so the
        // retry first closes it and calls Init again, which gives 9.
        EXPECT_EQ(Connection().serverHandle, static_cast<QSAPI_HANDLE>(c.initHandle));
        EXPECT_EQ(m_processor->CurrentMode(), 0);

        fake::script().openResult = fake::script().loginResult = 0;
        const Calls retry = Handle(command);
        ASSERT_GE(retry.size(), 2u);
        EXPECT_EQ(retry[0], "QSAPI_Close(" + std::to_string(c.initHandle) + ")");
        EXPECT_EQ(retry[1], "QSAPI_Init()");
    }
}

// After a good connection with a window, a reconnect that fails at Open must clear the stored
// window, since the handle that owned it was closed.
TEST_F(Processor, AFailedReconnectLeavesNoFreedVideoWindowBehind) {
    fake::script().window = reinterpret_cast<QSAPI_HWND>(0x5678);
    Handle(Command{});
    ASSERT_EQ(Connection().videoWindow, fake::script().window);
    Command other;
    other.server = "elsewhere";
    fake::script().openResult = 1;
    Handle(other);
    EXPECT_EQ(Connection().videoWindow, nullptr) << "the old handle and its window are gone";
}

// Camera 103 is PTZ with three presets. The first command, with preset 0, moves nothing; preset 3
// is index 2, whose id from the fake is 1000 × 103 + 2 = 103002, and the unchanged camera list
// makes only the preset calls.
TEST_F(Processor, PresetGoesToTheFirstCameraOnceAndOnlyWithinRange) {
    fake::script().ptzCameras = {103};
    fake::script().presetCounts[103] = 3;
    Command command;
    command.cameras = "3";
    Handle(command);

    command.preset = "3";
    EXPECT_EQ(Handle(command),
              (Calls{"QSAPI_GetCameraId(2, 3)", "QSAPI_IsPTZEnabled(2, 103)",
                     "QSAPI_NumPTZPresets(2, 103)", "QSAPI_GetPTZPresetId(2, 103, 2)",
                     "QSAPI_PTZGotoPreset(2, 103, " + std::to_string(fake::PresetId(103, 2)) + ")"}));
    EXPECT_EQ(Handle(command), Calls{}) << "the same preset again moves nothing";

    // Preset 4 is index 3, not below the count of 3, so the calls stop after NumPTZPresets.
    command.preset = "4";
    EXPECT_EQ(Handle(command), (Calls{"QSAPI_GetCameraId(2, 3)", "QSAPI_IsPTZEnabled(2, 103)",
                                      "QSAPI_NumPTZPresets(2, 103)"}));

    // Camera 104 is not PTZ, so after the resubscription the calls stop at IsPTZEnabled.
    command.cameras = "4";  // no PTZ
    command.preset = "1";
    Calls calls = Handle(command);
    EXPECT_EQ(Calls(calls.end() - 2, calls.end()),
              (Calls{"QSAPI_GetCameraId(2, 4)", "QSAPI_IsPTZEnabled(2, 104)"}));

    command.cameras = "";
    calls = Handle(command);
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()),
              (Calls{"QSAPI_StreamMultiCamera(2, null, 0)", "QSAPI_SetPlaySpeed(2, 100)",
                     "QSAPI_StreamMultiCamera(2, null, 0)"}))
        << "no cameras: live video of none, and no preset";
}

// All three files wait before one poll with no clock advance, and the middle one has the fallback
// name. Four statuses result: connecting, then one subscription per file, the last for camera 6.
TEST_F(Processor, HandlesEveryWaitingFileInNumberOrderInOnePoll) {
    Command a, b, c;
    b.cameras = "5";
    c.cameras = "6";
    Write(1, a);
    Write(2, b, "quel");
    Write(3, c);
    m_processor->Poll();
    EXPECT_EQ(m_host.statusTexts.back(), "Subscribing to cameras 6 for Live...");
    EXPECT_EQ(m_host.statusTexts.size(), 4u);
    for (const char* name : {"quell1.txt", "quel2.txt", "quell3.txt"})
        EXPECT_FALSE(std::ifstream(m_dir.File(name))) << name;
}

// Numbers start at 1 and stop at the first gap, and for each number the primary name quell wins
// over quel. After a false the count restarts at 1; the files found here are not deleted.
TEST_F(Processor, FindsFilesFromOneWithoutGapsPrimaryNameFirst) {
    std::string path;
    EXPECT_FALSE(m_processor->FindNextCommandFile(path));

    Write(2, Command{});
    EXPECT_FALSE(m_processor->FindNextCommandFile(path)) << "2 waits for 1";
    Write(1, Command{}, "quel");
    Write(1, Command{});
    EXPECT_TRUE(m_processor->FindNextCommandFile(path));
    EXPECT_EQ(path, m_dir.File("quell1.txt"));
    EXPECT_TRUE(m_processor->FindNextCommandFile(path));
    EXPECT_EQ(path, m_dir.File("quell2.txt"));
    EXPECT_FALSE(m_processor->FindNextCommandFile(path));
    EXPECT_TRUE(m_processor->FindNextCommandFile(path)) << "the search starts at 1 again";
    EXPECT_EQ(path, m_dir.File("quell1.txt"));

    std::remove(m_dir.File("quell2.txt").c_str());
    mkdir(m_dir.File("quell2.txt").c_str(), 0700);
    Write(2, Command{}, "quel");
    EXPECT_TRUE(m_processor->FindNextCommandFile(path));
    EXPECT_EQ(path, m_dir.File("quel2.txt")) << "a folder leaves its number to the fallback name";
}

// The folder name alone is 120 characters, so each file path runs past that; the file must still
// be found, handled and deleted.
TEST_F(Processor, WorksInADirectoryOfAnyLength) {
    const std::string deep = m_dir.File(std::string(120, 'd'));
    mkdir(deep.c_str(), 0700);
    CommandProcessor processor(deep, m_clock);
    processor.SetHost(&m_host);
    qstest::WriteFile(deep + "/quell1.txt", Command{}.Text());
    processor.Poll();
    EXPECT_EQ(m_host.statusTexts.front(), "Connecting to srv...");
    EXPECT_FALSE(std::ifstream(deep + "/quell1.txt"));
}

// What stands as quell1.txt when quell2.txt arrives, for a viewer without the
// right to override file permissions (as when the host runs as another user).
// Nothing blocks, the next file is handled in the same poll, a folder or a
// FIFO is neither read nor deleted, and nothing is handled twice.
TEST_F(Processor, WhatCannotBeReadOrDeletedNeverHoldsBackTheNextFile) {
    // Makers for what takes the place of quell1.txt: a FIFO, a link to nothing, an empty or a
    // non-empty folder, a command for camera 7 with given permission bits, and a link to any of
    // these made at the same name plus .target.
    const auto fifo = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); };
    const auto danglingLink = [](const std::string& path) {
        ASSERT_EQ(symlink("nowhere", path.c_str()), 0);
    };
    const auto folder = [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); };
    const auto fullFolder = [&](const std::string& path) {
        folder(path);
        qstest::WriteFile(path + "/inside", "x");
    };
    const auto command = [](const std::string& path, mode_t mode) {
        Command other;
        other.cameras = "7";
        qstest::WriteFile(path, other.Text());
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    };
    const auto unreadable = [&](const std::string& path) { command(path, 0); };
    const auto readable = [&](const std::string& path) { command(path, 0644); };
    const auto linkTo = [](std::function<void(const std::string&)> make) {
        return [make](const std::string& path) {
            make(path + ".target");
            ASSERT_EQ(symlink((path + ".target").c_str(), path.c_str()), 0);
        };
    };
    // readOnlyFolder makes the folder 0555 after both files exist, so nothing in it can be
    // deleted. remains tells whether quell1.txt itself, checked with lstat so that a link counts,
    // is still there. handled tells whether the camera 7 command was acted on.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool readOnlyFolder, remains, handled;
    } cases[] = {
        {"a FIFO", fifo, false, true, false},
        {"a link that leads nowhere", danglingLink, false, true, false},
        {"a link to a command file", linkTo(readable), false, false, true},
        {"a link to a FIFO", linkTo(fifo), false, true, false},
        {"an empty folder", folder, false, true, false},
        {"a folder with a file in it", fullFolder, false, true, false},
        {"an unreadable file", unreadable, false, false, false},
        {"an unreadable file in a read-only folder", unreadable, true, true, false},
        {"a readable file in a read-only folder", readable, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qstest::TempDir dir;
        CommandProcessor processor(dir.path(), m_clock);
        processor.SetHost(&m_host);
        qstest::WriteFile(dir.File("quell1.txt"), Command{}.Text());
        processor.Poll();  // connected to srv, so a file read as empty would connect again
        ASSERT_FALSE(std::ifstream(dir.File("quell1.txt")));
        // The odd entry takes the handled file's place, and a normal command for camera 5 follows
        // as file 2.
        c.make(dir.File("quell1.txt"));
        Command next;
        next.cameras = "5";
        qstest::WriteFile(dir.File("quell2.txt"), next.Text());
        if (c.readOnlyFolder) {
            ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
        }

        // true runs the polls without the right to override file permissions, and the outcome must
        // be Finished, so a blocked read fails the case instead of hanging. The second poll must
        // show nothing, so no file is handled twice.
        const qstest::GuardedRun run = qstest::RunGuarded(
            [&] {
                std::vector<std::string> seen;
                for (const char* poll : {"first poll:", "second poll:"}) {
                    m_host.statusTexts.clear();
                    processor.Poll();
                    seen.push_back(poll);
                    seen.insert(seen.end(), m_host.statusTexts.begin(), m_host.statusTexts.end());
                }
                struct stat st {};
                seen.push_back(lstat(dir.File("quell1.txt").c_str(), &st) == 0 ? "remains"
                                                                               : "gone");
                return seen;
            },
            true);
        // Restored before any skip or check so the temporary folder can be emptied afterwards.
        chmod(dir.path().c_str(), 0700);
        // GTEST_SKIP returns from the test body, so the remaining cases are skipped too.
        if (run.outcome == qstest::GuardedRun::CannotDropRights)
            GTEST_SKIP() << "cannot drop the right to override file permissions";
        EXPECT_EQ(run.outcome, qstest::GuardedRun::Finished) << "the polls " << run.Describe();
        // Each poll's label comes before its statuses because it is pushed first.
        std::vector<std::string> expected{"first poll:"};
        if (c.handled) expected.push_back("Subscribing to cameras 7 for Live...");
        expected.push_back("Subscribing to cameras 5 for Live...");
        expected.push_back("second poll:");
        expected.push_back(c.remains ? "remains" : "gone");
        EXPECT_EQ(run.lines, expected);
    }
}

TEST_F(Processor, PollGateHoldsAcrossTheClockWrap) {
    EXPECT_FALSE(m_processor->IsPollDue()) << "a poll is due 250 ms after construction";
    // Boundary: 249 ms is not yet due, 250 is.
    m_clock.Advance(249);
    EXPECT_FALSE(m_processor->IsPollDue());
    m_clock.Advance(1);
    EXPECT_TRUE(m_processor->IsPollDue());

    // Puts the count at exactly 0xFFFFFF00 and polls there. Adding 288 takes it past 2^32 to 0x20,
    // yet the gap counted in 32 bits stays 288, past the gate, while 100 is not.
    m_clock.Advance(0xFFFFFF00 - m_clock.SteadyMs());  // the 32-bit count about to wrap
    m_processor->Poll();
    m_clock.Advance(100);
    EXPECT_FALSE(m_processor->IsPollDue());
    m_clock.Advance(188);  // wrapped: 288 ms later
    EXPECT_TRUE(m_processor->IsPollDue());
}

// Login is made to fail so the error path runs too. Besides the texts, the processor object's own
// sizeof bytes are searched, so the password must not be stored in the object.
TEST_F(Processor, ThePasswordIsNeitherShownNorKept) {
    Command command;
    command.password = "hunter2";
    fake::script().loginResult = 1;
    Handle(command);
    for (const auto& text : m_host.statusTexts) EXPECT_EQ(text.find("hunter2"), std::string::npos);
    for (const auto& text : m_host.errorBoxes) EXPECT_EQ(text.find("hunter2"), std::string::npos);
    const auto* bytes = reinterpret_cast<const char*>(m_processor.get());
    EXPECT_EQ(std::string(bytes, sizeof *m_processor).find("hunter2"), std::string::npos);
}

}  // namespace
