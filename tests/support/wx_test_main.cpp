// Runs GoogleTest inside an initialised wx GUI application, so that tests can
// build real windows and pump real events on the display given by $DISPLAY.
// The application's OnInit is not run (tests that need it call it); the image
// handlers that it would register are.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "wx_test_app.h"

// A test program may give its own application object by defining this.
__attribute__((weak)) wxApp* qstest::CreateTestApp() { return new wxApp; }

namespace {

// wx assertions, including unmet dialog expectations, fail the running test.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << func << ": " << cond << " " << msg;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(qstest::CreateTestApp());
    if (!wxEntryStart(argc, argv)) return 1;
    wxSetAssertHandler(FailOnAssert);
    wxInitAllImageHandlers();
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
