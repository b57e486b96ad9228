#include "qsapi/view/video_window.h"

#include <wx/dcclient.h>
#include <wx/display.h>

#include <algorithm>

#include "qsapi/core/bmp_writer.h"
#include "qsapi/core/scaler.h"
#include "qsapi/view/label_renderer.h"
#include "qsapi/view/picture_blit.h"

namespace qsapi {
namespace {

constexpr int kDefaultRefreshHz = 60;
constexpr int kStaleCheckMs = 1000;
constexpr int kMaxSaveSide = 16384;

int DisplayIntervalMs(const wxWindow* window) {
    const int index = wxDisplay::GetFromWindow(window);
    int hz = index == wxNOT_FOUND ? 0 : wxDisplay(unsigned(index)).GetCurrentMode().refresh;
    if (hz <= 0) hz = kDefaultRefreshHz;
    return std::max(1, 1000 / hz);
}

}  // namespace

VideoWindow::VideoWindow(wxWindow* parent, const timing::Clock& clock)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, parent->GetClientSize(), wxBORDER_NONE),
      m_clock(clock),
      m_canvas(RenderLabel),
      m_renderTimer(this),
      m_staleTimer(this),
      m_resizeTimer(this),
      m_frameIntervalMs(DisplayIntervalMs(parent)) {
    // Every pixel is painted from the picture: no erase, no flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &VideoWindow::OnPaint, this);
    Bind(wxEVT_SIZE, &VideoWindow::OnSize, this);
    parent->Bind(wxEVT_SIZE, &VideoWindow::OnSize, this);
    Bind(wxEVT_TIMER, &VideoWindow::OnRenderTimer, this, m_renderTimer.GetId());
    Bind(wxEVT_TIMER, &VideoWindow::OnStaleTimer, this, m_staleTimer.GetId());
    Bind(wxEVT_TIMER, &VideoWindow::OnResizeTimer, this, m_resizeTimer.GetId());
    for (const auto& type : {wxEVT_MOTION, wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP,
                             wxEVT_LEFT_DCLICK, wxEVT_MOUSEWHEEL})
        Bind(type, &VideoWindow::PassMouseToParent, this);
    UpdateCanvasSize();
}

VideoWindow::~VideoWindow() {
    GetParent()->Unbind(wxEVT_SIZE, &VideoWindow::OnSize, this);
}

void VideoWindow::SetCameras(const std::vector<CameraTitle>& cameras) {
    m_canvas.SetCameras(cameras);
    if (cameras.empty())
        m_staleTimer.Stop();
    else if (!m_staleTimer.IsRunning())
        m_staleTimer.Start(kStaleCheckMs);
    ScheduleRender();
}

void VideoWindow::ShowFrame(int32_t cameraId, Jpeg jpeg, TileState shownAs) {
    if (m_canvas.SetFrame(cameraId, std::move(jpeg), m_clock.SteadyMs(), shownAs)) ScheduleRender();
}

void VideoWindow::SetStream(int32_t cameraId, qs::proto::Codec codec,
                            const std::vector<uint8_t>& config) {
    m_canvas.SetStream(cameraId, codec, config.data(), config.size());
}

void VideoWindow::ShowVideoFrame(int32_t cameraId, const std::vector<uint8_t>& data,
                                 bool keyframe) {
    if (m_canvas.SetVideoFrame(cameraId, data.data(), data.size(), keyframe, m_clock.SteadyMs()))
        ScheduleRender();
}

void VideoWindow::ShowPicture(int32_t cameraId, std::shared_ptr<const Image> picture) {
    if (m_canvas.SetPicture(cameraId, std::move(picture), m_clock.SteadyMs(), TileState::kRecorded))
        ScheduleRender();
}

void VideoWindow::SetState(int32_t cameraId, TileState state) {
    m_canvas.SetState(cameraId, state);
    ScheduleRender();
}

void VideoWindow::SetAllStates(TileState state) {
    m_canvas.SetAllStates(state);
    ScheduleRender();
}

