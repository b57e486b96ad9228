#pragma once
// One library handle: the server session, the video window, the search's
// frames and their playback, and the viewer's callback. Lives on the GUI
// thread; the session's events reach it there (see gui_events.h).
#include <wx/timer.h>
#include <wx/weakref.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clientlib/qsapi.h"
#include "qsapi/core/frame_store.h"
#include "qsapi/core/playback.h"
#include "qsapi/core/recorded_decoder.h"
#include "qsapi/core/session.h"
#include "qsapi/core/stream_choice.h"
#include "qsapi/view/video_window.h"
#include "timing/clock.h"

namespace qsapi {

class Client : public std::enable_shared_from_this<Client> {
public:
    explicit Client(const timing::Clock& clock = timing::SystemClock());
    ~Client();

    void SetCallback(QSAPI_EventCallback callback) { m_callback = callback; }
    bool Open(const std::string& host, int port);
    bool Login(const std::string& user, std::string_view password);
    QSAPI_HWND CreateVideoWindow(QSAPI_HWND parent);

    int CameraId(int number) const;
    bool CameraName(int cameraId, char* buffer, int size) const;
    bool IsPtz(int cameraId) const;
    int PresetCount(int cameraId) const;
    int PresetId(int cameraId, int index) const;
    bool GotoPreset(int cameraId, int presetId);
    bool Move(int cameraId, proto::PtzAxis axis, int direction);

    bool StreamLive(const std::vector<int32_t>& ids);
    int Search(const std::vector<int32_t>& ids, int32_t start, int32_t end);
    bool SetPlaySpeed(int speed);
    int Frame() const { return m_playback.Frame(); }
    bool SetFrame(int index);
    SaveResult SavePicture(const std::string& path, int width, int height);

    // Session events, on the GUI thread.
    void OnLiveFrame(proto::Frame&& frame);
    void OnSearchFrame(proto::Frame&& frame, uint32_t search);
    void OnStreamConfig(proto::StreamConfig&& config, uint32_t search);
    void OnVideoLoss(int32_t cameraId, bool lost);
    void OnConnectionLost(const std::vector<int32_t>& cameras);
    void OnConnectionRestored(const std::vector<int32_t>& cameras);

private:
    enum class Mode { kNone, kLive, kSearch };

    template <typename Record>
    void Emit(int32_t type, int32_t value, const Record& record) {
        if (m_callback) m_callback(type, value, &record, 0);
    }
    void ShowCameras(const std::vector<int32_t>& ids);
    // The stream of each camera of `once` (the ids without repeats) for
    // the tiles `ids` get in the video window.
    std::vector<proto::Stream> StreamsFor(const std::vector<int32_t>& ids,
                                          const std::vector<int32_t>& once);
    // Asks for live video again, in the streams the tiles now need, when
    // the window's new size changed them.
    void ChooseLiveStreamsAgain();
    void DrivePlayback();
    void ShowSearchFrame(int index);
    // A search's H.264 / H.265 frame, decoded at the size its tile shows it.
    void ShowDecodedSearchFrame(int index, int32_t cameraId);

    const timing::Clock& m_clock;  // playback's and the video window's
    QSAPI_EventCallback m_callback = nullptr;
    std::shared_ptr<Session> m_session;
    wxWeakRef<VideoWindow> m_window;
    Mode m_mode = Mode::kNone;
    // The cameras of the last live request: frames of earlier ones, still on
    // their way when it was made, are not counted.
    std::vector<int32_t> m_liveIds;
    // The live streams chosen, from the sizes read when live video started.
    LiveStreams m_liveStreams;
    uint32_t m_search = 0;
    FrameStore m_frames;
    RecordedDecoder m_recorded{m_frames};
    Playback m_playback;
    wxTimer m_playTimer;
};

}  // namespace qsapi
