/*
 * Tests the pan, tilt and zoom commands against the recording fake. Each command sends its calls
 * in order to the first camera in the table. Each reads the server handle and table anew on every
 * call, and sends nothing when the table is empty.
 */
#include "ui/ptz_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_qsapi.h"
#include "intake/connection_state.h"

namespace {

class PtzCommands : public testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        Connection().serverHandle = 42;
        Connection().cameraTable = {Camera(101), Camera(102)};
    }
    // Restores a default connection state so the handle and camera table set here do not carry
    // into other tests.
    void TearDown() override { Connection() = ConnectionState(); }

    static CameraEntry Camera(int id) {
        CameraEntry entry;
        entry.cameraId = id;
        return entry;
    }
};

struct CommandCase {
    const char* name;
    std::function<void()> command;
    std::vector<std::string> calls;
};

const std::vector<CommandCase>& Commands() {
    // The last argument is the direction: pan -1 left and 1 right, tilt 1 up and -1 down, zoom 1
    // in and -1 out. Diagonals pan before they tilt, stops send 0, and PTZStop's flags pick which
    // motions stop, sending nothing when none is set.
    static const std::vector<CommandCase> cases = {
        {"UpLeft", PTZUpLeft, {"QSAPI_PTZPan(42, 101, -1)", "QSAPI_PTZTilt(42, 101, 1)"}},
        {"Up", PTZUp, {"QSAPI_PTZTilt(42, 101, 1)"}},
        {"UpRight", PTZUpRight, {"QSAPI_PTZPan(42, 101, 1)", "QSAPI_PTZTilt(42, 101, 1)"}},
        {"Left", PTZLeft, {"QSAPI_PTZPan(42, 101, -1)"}},
        {"Right", PTZRight, {"QSAPI_PTZPan(42, 101, 1)"}},
        {"DownLeft", PTZDownLeft, {"QSAPI_PTZPan(42, 101, -1)", "QSAPI_PTZTilt(42, 101, -1)"}},
        {"Down", PTZDown, {"QSAPI_PTZTilt(42, 101, -1)"}},
        {"DownRight", PTZDownRight, {"QSAPI_PTZPan(42, 101, 1)", "QSAPI_PTZTilt(42, 101, -1)"}},
        {"ZoomIn", PTZZoomIn, {"QSAPI_PTZZoom(42, 101, 1)"}},
        {"ZoomOut", PTZZoomOut, {"QSAPI_PTZZoom(42, 101, -1)"}},
        {"Stop none", [] { PTZStop(false, false, false); }, {}},
        {"Stop all",
         [] { PTZStop(true, true, true); },
         {"QSAPI_PTZPan(42, 101, 0)", "QSAPI_PTZTilt(42, 101, 0)", "QSAPI_PTZZoom(42, 101, 0)"}},
        {"Stop zoom", [] { PTZStop(false, false, true); }, {"QSAPI_PTZZoom(42, 101, 0)"}},
        {"Stop pan and tilt",
         [] { PTZStop(true, true, false); },
         {"QSAPI_PTZPan(42, 101, 0)", "QSAPI_PTZTilt(42, 101, 0)"}},
    };
    return cases;
}

TEST_F(PtzCommands, EachSendsItsCallsInOrderToTheFirstCamera) {
    for (const CommandCase& c : Commands()) {
        SCOPED_TRACE(c.name);
        fake::ClearCalls();
        c.command();
        EXPECT_EQ(fake::Calls(), c.calls);
    }
}

// Changing the handle to 7 and the table to camera 205 between two calls shows that neither value
// is cached.
TEST_F(PtzCommands, FollowTheCameraTableAndHandleInForceAtEachCall) {
    PTZUp();
    Connection().serverHandle = 7;
    Connection().cameraTable = {Camera(205)};
    PTZUp();
    EXPECT_EQ(fake::Calls(),
              (std::vector<std::string>{"QSAPI_PTZTilt(42, 101, 1)", "QSAPI_PTZTilt(7, 205, 1)"}));
}

TEST_F(PtzCommands, WithAnEmptyCameraTableNoneSendsAnything) {
    Connection().cameraTable.clear();
    for (const CommandCase& c : Commands()) {
        SCOPED_TRACE(c.name);
        c.command();
    }
    EXPECT_TRUE(fake::Calls().empty());
}

}  // namespace