SaveResult VideoWindow::SavePicture(const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSaveSide || height > kMaxSaveSide)
        return SaveResult::kNoPicture;
    RenderNow();
    // A frame that waited for that render is the last one given: the one to save.
    if (m_canvas.NeedsRender()) RenderNow();
    const Image& picture = m_canvas.Picture();
    if (picture.Empty()) return SaveResult::kNoPicture;
    Image scaled(width, height);
    ScaleInto(picture, scaled, {0, 0, width, height});
    return WriteBmp(path, scaled) ? SaveResult::kSaved : SaveResult::kNotWritten;
}

void VideoWindow::ScheduleRender() {
    if (!m_canvas.NeedsRender() || m_renderTimer.IsRunning() || m_renderPosted) return;
    const int64_t wait =
        m_rendersSpentUntilMs - (kRenderBurst - 1) * m_frameIntervalMs - m_clock.SteadyMs();
    if (wait <= 0) {
        // Render as soon as the events that came with this one are taken
        // (frames of many cameras come together), not a timer tick later.
        m_renderPosted = true;
        CallAfter([this] {
            m_renderPosted = false;
            RenderNow();
        });
        return;
    }
    // Frames arriving faster than the display refreshes are folded into one render.
    m_renderTimer.StartOnce(int(std::min<int64_t>(wait, m_frameIntervalMs)));
}

void VideoWindow::RenderNow() {
    if (!m_canvas.Render()) return;
    ++m_renders;
    m_rendersSpentUntilMs = std::max(m_rendersSpentUntilMs, m_clock.SteadyMs()) + m_frameIntervalMs;
    // Only what changed goes to the screen: in a grid, a render mostly
    // carries the few tiles whose frames came since the last one.
    for (const Rect& r : m_canvas.ChangedAreas()) RefreshRect({r.x, r.y, r.width, r.height}, false);
    // Painted now rather than at the toolkit's next frame, up to an interval
    // later: renders are already at most one per interval on average.
    Update();
    // Frames that waited for this render are drawn at the next one.
    ScheduleRender();
}

void VideoWindow::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    BlitPicture(dc, m_canvas.Picture());
}

void VideoWindow::OnSize(wxSizeEvent& event) {
    UpdateCanvasSize();
    // Not restarted by later events: a long drag is still answered as it goes.
    if (!m_resizeTimer.IsRunning()) m_resizeTimer.StartOnce(kTileAreaSettleMs);
    event.Skip();
}

void VideoWindow::UpdateCanvasSize() {
    const wxSize size = GetClientSize(), shown = TileArea();
    m_canvas.SetSize(size.x, size.y);
    m_canvas.SetShownSize(shown.x, shown.y);
    ScheduleRender();
}

wxSize VideoWindow::TileArea() const {
    // The viewer may make the window larger than the part its parent shows;
    // tiles go where they can be seen.
    const wxSize size = GetClientSize(), parent = GetParent()->GetClientSize();
    return {std::min(size.x, parent.x - GetPosition().x),
            std::min(size.y, parent.y - GetPosition().y)};
}

void VideoWindow::OnRenderTimer(wxTimerEvent&) {
    RenderNow();
}

void VideoWindow::OnStaleTimer(wxTimerEvent&) {
    m_canvas.CheckStale(m_clock.SteadyMs());
    ScheduleRender();
}

void VideoWindow::OnResizeTimer(wxTimerEvent&) {
    if (m_tileAreaResized) m_tileAreaResized();
}

void VideoWindow::PassMouseToParent(wxMouseEvent& event) {
    event.Skip();
    wxWindow* parent = GetParent();
    if (!parent) return;
    wxMouseEvent copy(event);
    copy.SetPosition(event.GetPosition() + GetPosition());
    copy.SetEventObject(parent);
    copy.SetId(parent->GetId());
    wxPostEvent(parent->GetEventHandler(), copy);
}

}  // namespace qsapi
