#include "ui/video_panel.h"

VideoPanel::VideoPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(450, 340),
              wxSIMPLE_BORDER | wxTAB_TRAVERSAL | wxWANTS_CHARS, "panel") {}

VideoPanel::~VideoPanel() = default;
