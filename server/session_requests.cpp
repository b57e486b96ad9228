// The requests of a logged-in session: cameras, live video, search, PTZ.
#include <algorithm>
#include <type_traits>

#include "server/log.h"
#include "server/server.h"
#include "server/session.h"

namespace qs::server {

// Picks the handler for each logged-in request at compile time. Login messages get a plain Error
// sent with Send. Every other type without a branch is a message only a server sends, and it goes
// through Refuse instead.
void Session::OnRequest(proto::Message& message) {
    std::visit(
        [this](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, proto::ListCameras>) {
                // The reply always lists the whole camera directory, since no request field
                // narrows it.
                Send(proto::CameraList{m_server.Directory()});
            } else if constexpr (std::is_same_v<T, proto::StartLive>) {
                OnStartLive(m);
            } else if constexpr (std::is_same_v<T, proto::StopVideo>) {
                // StopVideo ends both live and search video before the acknowledgement goes out.
                StopVideo();
                Send(proto::Ok{T::kType});
            } else if constexpr (std::is_same_v<T, proto::StartSearch>) {
                OnStartSearch(m);
            } else if constexpr (std::is_same_v<T, proto::SearchCredit>) {
                OnSearchCredit(m);
            } else if constexpr (std::is_same_v<T, proto::PtzMove>) {
                OnPtzMove(m);
            } else if constexpr (std::is_same_v<T, proto::PtzGotoPreset>) {
                OnPtzGotoPreset(m);
            } else if constexpr (std::is_same_v<T, proto::SetVideoLoss>) {
                OnSetVideoLoss(m);
            } else if constexpr (std::is_same_v<T, proto::Hello> ||
                                 std::is_same_v<T, proto::AuthStart> ||
                                 std::is_same_v<T, proto::AuthFinish>) {
                Send(proto::Error{proto::ErrorCode::kBadRequest, T::kType, "already logged in"});
            } else {
                Refuse(proto::ErrorCode::kMalformed, T::kType, "a server message from a client");
            }
        },
        message);
}

// Resolves all ids or none. The first unknown id sends kUnknownCamera naming it and yields
// nullopt, so callers only ever see a full list in request order. For example, ids {3, 99} with no
// camera 99 send "no camera 99". Repeated ids give repeated pointers.
std::optional<std::vector<Camera*>> Session::FindCameras(const std::vector<int32_t>& ids,
                                                         proto::MsgType request) {
    std::vector<Camera*> cameras;
    for (int32_t id : ids) {
        Camera* c = m_server.FindCamera(id);
        if (!c) {
            Send(proto::Error{proto::ErrorCode::kUnknownCamera, request,
                              "no camera " + std::to_string(id)});
            return std::nullopt;
        }
        cameras.push_back(c);
    }
    return cameras;
}

Camera* Session::FindPtzCamera(int32_t id, proto::MsgType request) {
    const auto found = FindCameras({id}, request);
    if (!found) return nullptr;
    Camera* camera = found->front();
    // A known camera without PTZ is reported as kNotPtz, distinct from an unknown id.
    if (!camera->Config().ptz) {
        Send(proto::Error{proto::ErrorCode::kNotPtz, request,
                          "camera " + std::to_string(id) + " has no PTZ"});
        return nullptr;
    }
    return camera;
}

void Session::StopVideo() {
    // Clearing both feeds leaves the session with no video at all until a new start request.
    m_live.clear();
    m_search.reset();
}

void Session::OnStartLive(const proto::StartLive& m) {
    const auto cameras = FindCameras(m.camera_ids, m.kType);
    if (!cameras) return;
    // Every requested sub stream is checked before anything changes, so a bad request leaves the
    // current video running.
    for (size_t i = 0; i < m.streams.size(); ++i) {
        if (m.streams[i] == proto::Stream::kSub && !(*cameras)[i]->HasSubStream()) {
            Send(proto::Error{proto::ErrorCode::kBadRequest, m.kType,
                              "camera " + std::to_string(m.camera_ids[i]) + " has no sub stream"});
            return;
        }
    }
    // Old feeds are dropped only once the whole request has been validated.
    StopVideo();
    for (size_t i = 0; i < m.camera_ids.size(); ++i) {
        // An empty streams list means the main stream for every camera.
        const proto::Stream stream = m.streams.empty() ? proto::Stream::kMain : m.streams[i];
        // FindLive skips an id already added, so the first occurrence decides the stream. For
        // example, ids {4, 4} with streams {kSub, kMain} give a single entry for camera 4 on kSub.
        if (!FindLive(m.camera_ids[i])) m_live.push_back({m.camera_ids[i], stream});
    }
    Send(proto::Ok{m.kType});
    // Video-loss notices follow the Ok, so the client already knows the request succeeded when
    // they arrive.
    for (Camera* c : *cameras) {
        if (c->VideoLost()) SendVideoLoss(c->Id(), true);
    }
}

