/*
 * Implements the library handle's calls by forwarding camera, PTZ and login requests to the
 * session, and by feeding the session's events into the video window and the viewer's callback.
 * Live mode and search mode exclude each other: StreamLive and Search each stop the play timer,
 * set m_mode and clear the recorded decoder. The event handlers then drop frames meant for the
 * other mode, for cameras no longer asked for, or for an older search serial. Search frames go
 * into the frame store, and DrivePlayback shows the indexes the playback says are due, then rearms
 * a one-shot timer for the next one.
 */
#include "qsapi/client.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "qsapi/core/stream_choice.h"
#include "qsapi/gui_events.h"

namespace qsapi {
namespace {

// Downloaded frames beyond this stay in the temporary file.
constexpr size_t kFrameMemoryBudget = 64 * 1024 * 1024;
// Playback steps no more often than this, however fast it plays.
constexpr int64_t kMinPlayStepMs = 10;

// Returns an empty string when the system's temporary directory cannot be found; the error_code
// overload reports this instead of throwing.
std::string TempDir() {
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(error);
    return error ? std::string() : dir.string();
}

// The ids with repeats left out, in first-seen order. A camera listed twice
// is streamed or searched once and shown in each of its tiles, so a search's
// total and frame indexes count its frames once.
std::vector<int32_t> EachOnce(const std::vector<int32_t>& ids) {
    // For example, {3, 5, 3, 7} gives {3, 5, 7}: each id is looked for among those already kept.
    std::vector<int32_t> once;
    for (int32_t id : ids)
        if (std::find(once.begin(), once.end(), id) == once.end()) once.push_back(id);
    return once;
}

}  // namespace

// Members are built in declaration order, so m_frames exists before m_playback and m_recorded take
// it. The lambda holds the caller's clock by reference, so that clock must outlive the client.
Client::Client(const timing::Clock& clock)
    : m_clock(clock),
      m_frames(kFrameMemoryBudget, TempDir()),
      m_playback(m_frames, [&clock] { return clock.SteadyMs(); }) {
    // Each timer tick runs DrivePlayback, which shows the frames now due and arms the timer again.
    m_playTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { DrivePlayback(); });
}

// The timer is stopped first so DrivePlayback cannot run during teardown. m_window is a weak
// reference, so it is already null if the parent destroyed the window.
Client::~Client() {
    m_playTimer.Stop();
    if (m_session) m_session->Shutdown();
    if (m_window) m_window->Destroy();
}

bool Client::Open(const std::string& host, int port) {
    // The session is made once and reused by later Open calls. It gets a weak pointer to this
    // client, so the client must be owned by a shared_ptr.
    if (!m_session) m_session = Session::Create(std::make_shared<GuiEvents>(weak_from_this()));
    return m_session->Open(host, port);
}

bool Client::Login(const std::string& user, std::string_view password) {
    // False when Open has never made a session.
    return m_session && m_session->Login(user, password);
}

QSAPI_HWND Client::CreateVideoWindow(QSAPI_HWND parent) {
    if (!parent) return nullptr;
    // Any earlier window is replaced. The new one belongs to its wx parent, and m_window only
    // watches it.
    if (m_window) m_window->Destroy();
    m_window =
        new VideoWindow(reinterpret_cast<wxWindow*>(parent), m_clock);  // owned by its parent
    // A resize of the tile area may call for other live streams.
    m_window->SetTileAreaResized([this] { ChooseLiveStreamsAgain(); });
    return reinterpret_cast<QSAPI_HWND>(static_cast<wxWindow*>(m_window.get()));
}

int Client::CameraId(int number) const {
    const auto id = m_session ? m_session->CameraIdOf(number) : std::nullopt;
    // -1 when there is no session or the number is unknown.
    return id ? *id : -1;
}

