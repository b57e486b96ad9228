/*
 * Tests the playback control panel. Five speed tools and four frame tools are split across two
 * toolbars, and each is a check tool with its own label, help and 24-pixel picture. ResetTools
 * must release every tool and restore only the short help. The bars lie side by side and together
 * set the panel's minimum size, and the PNG decoder must reject both non-PNG and truncated bytes.
 */
#include "ui/control_panel.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/toolbar.h>

#include <algorithm>

#include "ui/images/images.h"
#include "ui/png_bitmap.h"
#include "ui/tool_ids.h"
#include "wx_wait.h"

namespace {

// One row per tool: which bar holds it, its position there, and the short help expected after
// ResetTools, which differs from the initial help only for Begin, Play and End.
struct ToolCase {
    int id;
    bool onSpeedBar;
    int position;
    const char* label;
    const char* help;
    const char* resetHelp;
};

const ToolCase kTools[] = {
    {6003, true, 0, "RW", "Rewind Video", "Rewind Video"},
    {6004, true, 1, "Rev", "Reverse Video", "Reverse Video"},
    {6005, true, 2, "Pause", "Pause Video", "Pause Video"},
    {6006, true, 3, "Play", "Play/Pause Video", "Play Video"},
    {6007, true, 4, "FF", "Fast Forward Video", "Fast Forward Video"},
    {6008, false, 0, "Begin", "Move cursor to the start of the video",
     "Move to the start of the video"},
    {6009, false, 1, "FrameDown", "Move One Frame Back", "Move One Frame Back"},
    {6010, false, 2, "FrameUp", "Move One Frame Forward", "Move One Frame Forward"},
    {6011, false, 3, "End", "Move cursor to the end of the video", "Move to the end of the video"},
};

class ControlPanelTest : public testing::Test {
protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "tools", wxPoint(50, 50), wxDefaultSize);
        m_panel = new ControlPanel(m_frame);
        m_frame->Show();
    }
    void TearDown() override {
        m_frame->Destroy();
        // Destroy only schedules deletion; pumping until no top-level window remains keeps one
        // test's frame from lingering into the next.
        qstest::PumpUntil([] { return wxTopLevelWindows.empty(); });
    }
    wxToolBar* BarOf(const ToolCase& tool) const {
        return tool.onSpeedBar ? m_panel->m_speedBar : m_panel->m_frameBar;
    }

    wxFrame* m_frame = nullptr;
    ControlPanel* m_panel = nullptr;
};

TEST_F(ControlPanelTest, ToolsAreTwoStateAndCarryTheirLabelsHelpAndImages) {
    EXPECT_EQ(m_panel->m_speedBar->GetToolsCount(), 5u);
    EXPECT_EQ(m_panel->m_frameBar->GetToolsCount(), 4u);
    for (wxToolBar* bar : {m_panel->m_speedBar, m_panel->m_frameBar}) {
        EXPECT_EQ(bar->GetName(), "toolbar");
        EXPECT_FALSE(bar->HasFlag(wxTB_TEXT)) << "labels are not drawn";
        EXPECT_EQ(bar->GetToolBitmapSize(), wxSize(24, 24));
    }
    for (const ToolCase& c : kTools) {
        SCOPED_TRACE(c.label);
        wxToolBar* bar = BarOf(c);
        const wxToolBarToolBase* tool = bar->FindById(c.id);
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(bar->GetToolPos(c.id), c.position);
        EXPECT_EQ(tool->GetLabel(), c.label);
        EXPECT_EQ(tool->GetKind(), wxITEM_CHECK);
        EXPECT_EQ(bar->GetToolShortHelp(c.id), c.help);
        EXPECT_EQ(bar->GetToolLongHelp(c.id), c.help);
        EXPECT_TRUE(bar->GetToolEnabled(c.id));
        EXPECT_FALSE(bar->GetToolState(c.id));
        EXPECT_TRUE(tool->GetNormalBitmap().IsOk());
        EXPECT_EQ(tool->GetNormalBitmap().GetSize(), wxSize(24, 24));
    }
}

TEST_F(ControlPanelTest, ResetToolsReleasesEveryToolAndRewritesOnlyTheShortHelp) {
    // Every tool is pressed first and the fast-forward short help is changed, so the reset is seen
    // to undo both; the long help is never touched and must still equal the initial help.
    for (const ToolCase& c : kTools) BarOf(c)->ToggleTool(c.id, true);
    m_panel->m_speedBar->SetToolShortHelp(kToolFastForward, "Fast Forward x4");

    m_panel->ResetTools();
    for (const ToolCase& c : kTools) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(BarOf(c)->GetToolState(c.id));
        EXPECT_EQ(BarOf(c)->GetToolShortHelp(c.id), c.resetHelp);
        EXPECT_EQ(BarOf(c)->GetToolLongHelp(c.id), c.help);
    }
}

TEST_F(ControlPanelTest, ToolbarsSitSideBySideAndMakeThePanelsMinimumSize) {
    const wxRect speed = m_panel->m_speedBar->GetRect();
    const wxRect frame = m_panel->m_frameBar->GetRect();
    EXPECT_GT(speed.width, 0);
    EXPECT_GT(frame.width, 0);
    // The frame bar begins exactly where the speed bar ends, with no gap; the panel's minimum
    // width is their sum and its height is that of the taller bar.
    EXPECT_EQ(frame.x, speed.x + speed.width);
    EXPECT_EQ(m_panel->GetMinSize().GetWidth(), speed.width + frame.width);
    EXPECT_EQ(m_panel->GetMinSize().GetHeight(), std::max(speed.height, frame.height));
}

TEST(GetBitmapFromPngData, DecodesPngBytesAndGivesAnInvalidBitmapForOthers) {
    const wxBitmap play =
        GetBitmapFromPngData(images::kToolImages[3].bytes, images::kToolImages[3].size);
    EXPECT_TRUE(play.IsOk());
    EXPECT_EQ(play.GetSize(), wxSize(24, 24));

    // wxLogNull suppresses log output while in scope, so the decode errors expected below are not
    // reported.
    wxLogNull quiet;
    const unsigned char garbage[] = "not a picture";
    EXPECT_FALSE(GetBitmapFromPngData(garbage, sizeof garbage).IsOk());
    // The first twenty bytes of a valid picture are not enough to yield a bitmap.
    EXPECT_FALSE(GetBitmapFromPngData(images::kToolImages[3].bytes, 20).IsOk()) << "truncated";
}

}  // namespace
