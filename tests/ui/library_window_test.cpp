/*
 * Checks that placing a video window by native handle moves it to its parent's top-left corner,
 * sizes it and shows it, and that placing or repainting with a null handle is accepted.
 */
#include "ui/library_window.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "wx_wait.h"

namespace {

TEST(VideoWindow, IsPlacedAtTheParentsCornerAndShown) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "test", wxDefaultPosition, wxSize(400, 300));
    auto* parent = new wxPanel(frame);
    auto* video = new wxPanel(parent, wxID_ANY, wxPoint(40, 30), wxSize(10, 10));
    // It starts hidden and away from the corner, so the placement is seen to move, resize and show
    // it.
    video->Hide();
    frame->Show();

    PlaceVideoWindow(NativeHandle(video), 220, 130);
    EXPECT_EQ(video->GetPosition(), wxPoint(0, 0));
    EXPECT_EQ(video->GetSize(), wxSize(220, 130));
    EXPECT_TRUE(video->IsShown());

    PlaceVideoWindow(nullptr, 10, 10);  // no video window yet: nothing happens
    RepaintVideoWindow(NativeHandle(video));
    RepaintVideoWindow(nullptr);
    frame->Destroy();
    EXPECT_TRUE(qstest::PumpUntil([&] { return !wxTopLevelWindows.Find(frame); }));
}

}  // namespace