bool Client::CameraName(int cameraId, char* buffer, int size) const {
    const auto camera = m_session ? m_session->Camera(cameraId) : std::nullopt;
    const std::string name = camera ? camera->name : std::string();
    // Copies at most size - 1 bytes and then a terminator: with size 4 and the name "Gate", the
    // buffer gets "Gat". An unknown camera gives an empty string and false.
    const size_t n = std::min(name.size(), size_t(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return camera.has_value();
}

bool Client::IsPtz(int cameraId) const {
    const auto camera = m_session ? m_session->Camera(cameraId) : std::nullopt;
    return camera && camera->ptz;
}

int Client::PresetCount(int cameraId) const {
    const auto camera = m_session ? m_session->Camera(cameraId) : std::nullopt;
    return camera ? int(camera->presets.size()) : 0;
}

int Client::PresetId(int cameraId, int index) const {
    const auto camera = m_session ? m_session->Camera(cameraId) : std::nullopt;
    // -1 for an unknown camera or an index outside its preset list.
    if (!camera || index < 0 || size_t(index) >= camera->presets.size()) return -1;
    return camera->presets[size_t(index)].id;
}

bool Client::GotoPreset(int cameraId, int presetId) {
    return m_session && m_session->PtzGotoPreset(cameraId, presetId);
}

bool Client::Move(int cameraId, proto::PtzAxis axis, int direction) {
    return m_session && m_session->PtzMove(cameraId, axis, direction);
}

void Client::ShowCameras(const std::vector<int32_t>& ids) {
    if (!m_window) return;
    std::vector<CameraTitle> titles;
    for (int32_t id : ids) {
        const auto camera = m_session ? m_session->Camera(id) : std::nullopt;
        // A camera the session does not know is titled with its decimal id. Repeated ids keep one
        // title per tile.
        titles.push_back({id, camera ? camera->name : std::to_string(id)});
    }
    m_window->SetCameras(titles);
}

std::vector<proto::Stream> Client::StreamsFor(const std::vector<int32_t>& ids,
                                              const std::vector<int32_t>& once) {
    // Resets the earlier choice first, so a call without a window leaves nothing for
    // ChooseLiveStreamsAgain to resize.
    m_liveStreams = {};
    if (!m_window) return {};
    // A real camera's sizes, and whether it has a sub stream, are known only
    // once its streams have started, which may be after the login.
    m_session->RefreshCameras();
    std::vector<StreamSizes> sizes;
    // sizes follow ids, repeats included, one entry per tile. An unknown camera gets default
    // sizes.
    for (int32_t id : ids) {
        const auto camera = m_session->Camera(id);
        sizes.push_back(camera ? StreamSizes{camera->width, camera->height, camera->sub_width,
                                             camera->sub_height}
                               : StreamSizes{});
    }
    const wxSize area = m_window->TileArea();
    return m_liveStreams.Start(ids, once, std::move(sizes), area.x, area.y);
}

void Client::ChooseLiveStreamsAgain() {
    if (m_mode != Mode::kLive || !m_window || !m_session) return;
    const wxSize area = m_window->TileArea();
    // Resized gives nothing when the new area keeps the same streams, and then no new request is
    // sent.
    if (const auto streams = m_liveStreams.Resized(area.x, area.y))
        m_session->StartLive(m_liveStreams.Cameras(), *streams);
}

bool Client::StreamLive(const std::vector<int32_t>& ids) {
    if (!m_session) return false;
    m_playTimer.Stop();
    // The mode and m_liveIds are set before StartLive, so frames arriving at once are accepted.
    // m_liveIds keeps any repeats.
    m_mode = Mode::kLive;
    m_liveIds = ids;
    m_recorded.Clear();
    ShowCameras(ids);
    const std::vector<int32_t> once = EachOnce(ids);
    return m_session->StartLive(once, StreamsFor(ids, once));
}

int Client::Search(const std::vector<int32_t>& ids, int32_t start, int32_t end) {
    if (!m_session) return -1;
    m_playTimer.Stop();
    m_mode = Mode::kSearch;
    // The earlier search's frames are dropped. The serial saved below lets OnSearchFrame ignore
    // frames that arrive late from earlier searches.
    m_frames.Clear();
    m_recorded.Clear();
    ShowCameras(ids);
    const SearchStart search = m_session->StartSearch(EachOnce(ids), start, end);
    // A negative total means the server refused the search.
    if (search.total < 0) return -1;
    m_search = search.serial;
    m_playback.Restart(search.total);
    return search.total;
}

bool Client::SetPlaySpeed(int speed) {
    if (!m_playback.SetSpeed(speed)) return false;
    // Playing again at once shows any frame the new speed makes due and reschedules the timer.
    DrivePlayback();
    return true;
}

bool Client::SetFrame(int index) {
    if (!m_playback.SetFrame(index)) return false;
    // The chosen frame is shown at once rather than at the next timer tick.
    DrivePlayback();
    return true;
}

SaveResult Client::SavePicture(const std::string& path, int width, int height) {
    return m_window ? m_window->SavePicture(path, width, height) : SaveResult::kNoPicture;
}

void Client::DrivePlayback() {
    // Stopping first keeps at most one tick pending.
    m_playTimer.Stop();
    if (m_mode != Mode::kSearch) return;
    for (int index : m_playback.Advance()) ShowSearchFrame(index);
    const int64_t due = m_playback.NextDueMs();
    // A negative due time means nothing is scheduled. The wait is at least 10 ms: with due 1003
    // and now 1000, the timer waits 10 ms, and an overdue frame also waits 10 ms.
    if (due >= 0) m_playTimer.StartOnce(int(std::max(due - m_clock.SteadyMs(), kMinPlayStepMs)));
}

void Client::ShowSearchFrame(int index) {
    const FrameStore::Info& info = m_frames.At(index);
    // Cameras whose video the recorded decoder handles are decoded. Any other frame is read from
    // the store as JPEG bytes, and a failed read skips both the display and the event.
    if (m_recorded.Decodes(info.cameraId)) {
        ShowDecodedSearchFrame(index, info.cameraId);
    } else {
        auto jpeg = std::make_shared<std::vector<uint8_t>>();
        if (!m_frames.Read(index, *jpeg)) return;
        if (m_window) m_window->ShowFrame(info.cameraId, std::move(jpeg), TileState::kRecorded);
    }
    // The time is split for the event: 12345678 ms gives 12345 seconds and 678 milliseconds.
    const int64_t seconds = info.timeMs / 1000;
    Emit(QSAPI_EVENT_PLAYBACK_FRAME, 0,
         QSAPI_PlaybackFrameEvent{info.cameraId, int32_t(seconds),
                                  uint16_t(info.timeMs - seconds * 1000)});
}

void Client::ShowDecodedSearchFrame(int index, int32_t cameraId) {
    if (!m_window) return;
    JpegInfo size = m_recorded.StreamSize(index);
    const JpegInfo drawn = m_window->DrawnSize(cameraId, size.width, size.height);
    // Before the tiles are first laid out, the picture is scaled when drawn.
    if (drawn.width > 0) size = drawn;
    // Nothing is shown when no picture comes back.
    if (auto picture = m_recorded.Picture(index, size.width, size.height))
        m_window->ShowPicture(cameraId, std::move(picture));
}

void Client::OnLiveFrame(proto::Frame&& frame) {
    // The id and seconds are copied first because frame.data is moved below.
    const int32_t id = frame.camera_id, seconds = frame.seconds;
    const bool wanted = std::find(m_liveIds.begin(), m_liveIds.end(), id) != m_liveIds.end();
    if (m_mode != Mode::kLive || !wanted) return;
    // JPEG bytes move into a shared buffer. Other codecs go to the window's decoder together with
    // the keyframe flag.
    if (m_window && frame.codec == proto::Codec::kJpeg)
        m_window->ShowFrame(id,
                            std::make_shared<const std::vector<uint8_t>>(std::move(frame.data)));
    else if (m_window)
        m_window->ShowVideoFrame(id, frame.data, frame.keyframe);
    Emit(QSAPI_EVENT_LIVE_FRAME, 0, QSAPI_LiveFrameEvent{id, seconds});
}

void Client::OnSearchFrame(proto::Frame&& frame, uint32_t search) {
    if (m_mode != Mode::kSearch || search != m_search) return;
    // Computed in 64 bits: 3,000,000 seconds times 1000 would overflow an int32.
    const int64_t timeMs = int64_t(frame.seconds) * 1000 + frame.milliseconds;
    const int index =
        m_frames.Append(frame.camera_id, timeMs, frame.data.data(), frame.data.size());
    // A frame the store rejects is dropped without an event.
    if (index < 0) return;
    // Non-JPEG frames are also registered with the recorded decoder, which needs to know the
    // keyframes.
    if (frame.codec != proto::Codec::kJpeg) m_recorded.Add(index, frame.keyframe);
    Emit(QSAPI_EVENT_SEARCH_FRAME, 0, QSAPI_SearchFrameEvent{frame.camera_id});
    // A playback waiting for this frame can now move on.
    DrivePlayback();
}

void Client::OnStreamConfig(proto::StreamConfig&& config, uint32_t search) {
    // Live configurations reach the window's decoder only for requested cameras in live mode.
    // Search configurations reach the recorded decoder only for the current search.
    if (config.kind == proto::FrameKind::kLive) {
        const bool wanted =
            std::find(m_liveIds.begin(), m_liveIds.end(), config.camera_id) != m_liveIds.end();
        if (m_mode == Mode::kLive && wanted && m_window)
            m_window->SetStream(config.camera_id, config.codec, config.config);
    } else if (m_mode == Mode::kSearch && search == m_search) {
        m_recorded.SetStream(config.camera_id, config.codec, config.width, config.height,
                             std::move(config.config));
    }
}

void Client::OnVideoLoss(int32_t cameraId, bool lost) {
    // Restored video shows as "no frames" until the next frame arrives. The event value is 1 for
    // lost and 0 for restored.
    if (m_window) m_window->SetState(cameraId, lost ? TileState::kLost : TileState::kNoFrames);
    Emit(QSAPI_EVENT_VIDEO_LOSS, lost ? 1 : 0, QSAPI_VideoLossEvent{cameraId});
}

void Client::OnConnectionLost(const std::vector<int32_t>& cameras) {
    // In the events each camera is reported lost with value 1; on restore, each gets value 0.
    if (m_window) m_window->SetAllStates(TileState::kReconnecting);
    for (int32_t id : cameras) Emit(QSAPI_EVENT_VIDEO_LOSS, 1, QSAPI_VideoLossEvent{id});
}

void Client::OnConnectionRestored(const std::vector<int32_t>& cameras) {
    if (m_window) m_window->SetAllStates(TileState::kNoFrames);
    for (int32_t id : cameras) Emit(QSAPI_EVENT_VIDEO_LOSS, 0, QSAPI_VideoLossEvent{id});
}

}  // namespace qsapi
