#pragma once
// The video window: a wx child of the viewer's panel that shows the
// canvas's composed picture with one cairo blit (wx on GTK 3), renders on
// average at most once per display interval and only when something
// changed, and passes mouse input on to its parent so that the parent's
// mouse handlers (PTZ) work over the video.
// Tiles are laid out in the part of the window that its parent shows.
#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qsapi/core/video_canvas.h"
#include "timing/clock.h"

namespace qsapi {

// A burst of size events (an edge being dragged) is answered once per this.
constexpr int kTileAreaSettleMs = 250;
// Renders that may follow each other at once: the frames of cameras that
// arrive together reach the GUI thread in a few batches. On average there
// is still at most one render per display interval.
constexpr int kRenderBurst = 3;

// kNotWritten leaves errno saying why.
enum class SaveResult { kSaved, kNoPicture, kNotWritten };

class VideoWindow : public wxWindow {
public:
    explicit VideoWindow(wxWindow* parent, const timing::Clock& clock = timing::SystemClock());
    ~VideoWindow() override;

    void SetCameras(const std::vector<CameraTitle>& cameras);
    void ShowFrame(int32_t cameraId, Jpeg jpeg, TileState shownAs = TileState::kLive);
    // A live H.264 / H.265 camera: its stream, then each of its frames.
    void SetStream(int32_t cameraId, qs::proto::Codec codec, const std::vector<uint8_t>& config);
    void ShowVideoFrame(int32_t cameraId, const std::vector<uint8_t>& data, bool keyframe);
    // A search's frame decoded by the library, best at DrawnSize.
    void ShowPicture(int32_t cameraId, std::shared_ptr<const Image> picture);
    JpegInfo DrawnSize(int32_t cameraId, int width, int height) const {
        return m_canvas.DrawnSize(cameraId, width, height);
    }
    void SetState(int32_t cameraId, TileState state);
    void SetAllStates(TileState state);
    // Writes the shown picture scaled to width x height as a BMP file.
    SaveResult SavePicture(const std::string& path, int width, int height);
    // The part of the window where tiles go.
    wxSize TileArea() const;
    // Called after the window or its parent changed size, at most once per
    // kTileAreaSettleMs while the user drags an edge.
    void SetTileAreaResized(std::function<void()> resized) {
        m_tileAreaResized = std::move(resized);
    }
    // The picture as last rendered (what the window shows).
    const Image& Picture() const { return m_canvas.Picture(); }
    int RenderCount() const { return m_renders; }
    int PicturesDrawn() const { return m_canvas.PicturesDrawn(); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void UpdateCanvasSize();
    void OnRenderTimer(wxTimerEvent& event);
    void OnStaleTimer(wxTimerEvent& event);
    void OnResizeTimer(wxTimerEvent& event);
    void PassMouseToParent(wxMouseEvent& event);
    void ScheduleRender();
    void RenderNow();

    const timing::Clock& m_clock;  // frames' times and the display interval
    VideoCanvas m_canvas;
    wxTimer m_renderTimer;
    wxTimer m_staleTimer;
    wxTimer m_resizeTimer;
    std::function<void()> m_tileAreaResized;
    // When the renders so far, one per display interval, would have been
    // spent: a render is due at once while this is at most a burst ahead.
    int64_t m_rendersSpentUntilMs = 0;
    bool m_renderPosted = false;  // a render waits for the events being handled
    int m_frameIntervalMs;
    int m_renders = 0;
};

}  // namespace qsapi
