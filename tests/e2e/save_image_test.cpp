// File > Save Image as the user meets it: nothing is overwritten without
// the question, and a picture that is not saved is reported with its name
// and the reason.
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <fstream>

#include "app/branding.h"
#include "elf_fixture.h"
#include "viewer_fixture.h"
#include "wx_dialogs.h"
#include "wx_wait.h"

namespace qstest {
namespace {

class SaveImage : public ViewerTest {
protected:
    void ShowLiveCamera() {
        Send(Command{1, "1"});
        ASSERT_TRUE(PumpUntil([&] { return LiveFieldsShowTimes(1); }, 10s)) << Field(0);
    }

    // Runs Save Image with `typed` entered in the file dialog; returns the
    // text of the error box, or empty when none opened.
    wxString SaveTo(const std::string& typed) {
        wxString error, caption;
        wxTEST_DIALOG(m_frame->ProcessCommand(kMenuSaveImage),
                      Answer<wxFileDialog>([&](wxFileDialog* dialog) {
                          TypePath(dialog, typed);
                          return wxID_OK;
                      }),
                      Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                          error = box->GetMessage();
                          caption = box->GetCaption();
                          return wxID_OK;
                      }));
        EXPECT_EQ(caption, ApplicationTitle());
        return error;
    }

    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempDir m_dir;
};

TEST_F(SaveImage, WithoutVideoTheUserIsToldAndNoFileIsWritten) {
    const std::string path = m_dir.File("shot.bmp");
    EXPECT_EQ(SaveTo(path), "Could not save the image to " + path + ": no video is shown");
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(SaveImage, AFolderThatCannotBeWrittenIsReportedWithTheReason) {
    ShowLiveCamera();
    const wxString error = SaveTo("/proc/shot.bmp");
    EXPECT_TRUE(error.StartsWith("Could not save the image to /proc/shot.bmp: ")) << error;
    EXPECT_GT(error.length(), wxString("Could not save the image to /proc/shot.bmp: ").length())
        << "the reason follows";
}

// The dialog asks before returning an existing name; "shot1" is completed
// to the existing shot1.bmp only after it returned, and gets the question
// then. No brings the dialog back for another name.
TEST_F(SaveImage, ATypedNameWithoutExtensionIsNotReplacedWithoutTheQuestion) {
    ShowLiveCamera();
    const std::string existing = m_dir.File("shot1.bmp");
    WriteFile(existing, "an earlier picture");
    const auto typeShot1 = Answer<wxFileDialog>([&](wxFileDialog* dialog) {
        TypePath(dialog, m_dir.File("shot1"));
        return wxID_OK;
    });
    wxString question;
    const auto reply = [&](int answer) {
        return Answer<wxMessageDialog>([&question, answer](wxMessageDialog* box) {
            question = box->GetMessage();
            return answer;
        });
    };

    wxTEST_DIALOG(m_frame->ProcessCommand(kMenuSaveImage), typeShot1, reply(wxID_NO),
                  Answer<wxFileDialog>([](wxFileDialog*) { return wxID_CANCEL; }));
    EXPECT_EQ(question, "A file named \"shot1.bmp\" already exists. Do you want to replace it?");
    EXPECT_EQ(Contents(existing), "an earlier picture") << "No keeps the file";

    question.clear();
    wxTEST_DIALOG(m_frame->ProcessCommand(kMenuSaveImage), typeShot1, reply(wxID_YES));
    EXPECT_FALSE(question.empty());
    wxImage saved;
    EXPECT_TRUE(saved.LoadFile(existing, wxBITMAP_TYPE_BMP)) << "Yes replaces it with the picture";
}

}  // namespace
}  // namespace qstest
