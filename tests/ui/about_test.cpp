#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include "brand_expectations.h"
#include "frame_fixture.h"
#include "ui/about_dialog.h"
#include "ui/about_text.h"
#include "wx_dialogs.h"

namespace {

TEST(AboutText, ListsCompanyCopyrightUnderTheOwnBrandAndBothVersions) {
    EXPECT_EQ(ComposeAboutText("Acme Inc.", false, "2.0"),
              "Acme Inc.\nVersion: 1.1.5.83761\nqsAPI Version: 2.0");
    EXPECT_EQ(ComposeAboutText("Quell Technologies, Inc.", true, nullptr),
              "Quell Technologies, Inc.\nCopyright (C) 2009-2026 Quell Technologies, Inc.\n"
              "Version: 1.1.5.83761\nqsAPI Version: ");
}

using AboutDialog = qstest::FrameTest;

TEST_F(AboutDialog, ShowsTheNamesOfThisBrandAndCannotShrink) {
    fake::script().version = "fake 9.9";
    wxString title, text;
    bool cannotShrink = false;
    // wxTEST_DIALOG fails the test if the command shows no modal qsTolmAboutDialog; the callback's
    // return value becomes the dialog's result.
    wxTEST_DIALOG(m_frame->ProcessCommand(kMenuAbout),
                  qstest::Answer<qsTolmAboutDialog>([&](qsTolmAboutDialog* dialog) {
                      title = dialog->GetTitle();
                      auto* label = dynamic_cast<wxStaticText*>(dialog->FindWindow("staticText"));
                      if (label) text = label->GetLabel();
                      // Equal minimum and current sizes mean the dialog cannot be made smaller
                      // than it opens.
                      cannotShrink = dialog->GetMinSize() == dialog->GetSize();
                      auto* close = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK));
                      EXPECT_NE(close, nullptr);
                      // The dialog is shown for real and pumped until it is on screen, so the
                      // positions checked below come from a laid-out window rather than from
                      // construction.
                      dialog->Show();
                      qstest::PumpUntil([&] { return dialog->IsShownOnScreen(); });
                      if (label && close) {
                          EXPECT_EQ(label->GetPosition().x, 20) << "at the left edge";
                          EXPECT_EQ(close->GetPosition().x, 20) << "at the left edge";
                          EXPECT_LT(close->GetSize().x, label->GetSize().x);
                      }
                      dialog->Hide();
                      return wxID_OK;
                  }));
    EXPECT_EQ(title, wxString("About ") + kProduct);
    EXPECT_EQ(text, ComposeAboutText(kCompany, EXPECT_OWN_BRAND, "fake 9.9"));
    EXPECT_TRUE(cannotShrink);
}

}  // namespace
