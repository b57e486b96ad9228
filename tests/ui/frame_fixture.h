#pragma once
// A shown main window over the recording fake, with a fresh connection state
// and no command file waiting next to the test program.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "driven_clock.h"
#include "elf_fixture.h"
#include "fake_qsapi.h"
#include "intake/connection_state.h"
#include "platform/executable.h"
#include "ui/mainframe.h"
#include "wx_wait.h"

namespace qstest {

class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        Connection() = ConnectionState{};
        std::remove(CommandPath().c_str());
        m_frame = new mainframe("caller's title", wxPoint(50, 50), wxSize(450, 340), FrameClock());
        m_frame->Show();
    }

    void TearDown() override {
        if (wxTopLevelWindows.Find(m_frame)) m_frame->Destroy();
        PumpUntil([] { return wxTopLevelWindows.empty(); });
        std::remove(CommandPath().c_str());
    }

    // Command file 1 in the test program's folder, where the window looks.
    static std::string CommandPath() {
        const std::string exe = platform::ExecutablePath();
        return exe.substr(0, exe.rfind('/')) + "/quell1.txt";
    }
    static void WriteCommand(const std::string& text) { WriteFile(CommandPath(), text); }
    static bool CommandWaiting() { return std::ifstream(CommandPath()).good(); }

    // The window's clock; a test that drives time returns its own.
    virtual const timing::Clock& FrameClock() { return timing::SystemClock(); }

    mainframe* m_frame = nullptr;
};

}  // namespace qstest
