/*
 * Runs the server on one asio io_context. It accepts TCP clients as Sessions, counting those
 * waiting to log in and those logged in, and sheds waiting ones over the limits. Frame timers on
 * the wall-clock grid drive the synthetic cameras. Real cameras' source threads post their events
 * to the I/O thread, which records the main stream and fans packets out to watching sessions. Stop
 * sets m_stopped, which every handler checks so that late completions do nothing.
 */
#include "server/server.h"

#include <utility>

#include "proto/codec.h"
#include "server/frame_grid.h"
#include "server/log.h"
#include "server/session.h"

namespace qs::server {
namespace {

constexpr int kSocketSendBuffer = 256 * 1024;
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

asio::ip::tcp::endpoint ListenEndpoint(const ServerConfig& config) {
    // make_address throws on a host that is not a literal address, and constructing the acceptor
    // binds and listens, so a bad address fails construction.
    return {asio::ip::make_address(config.host), config.port};
}

}  // namespace

Server::Server(asio::io_context& io, ServerConfig config, UserStore users,
               const timing::Clock& clock)
    : m_io(io),
      m_clock(clock),
      m_config(std::move(config)),
      m_users(std::move(users)),
      m_acceptor(io, ListenEndpoint(m_config)),
      m_port(m_acceptor.local_endpoint().port()),
      m_accept_retry(io),
      m_throttle(m_config.login_throttle) {
    const int64_t now = m_clock.SteadyMs();
    for (const CameraConfig& c : m_config.cameras) {
        m_cameras.push_back(std::make_unique<Camera>(c, now));
        // Every camera gets a timer, real ones included, so camera and timer indices stay aligned.
        m_frame_timers.push_back(std::make_unique<asio::steady_timer>(io));
    }
    if (!m_config.recording.folder.empty()) {
        RecorderOptions options;
        options.folder = m_config.recording.folder;
        options.max_age = std::chrono::hours(m_config.recording.max_age_hours);
        options.max_bytes = m_config.recording.max_bytes;
        // Without a recording folder there is no recorder, and OnSourcePacket records nothing.
        m_recorder = std::make_unique<Recorder>(options, m_clock);
    }
}

// The sources and search workers go first: none of their threads may post
// to a server being destroyed, nor draw a camera that is gone.
Server::~Server() {
    for (auto& source : m_sources) source->Stop();
    m_search_workers.Stop();
}

void Server::Start() {
    Log(LogLevel::kInfo, "listening on " + m_config.host + ":" + std::to_string(m_port) + " with " +
                             std::to_string(m_cameras.size()) + " cameras");
    // Accepting starts before the cameras, on the same I/O thread, so nothing runs until the
    // context does.
    Accept();
    for (size_t i = 0; i < m_cameras.size(); ++i) {
        if (m_cameras[i]->IsSynthetic())
            ScheduleFrame(i);
        else
            StartSources(i);
    }
}

void Server::StartSources(size_t camera) {
    const CameraConfig& config = m_cameras[camera]->Config();
    const std::pair<proto::Stream, std::string> streams[] = {
        {proto::Stream::kMain, config.source}, {proto::Stream::kSub, config.sub_source}};
    for (const auto& [stream, url] : streams) {
        // An empty URL means no source for that stream. Each source started goes into m_sources,
        // which Stop and the destructor stop.
        if (url.empty()) continue;
        // Posted, so that every event is handled on the I/O thread in the source's order.
        AvSourceCallbacks callbacks;
        // These callbacks run on the source's thread; the posted lambdas capture format, packet
        // and lost by value so they outlive the call.
        callbacks.format = [this, camera, stream = stream](const StreamFormat& format) {
            asio::post(m_io,
                       [this, camera, stream, format] { OnSourceFormat(camera, stream, format); });
        };
        callbacks.packet = [this, camera, stream = stream](const MediaPacket& packet) {
            asio::post(m_io,
                       [this, camera, stream, packet] { OnSourcePacket(camera, stream, packet); });
        };
        callbacks.loss = [this, camera, stream = stream](bool lost) {
            asio::post(m_io, [this, camera, stream, lost] { OnSourceLoss(camera, stream, lost); });
        };
        m_sources.push_back(
            std::make_unique<AvSource>(url, std::move(callbacks), AvSourceOptions{}, m_clock));
        m_sources.back()->Start();
    }
}

void Server::OnSourceFormat(size_t camera, proto::Stream stream, StreamFormat format) {
    if (m_stopped) return;
    m_cameras[camera]->SetFormat(stream, std::move(format));
}

void Server::OnSourcePacket(size_t index, proto::Stream stream, const MediaPacket& packet) {
    if (m_stopped) return;
    Camera& camera = *m_cameras[index];
    // The main stream is the camera's recording; the sub stream only serves small tiles.
    if (m_recorder && stream == proto::Stream::kMain)
        m_recorder->Record(camera.Id(), camera.Format(stream), packet);
    if (camera.VideoLost()) return;  // lost by a test's SetVideoLoss
    std::vector<std::shared_ptr<Session>> watchers;
    for (const auto& session : SessionsSnapshot()) {
        if (session->WatchesLive(camera.Id(), stream)) watchers.push_back(session);
    }
    // Without watchers, the packet is not made into a live frame at all.
    if (watchers.empty()) return;
    const LiveFrame frame = camera.MakeLiveFrame(stream, packet);
    for (const auto& session : watchers) session->SendLiveFrame(frame);
}

void Server::OnSourceLoss(size_t camera, proto::Stream stream, bool lost) {
    // The camera's video is its main stream's; a sub stream that fails
    // leaves its tiles without frames.
    if (m_stopped || stream != proto::Stream::kMain) return;
    SetVideoLoss(*m_cameras[camera], lost);
}

void Server::Stop() {
    // Stop may be called more than once; later calls return here.
    if (m_stopped) return;
    m_stopped = true;
    asio::error_code ignored;
    m_acceptor.close(ignored);
    m_accept_retry.cancel();
    for (auto& timer : m_frame_timers) timer->cancel();
    for (auto& source : m_sources) source->Stop();
    // Works on a snapshot, so the loop is unaffected if closing a session removes it from
    // m_sessions.
    for (const auto& session : SessionsSnapshot()) session->Close("server stopping");
}

void Server::Accept() {
    m_acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        // Closing the acceptor in Stop completes the pending accept with an error; this return
        // keeps that from starting a retry.
        if (m_stopped) return;
        if (!ec) {
            OnAccepted(std::move(socket));
            // Each success re-arms the accept; each failure waits kAcceptRetry (100 ms) before
            // accepting again.
            Accept();
            return;
        }
        // Out of descriptors or memory: retrying at once would only spin.
        Log(LogLevel::kError, "accept failed: " + ec.message());
        m_accept_retry.expires_after(kAcceptRetry);
        m_accept_retry.async_wait([this](const asio::error_code& wait_ec) {
            if (!wait_ec && !m_stopped) Accept();
        });
    });
}

