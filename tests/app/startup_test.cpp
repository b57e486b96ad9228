/*
 * Tests application start-up against a fake library. OnInit must call QSAPI_Init once, keep its
 * handle, and open one shown, stay-on-top main frame titled with the default product name. It must
 * fail when the handle is 0.
 */
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "app/qstolm_app.h"
#include "fake_qsapi.h"
#include "intake/connection_state.h"
#include "wx_test_app.h"
#include "wx_wait.h"

// The test harness builds the real application class, so OnInit runs the real start-up code.
wxApp* qstest::CreateTestApp() { return new qsTolm; }

namespace {

class Startup : public testing::Test {
protected:
    // Each test compares the exact list of calls, so the fake is reset before every test.
    void SetUp() override { fake::Reset(); }
    void TearDown() override {
        // Destroy in wxWidgets is deferred, so events are pumped until the window list is empty
        // before the next test starts.
        for (wxWindow* w : wxTopLevelWindows) w->Destroy();
        qstest::PumpUntil([] { return wxTopLevelWindows.empty(); });
    }
};

TEST_F(Startup, OpensTheMainWindowAndKeepsTheLibraryHandle) {
    // initHandles scripts what QSAPI_Init returns, here a handle of 7.
    fake::script().initHandles = {7};
    ASSERT_TRUE(wxTheApp->OnInit());
    EXPECT_EQ(Connection().serverHandle, 7u);
    EXPECT_EQ(fake::Calls(), std::vector<std::string>{"QSAPI_Init()"});

    ASSERT_EQ(wxTopLevelWindows.size(), 1u);
    auto* frame = dynamic_cast<wxFrame*>(wxTopLevelWindows.front());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle(), "quellScope Tolm Driver");
    EXPECT_TRUE(frame->HasFlag(wxSTAY_ON_TOP));
}

TEST_F(Startup, EndsWhenTheLibraryGivesNoHandle) {
    fake::script().initHandles = {0};
    EXPECT_FALSE(wxTheApp->OnInit());
    EXPECT_EQ(fake::Calls(), std::vector<std::string>{"QSAPI_Init()"});
}

}  // namespace
