/*
 * Tests the main window over the recording fake. It covers the brand-dependent title, status text
 * and icon, and the two menus with their accelerators. It also covers the hidden playback panel,
 * whose height still counts in the minimum client size, and which commands reach the library's
 * cleanup.
 */
#include "ui/mainframe.h"

#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include <algorithm>

#include "brand_expectations.h"
#include "frame_fixture.h"
#include "ui/control_panel.h"
#include "ui/video_panel.h"

namespace {

class MainFrame : public qstest::FrameTest {
protected:
    // Sends the menu command as the window's own event, so its handler runs at once without a real
    // menu selection.
    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        m_frame->ProcessWindowEvent(event);
    }
};

TEST_F(MainFrame, TitleStatusAndIconFollowTheBrand) {
    EXPECT_EQ(m_frame->GetTitle(), kProduct) << "the caller's title is replaced";
    ASSERT_NE(m_frame->GetStatusBar(), nullptr);
    EXPECT_EQ(m_frame->GetStatusBar()->GetFieldsCount(), 1);
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0), kStatusLabel);
    // The test program carries no icon of its own: only the built-in one can be set.
    EXPECT_EQ(!m_frame->GetIcons().IsEmpty(), bool(EXPECT_OWN_BRAND));
}

TEST_F(MainFrame, MenusCarryTheirTextsHelpAndAccelerators) {
    wxMenuBar* bar = m_frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Help");

    // Each row holds the menu index, the position in that menu, the command id, the label with its
    // accelerator after a tab, the help text, and the modifier and key expected from that label.
    struct Item {
        size_t menu, position;
        int id;
        const char* text;
        const char* help;
        int flags, key;
    } items[] = {{0, 0, 3, "&Save Image\tAlt-S", "Save the current image", wxACCEL_ALT, 'S'},
                 {0, 1, 1, "E&xit\tAlt-X", "Quit this program", wxACCEL_ALT, 'X'},
                 {1, 0, 2, "&About...\tCtrl-A", "Show about dialog", wxACCEL_CTRL, 'A'}};
    for (const Item& i : items) {
        SCOPED_TRACE(i.text);
        wxMenuItem* item = bar->GetMenu(i.menu)->FindItemByPosition(i.position);
        EXPECT_EQ(item->GetId(), i.id);
        EXPECT_EQ(item->GetItemLabel(), i.text);
        EXPECT_EQ(item->GetHelp(), i.help);
        // GetAccel returns a new entry owned by the caller, hence the unique_ptr.
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        ASSERT_TRUE(accel);
        EXPECT_EQ(accel->GetFlags(), i.flags);
        EXPECT_EQ(accel->GetKeyCode(), i.key);
    }
}

TEST_F(MainFrame, PlaybackPanelStartsHiddenButCountsInTheMinimumSize) {
    EXPECT_FALSE(m_frame->m_controlPanel->IsShown());
    EXPECT_EQ(m_frame->m_playSpeed, 0);
    const wxSize panel = m_frame->m_controlPanel->GetMinSize();
    ASSERT_GT(panel.GetHeight(), 0);
    const wxSize minClient = m_frame->GetMinClientSize();
    // With the fixture's 450-by-340 request, the minimum client area is 340 plus the panel's
    // height tall and at least as wide as the panel; a 300-by-30 panel, for example, gives 450 by
    // 370.
    EXPECT_EQ(minClient, wxSize(std::max(450, panel.GetWidth()), 340 + panel.GetHeight()));
    EXPECT_EQ(m_frame->GetClientSize(), minClient);
    EXPECT_EQ(m_frame->m_videoPanel->GetSize(), minClient)
        << "the hidden panel's room goes to the video";

    // Grown first, so that shrinking it is seen to happen and where it stops.
    const wxSize grown = minClient + wxSize(60, 40);
    m_frame->SetClientSize(grown);
    ASSERT_TRUE(qstest::PumpUntil([&] { return m_frame->GetClientSize() == grown; }));
    // A 100-by-100 request is below the minimum, so the client size must change from the grown
    // size yet stop no smaller than the minimum.
    m_frame->SetSize(100, 100);
    ASSERT_TRUE(qstest::PumpUntil([&] { return m_frame->GetClientSize() != grown; }));
    EXPECT_GE(m_frame->GetClientSize().GetWidth(), minClient.GetWidth());
    EXPECT_GE(m_frame->GetClientSize().GetHeight(), minClient.GetHeight());
}

TEST_F(MainFrame, ExitCleansTheLibraryUpOnceWithTheHandleInForce) {
    // The cleanup must receive the handle set just before the command, 42 here, and be recorded
    // exactly once.
    Connection().serverHandle = 42;
    Command(kMenuExit);
    EXPECT_EQ(fake::Calls(), std::vector<std::string>{"QSAPI_Cleanup(42)"});
    EXPECT_TRUE(qstest::PumpUntil([] { return wxTopLevelWindows.empty(); }));
}

TEST_F(MainFrame, TheCloseBoxClosesWithoutCleanUpAndReservedIdsDoNothing) {
    // Ids 4 and 5 must do nothing: the window stays open, and after closing the fake has recorded
    // no call at all.
    Command(4);
    Command(5);
    EXPECT_TRUE(m_frame->IsShown());
    m_frame->Close();
    EXPECT_TRUE(qstest::PumpUntil([] { return wxTopLevelWindows.empty(); }));
    EXPECT_TRUE(fake::Calls().empty());
}

}  // namespace
