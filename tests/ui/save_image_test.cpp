/*
 * Drives the frame's Save Image menu command through a scripted file dialog. It checks what the
 * dialog offered and the single QSAPI_SaveDibMulti call the fake library recorded, whose arguments
 * are the server handle, the chosen path and the frame's current client width and height.
 */
#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/stdpaths.h>

#include "frame_fixture.h"
#include "wx_dialogs.h"

namespace {

using qstest::TypePath;

class SaveImage : public qstest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Every expected call starts with this handle, 6.
        Connection().serverHandle = 6;
    }

    // Runs Save Image with the dialog answered by `answer`.
    void Run(std::function<int(wxFileDialog*)> answer) {
        // wxTEST_DIALOG fails the test unless the command shows this dialog; the callback's return
        // value is taken as the dialog's result, so wxID_CANCEL ends Save Image with nothing
        // saved.
        wxTEST_DIALOG(m_frame->ProcessCommand(kMenuSaveImage),
                      qstest::Answer<wxFileDialog>(std::move(answer)));
    }
};

TEST_F(SaveImage, CancelMakesNoCall) {
    Run([](wxFileDialog*) { return wxID_CANCEL; });
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(SaveImage, ANameWithoutExtensionGetsBmpAndTheClientSizeGoesAlong) {
    wxString title, wildcard, directory;
    long style = 0;
    Run([&](wxFileDialog* dialog) {
        title = dialog->GetMessage();
        wildcard = dialog->GetWildcard();
        directory = dialog->GetDirectory();
        style = dialog->GetWindowStyle();
        // The name is typed without an extension, so the expected path gains ".bmp".
        TypePath(dialog, directory + "/snapshot");
        return wxID_OK;
    });
    EXPECT_EQ(title, "Save Image");
    EXPECT_EQ(wildcard, "BMP files (*.bmp)|*.bmp");
    EXPECT_EQ(directory, wxStandardPaths::Get().GetDocumentsDir());
    EXPECT_TRUE(style & wxFD_OVERWRITE_PROMPT);
    const wxSize client = m_frame->GetClientSize();
    EXPECT_EQ(fake::Calls(),
              std::vector<std::string>{
                  wxString::Format("QSAPI_SaveDibMulti(6, \"%s/snapshot.bmp\", %d, %d)", directory,
                                   client.x, client.y)
                      .utf8_string()});
}

TEST_F(SaveImage, TheSizeFollowsTheWindow) {
    const wxSize client = m_frame->GetClientSize() + wxSize(30, 40);
    m_frame->SetClientSize(client);
    // The new size may apply only after events are pumped, and the recorded call must carry it.
    ASSERT_TRUE(qstest::PumpUntil([&] { return m_frame->GetClientSize() == client; }));
    Run([](wxFileDialog* dialog) {
        TypePath(dialog, "/tmp/picture.bmp");
        return wxID_OK;
    });
    EXPECT_EQ(fake::Calls(),
              std::vector<std::string>{
                  wxString::Format("QSAPI_SaveDibMulti(6, \"/tmp/picture.bmp\", %d, %d)", client.x,
                                   client.y)
                      .utf8_string()});
}

}  // namespace
