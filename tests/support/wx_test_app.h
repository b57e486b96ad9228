#pragma once
class wxApp;

namespace qstest {
// The application object the GUI test main installs; a plain wxApp unless the
// test program defines its own.
wxApp* CreateTestApp();
}  // namespace qstest
