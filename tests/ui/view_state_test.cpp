/*
 * Checks that MousePtzWanted is true only for mode 1 with exactly one camera flagged PTZ. Also
 * checks that TrailingStatusText shows "Downloaded n of total" while its first argument is true;
 * otherwise the own brand shows "qsTolm" alone and any other brand shows its name followed by the
 * time as MM/DD/YY HH:MM:SS.
 */
#include "ui/view_state.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewState, MousePtzOnlyForOneLivePtzCamera) {
    CameraEntry ptz, fixed;
    ptz.ptz = true;
    struct Case {
        int mode;
        std::vector<CameraEntry> table;
        bool wanted;
    } cases[] = {{1, {ptz}, true},         {1, {fixed}, false}, {1, {ptz, ptz}, false},
                 {2, {ptz}, false},        {3, {ptz}, false},   {1, {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.table.size());
        EXPECT_EQ(MousePtzWanted(c.mode, c.table), c.wanted);
    }
}

TEST(ViewState, TrailingFieldShowsProgressOrTheProductLabel) {
    const wxDateTime now(16, wxDateTime::Dec, 2026, 9, 5, 7);
    EXPECT_EQ(TrailingStatusText(true, 0, 0, true, "", now), "Downloaded 0 of 0");
    EXPECT_EQ(TrailingStatusText(true, 12, 1500, false, "Acme", now), "Downloaded 12 of 1500");
    EXPECT_EQ(TrailingStatusText(false, 12, 1500, true, "", now), "qsTolm");
    EXPECT_EQ(TrailingStatusText(false, 0, 0, false, "Acme Door Viewer", now),
              "Acme Door Viewer 12/16/26 09:05:07");
}

}  // namespace