void Server::OnAccepted(asio::ip::tcp::socket socket) {
    // A fixed kernel buffer keeps what a slow reader holds up bounded, and lets
    // the session's own queue decide what to drop.
    asio::error_code ignored;
    socket.set_option(asio::socket_base::send_buffer_size(kSocketSendBuffer), ignored);
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto session = std::make_shared<Session>(std::move(socket), *this, m_next_session_id++);
    // The limit counts logged-in sessions only. A refused session never enters m_sessions or
    // m_waiting.
    if (m_logged_in >= m_config.max_clients) {
        session->RefuseBusy("too many clients");  // kept alive by its own pending write
        return;
    }
    // Room is made before the newcomer is added to m_waiting, so it cannot shed itself.
    MakeRoomFor(session->Address());
    m_sessions[session.get()] = session;
    m_waiting[session->Id()] = session.get();
    session->Start();
}

void Server::MakeRoomFor(const std::string& address) {
    Session* shed = nullptr;
    // The per-address limit is checked first. With a limit of 4 and 4 already waiting from that
    // address, one of those 4 is shed, whatever the overall count.
    if (WaitingFrom(address) >= m_config.max_unauthenticated_per_address) {
        shed = FirstToShed(&address);
    } else if (m_waiting.size() >= m_config.max_unauthenticated) {
        shed = FirstToShed(nullptr);
    }
    if (shed) shed->RefuseBusy("too many connections waiting to log in");
}