void Session::OnStartSearch(const proto::StartSearch& m) {
    // The span is computed in int64_t, so the subtraction cannot overflow, and it must be strictly
    // below kMaxSearchSeconds. For example, start 100 and end 100 pass with a span of 0, while an
    // end before the start fails.
    if (m.camera_ids.empty() || m.end < m.start || int64_t{m.end} - m.start >= kMaxSearchSeconds) {
        Send(proto::Error{proto::ErrorCode::kBadRequest, m.kType,
                          "a search needs cameras and a period of less than a day"});
        return;
    }
    auto cameras = FindCameras(m.camera_ids, m.kType);
    if (!cameras) return;
    std::unique_ptr<SearchFeed> feed;
    // Building the feed can throw ArchiveError. The detail goes to the log, and the client gets
    // only a generic error.
    try {
        feed = std::make_unique<SearchFeed>(
            *cameras, m.start, m.end, m_server.Config().recording.folder, m_server.ArchiveHolds());
    } catch (const ArchiveError& e) {
        Log(LogLevel::kWarning, "client " + std::to_string(m_id) + " search refused: " + e.what());
        Send(proto::Error{proto::ErrorCode::kBadRequest, m.kType, "the archive cannot be read"});
        return;
    }
    // The current video stops only after the new feed has been built, so a failed search leaves it
    // running.
    StopVideo();
    const uint32_t total = feed->Total();
    // Workers call back from their threads; the session may be gone by then.
    auto on_made = [&io = m_server.Io(), weak = weak_from_this()] {
        asio::post(io, [weak] {
            if (const auto self = weak.lock()) self->PumpSearch();
        });
    };
    // Credits start at 0, so the first PumpSearch asks for nothing; it can still end the search at
    // once if production already reports Finished.
    m_search.emplace(ActiveSearch{
        std::make_shared<SearchProduction>(std::move(feed), m_server.SearchWorkers(), on_made), 0});
    Send(proto::SearchStarted{total});
    PumpSearch();
}

void Session::OnSearchCredit(const proto::SearchCredit& m) {
    if (!m_search) return;  // credits for a finished search are harmless
    // Credits add up to a cap of kMaxSearchCredits. The sum is taken in uint64_t, so a large frame
    // count cannot wrap before the cap applies.
    m_search->credits =
        std::min<uint64_t>(uint64_t{m_search->credits} + m.frames, kMaxSearchCredits);
    PumpSearch();
}

void Session::PumpSearch() {
    if (!m_search) return;
    SearchProduction& production = *m_search->production;
    // Frames already made are moved to the send queue before deciding whether to ask for more.
    for (auto& messages : production.Take()) QueueSearchFrame(std::move(messages));
    // Each Ask spends one credit. Asking stops when credits run out, when production has nothing
    // more to ask, or when frames in production plus queued search frames reach
    // kSearchFramesInFlight.
    while (m_search && m_search->credits > 0 && production.MoreToAsk() &&
           production.InFlight() + m_queued_search < kSearchFramesInFlight) {
        --m_search->credits;
        production.Ask();
    }
    // The finished search is dropped before SearchDone is sent, so later credits hit the early
    // return in OnSearchCredit.
    if (m_search && production.Finished()) {
        m_search.reset();
        Send(proto::SearchDone{});
    }
}

// One frame arrives as several encoded messages, and the vector must not be empty. All but the
// last are queued as control messages, and only the last one is tagged kSearch.
void Session::QueueSearchFrame(std::vector<proto::Bytes> messages) {
    for (size_t i = 0; i + 1 < messages.size(); ++i)
        Queue({std::make_shared<const proto::Bytes>(std::move(messages[i])), Kind::kControl});
    Queue({std::make_shared<const proto::Bytes>(std::move(messages.back())), Kind::kSearch});
}

void Session::OnPtzMove(const proto::PtzMove& m) {
    Camera* camera = FindPtzCamera(m.camera_id, m.kType);
    if (!camera) return;
    // Each move records the session id and the steady-clock time along with the axis and
    // direction.
    camera->Ptz().Move(m.axis, m.direction, m_id, m_server.Clock().SteadyMs());
    Send(proto::Ok{m.kType});
}

void Session::OnPtzGotoPreset(const proto::PtzGotoPreset& m) {
    Camera* camera = FindPtzCamera(m.camera_id, m.kType);
    if (!camera) return;
    // The preset is looked up only after the PTZ check, so a camera without PTZ reports kNotPtz
    // even for an unknown preset id.
    const PresetConfig* preset = camera->FindPreset(m.preset_id);
    if (!preset) {
        Send(proto::Error{proto::ErrorCode::kUnknownPreset, m.kType,
                          "no preset " + std::to_string(m.preset_id)});
        return;
    }
    camera->Ptz().GoTo(preset->view, m_server.Clock().SteadyMs());
    Send(proto::Ok{m.kType});
}

void Session::OnSetVideoLoss(const proto::SetVideoLoss& m) {
    // m_admin is set at login from the user's record, and only such sessions may change video
    // loss.
    if (!m_admin) {
        Send(proto::Error{proto::ErrorCode::kForbidden, m.kType, "admin users only"});
        return;
    }
    const auto cameras = FindCameras({m.camera_id}, m.kType);
    if (!cameras) return;
    Log(LogLevel::kInfo, "client " + std::to_string(m_id) + " sets video " +
                             (m.lost ? "lost" : "restored") + " on camera " +
                             std::to_string(m.camera_id));
    // The Ok goes out before SetVideoLoss, so the acknowledgement reaches the client first.
    Send(proto::Ok{m.kType});
    m_server.SetVideoLoss(*cameras->front(), m.lost);
}

}  // namespace qs::server
