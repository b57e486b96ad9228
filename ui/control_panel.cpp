/*
 * Builds the playback control panel from two spec tables: each becomes a flat toolbar of check
 * tools with 24 x 24 PNG bitmaps, and the speed and frame bars sit side by side in a horizontal
 * sizer. Labels and help strings are only marked by wxTRANSLATE and are translated when used.
 * ResetTools unpresses every tool and replaces each short help with its reset text; the long help
 * keeps the construction text.
 */
#include "ui/control_panel.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include "ui/images/images.h"
#include "ui/png_bitmap.h"
#include "ui/tool_ids.h"

namespace {

struct ToolSpec {
    ToolId id;
    const char* label;
    const char* help;       // short help at construction, and the long help for good
    const char* resetHelp;  // short help after ResetTools
    const images::Embedded& image;
};

const ToolSpec kSpeedTools[] = {
    {kToolRewind, wxTRANSLATE("RW"), wxTRANSLATE("Rewind Video"), wxTRANSLATE("Rewind Video"),
     images::kToolImages[0]},
    {kToolReverse, wxTRANSLATE("Rev"), wxTRANSLATE("Reverse Video"), wxTRANSLATE("Reverse Video"),
     images::kToolImages[1]},
    {kToolPause, wxTRANSLATE("Pause"), wxTRANSLATE("Pause Video"), wxTRANSLATE("Pause Video"),
     images::kToolImages[2]},
    {kToolPlay, wxTRANSLATE("Play"), wxTRANSLATE("Play/Pause Video"), wxTRANSLATE("Play Video"),
     images::kToolImages[3]},
    {kToolFastForward, wxTRANSLATE("FF"), wxTRANSLATE("Fast Forward Video"),
     wxTRANSLATE("Fast Forward Video"), images::kToolImages[4]},
};

const ToolSpec kFrameTools[] = {
    {kToolBegin, wxTRANSLATE("Begin"), wxTRANSLATE("Move cursor to the start of the video"),
     wxTRANSLATE("Move to the start of the video"), images::kToolImages[5]},
    {kToolFrameDown, wxTRANSLATE("FrameDown"), wxTRANSLATE("Move One Frame Back"),
     wxTRANSLATE("Move One Frame Back"), images::kToolImages[6]},
    {kToolFrameUp, wxTRANSLATE("FrameUp"), wxTRANSLATE("Move One Frame Forward"),
     wxTRANSLATE("Move One Frame Forward"), images::kToolImages[7]},
    {kToolEnd, wxTRANSLATE("End"), wxTRANSLATE("Move cursor to the end of the video"),
     wxTRANSLATE("Move to the end of the video"), images::kToolImages[8]},
};

// The order in which ResetTools rewrites the speed tools' tooltips, as
// indexes into kSpeedTools: Play, RW, Pause, Rev, FF.
const int kSpeedHelpResetOrder[] = {3, 0, 2, 1, 4};

// Templated on the array length so the range loops see the whole table.
template <size_t N>
wxToolBar* CreateToolBar(wxWindow* parent, const ToolSpec (&tools)[N]) {
    auto* bar = new wxToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTB_FLAT | wxTB_NODIVIDER, "toolbar");
    bar->SetToolBitmapSize(wxSize(24, 24));
    for (const ToolSpec& tool : tools) {
        const wxString help = wxGetTranslation(tool.help);
        // wxITEM_CHECK keeps a tool pressed until it is toggled again; the same translated help is
        // given as both short and long help.
        bar->AddTool(tool.id, wxGetTranslation(tool.label),
                     GetBitmapFromPngData(tool.image.bytes, tool.image.size), wxNullBitmap,
                     wxITEM_CHECK, help, help, nullptr);
    }
    // Realize lays the tools out and must follow the last AddTool.
    bar->Realize();
    for (const ToolSpec& tool : tools) bar->EnableTool(tool.id, true);
    return bar;
}

}  // namespace

ControlPanel::ControlPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel") {
    // Both bars are children of this panel, so they are destroyed with it.
    m_speedBar = CreateToolBar(this, kSpeedTools);
    m_frameBar = CreateToolBar(this, kFrameTools);

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    // Side by side, the frame toolbar directly right of the speed toolbar. (A
    // right alignment would be ignored along a row, and wx asserts on it.)
    sizer->Add(m_speedBar, 0, 0, 0);
    sizer->Add(m_frameBar, 0, 0, 0);
    SetSizer(sizer);
    // The panel's minimum size becomes the two bars' combined size.
    sizer->SetSizeHints(this);
}

ControlPanel::~ControlPanel() = default;

void ControlPanel::ResetTools() {
    for (const ToolSpec& tool : kSpeedTools) m_speedBar->ToggleTool(tool.id, false);
    // Of the reset texts only Play's differs from its first short help, "Play/Pause Video"
    // becoming "Play Video"; the others are set again unchanged.
    for (const int index : kSpeedHelpResetOrder)
        m_speedBar->SetToolShortHelp(kSpeedTools[index].id,
                                     wxGetTranslation(kSpeedTools[index].resetHelp));
    for (const ToolSpec& tool : kFrameTools) m_frameBar->ToggleTool(tool.id, false);
    // Among the frame tools, Begin and End change from "Move cursor to ..." to "Move to ..."; the
    // other two keep their text.
    for (const ToolSpec& tool : kFrameTools)
        m_frameBar->SetToolShortHelp(tool.id, wxGetTranslation(tool.resetHelp));
}