Session* Server::FirstToShed(const std::string* address) const {
    // A client that is logging in has got further than one that sends nothing
    // or dribbles bytes, so a real login is not shed in its place.
    Session* first = nullptr;
    for (const auto& [id, session] : m_waiting) {
        if (address && session->Address() != *address) continue;
        // The strict comparison keeps the first session met on equal progress. With no candidate,
        // the result is null and nobody is shed.
        if (!first || session->LoginProgress() < first->LoginProgress()) first = session;
    }
    return first;
}

size_t Server::WaitingFrom(const std::string& address) const {
    size_t n = 0;
    for (const auto& [id, session] : m_waiting) n += session->Address() == address;
    return n;
}

bool Server::TakeLoggedInPlace(const Session* session) {
    // A place is granted only below max_clients, and taking it removes the session from the
    // waiting count.
    if (m_logged_in >= m_config.max_clients) return false;
    m_waiting.erase(session->Id());
    ++m_logged_in;
    return true;
}

void Server::StopWaiting(const Session* session) {
    m_waiting.erase(session->Id());
}

void Server::SessionEnded(const Session* session) {
    const auto it = m_sessions.find(session);
    // Sessions never added to m_sessions, such as those refused as busy, are ignored here.
    if (it == m_sessions.end()) return;
    if (session->LoggedIn()) --m_logged_in;
    StopWaiting(session);
    const int64_t now = m_clock.SteadyMs();
    // Any axis this session left moving, on any camera, stops.
    for (auto& camera : m_cameras) camera->Ptz().ReleaseOwner(session->Id(), now);
    m_sessions.erase(it);
}

std::vector<std::shared_ptr<Session>> Server::SessionsSnapshot() const {
    std::vector<std::shared_ptr<Session>> out;
    for (const auto& entry : m_sessions) out.push_back(entry.second);
    return out;
}

Camera* Server::FindCamera(int32_t id) {
    for (auto& camera : m_cameras) {
        if (camera->Id() == id) return camera.get();
    }
    return nullptr;
}

std::vector<proto::CameraInfo> Server::Directory() const {
    std::vector<proto::CameraInfo> out;
    for (const auto& camera : m_cameras) out.push_back(camera->Info());
    return out;
}

void Server::SetVideoLoss(Camera& camera, bool lost) {
    // Watchers are told only on a change, once per transition.
    if (camera.VideoLost() == lost) return;
    camera.SetVideoLost(lost);
    for (const auto& session : SessionsSnapshot()) {
        if (session->WatchesLive(camera.Id())) session->SendVideoLoss(camera.Id(), lost);
    }
}

void Server::ScheduleFrame(size_t camera) {
    const int fps = m_cameras[camera]->Config().fps;
    // Stamped on the clock's wall grid; the real wait is what is left until then.
    const int64_t now_ms = m_clock.WallMs();
    const int64_t time_ms = FrameTimeMs(NextFrameIndex(now_ms, fps), fps);
    auto& timer = *m_frame_timers[camera];
    timer.expires_after(std::chrono::milliseconds(time_ms - now_ms));
    timer.async_wait([this, camera, time_ms](const asio::error_code& ec) {
        if (ec || m_stopped) return;
        PublishFrame(camera, time_ms);
        // Rescheduling follows publishing; a cancelled timer or a stopped server ends the chain.
        ScheduleFrame(camera);
    });
}

void Server::PublishFrame(size_t index, int64_t time_ms) {
    Camera& camera = *m_cameras[index];
    // A lost camera publishes nothing, but its timer keeps running so frames resume when the loss
    // clears.
    if (camera.VideoLost()) return;
    std::vector<std::shared_ptr<Session>> watchers;
    for (const auto& session : SessionsSnapshot()) {
        if (session->WatchesLive(camera.Id())) watchers.push_back(session);
    }
    if (watchers.empty()) return;
    // Encoded once, shared by every watcher's queue.
    LiveFrame frame;
    frame.camera_id = camera.Id();
    frame.message = std::make_shared<const proto::Bytes>(
        camera.EncodeLiveFrame(time_ms, m_clock.SteadyMs(), m_encoder));
    for (const auto& session : watchers) session->SendLiveFrame(frame);
}

}  // namespace qs::server
