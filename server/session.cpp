/*
 * Reads the socket in chunks into an inbox, decodes each complete message and hands it to the
 * login or request handlers. Answers and frames go into an outbox that is written one message at a
 * time. Counters kept per kind bound that queue: past kMaxQueuedBytes the client is closed, while
 * live frames are dropped per camera or against a shared byte budget, keeping track of which
 * cameras need a keyframe again. A refusal sends an error, then closes once it is written or a
 * timer runs out. Every pending handler holds a shared_ptr to the session, so it outlives the
 * server's reference.
 */
#include "server/session.h"

#include <algorithm>
#include <utility>

#include "server/log.h"
#include "server/server.h"

namespace qs::server {
namespace {

// How long a refused client gets to read its error before the socket closes.
constexpr auto kFlushTimeout = std::chrono::seconds(2);

// Empty when the peer cannot be read, for example once it has already disconnected; the
// constructor then logs "?".
std::optional<asio::ip::tcp::endpoint> PeerEndpoint(const asio::ip::tcp::socket& socket) {
    asio::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return std::nullopt;
    return peer;
}

}  // namespace

Session::Session(asio::ip::tcp::socket socket, Server& server, uint64_t id)
    : m_socket(std::move(socket)),
      m_server(server),
      m_id(id),
      m_login_timer(server.Io()),
      m_verdict_timer(server.Io()),
      m_close_timer(server.Io()) {
    const auto peer = PeerEndpoint(m_socket);
    m_address = peer ? peer->address().to_string() : "?";
    m_peer = peer ? m_address + ":" + std::to_string(peer->port()) : "?";
}

// The first deadline is the earlier of the two timeouts from connecting: first_message_timeout
// 5000 and login_timeout 30000 arm it at m_connected_ms + 5000.
void Session::Start() {
    Log(LogLevel::kInfo, "client " + std::to_string(m_id) + " connected from " + m_peer);
    m_connected_ms = m_server.Clock().SteadyMs();
    const ServerConfig& config = m_server.Config();
    ArmLoginDeadline(m_connected_ms +
                     std::min(config.first_message_timeout, config.login_timeout).count());
    ReadMore();
}

void Session::RefuseBusy(const std::string& why) {
    Refuse(proto::ErrorCode::kServerBusy, proto::MsgType::kError, why);
}

// The captured shared_ptr keeps the session alive until the read completes, even after Close and
// SessionEnded.
void Session::ReadMore() {
    m_socket.async_read_some(
        asio::buffer(m_read_chunk),
        [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->OnRead(ec, n); });
}

// Bytes arriving while closing are discarded; end of stream is logged as the client's own close.
void Session::OnRead(const asio::error_code& ec, size_t size) {
    if (m_state == State::kClosed || m_state == State::kClosing) return;
    if (ec) {
        Close(ec == asio::error::eof ? "client closed the connection" : ec.message());
        return;
    }
    m_inbox.insert(m_inbox.end(), m_read_chunk.begin(), m_read_chunk.begin() + size);
    ProcessInbox();
}

// False while a login verdict is held, so no read is pending then and unread bytes wait in the
// inbox.
bool Session::Reading() const {
    return m_state != State::kAwaitVerdict && m_state != State::kClosing &&
           m_state != State::kClosed;
}

// Decodes from the offset `used`, so several messages in one chunk are handled in one pass and the
// consumed prefix is erased once. A partial message stays for the next read. A bad message refuses
// the client, and nothing more is read.
void Session::ProcessInbox() {
    size_t used = 0;
    while (Reading()) {
        proto::DecodeResult r =
            proto::Decode(m_inbox.data() + used, m_inbox.size() - used, kMaxClientMessage);
        if (r.status == proto::DecodeStatus::kNeedMore) break;
        if (r.status == proto::DecodeStatus::kError) {
            Refuse(proto::ErrorCode::kMalformed, proto::MsgType::kError,
                   r.error == proto::DecodeError::kOversized ? "message too large"
                                                             : "malformed message");
            return;
        }
        used += r.consumed;
        Dispatch(r.message);
    }
    m_inbox.erase(m_inbox.begin(), m_inbox.begin() + static_cast<std::ptrdiff_t>(used));
    if (Reading()) ReadMore();
}

// Messages without a request id answer with 0. Resetting afterwards makes frames and video-loss
// notices sent outside a request carry 0.
void Session::Dispatch(proto::Message& message) {
    // Requests are answered before the next is read, so every answer sent
    // meanwhile is this request's.
    m_request_id = proto::RequestId(message).value_or(0);
    if (m_state == State::kReady) {
        OnRequest(message);
    } else {
        OnLoginMessage(message);
    }
    m_request_id = 0;
}

// Encoded once into shared bytes and queued as control, so a slow reader never loses it to
// live-frame drops.
void Session::Send(proto::Message message) {
    proto::SetRequestId(message, m_request_id);
    Queue({std::make_shared<const proto::Bytes>(proto::Encode(message)), Kind::kControl});
}

// Counts are raised before the size check, so Unqueue can later take them off. The close is posted
// rather than run here, so the caller finishes with this session before it becomes closed; nothing
// further is written meanwhile.
void Session::Queue(Outgoing out) {
    if (m_state == State::kClosed) return;
    m_queued_bytes += out.bytes->size();
    if (out.kind == Kind::kLive) {
        ++m_queued_live_of[out.camera_id];
        m_queued_live_bytes += out.bytes->size();
    }
    if (out.kind == Kind::kSearch) ++m_queued_search;
    m_outbox.push_back(std::move(out));
    if (m_queued_bytes > kMaxQueuedBytes) {
        // The client reads nothing; its error could not get through either.
        asio::post(m_server.Io(),
                   [self = shared_from_this()] { self->Close("client reads too slowly"); });
        return;
    }
    WriteNext();
}

// A camera's entry is erased at zero, so a missing entry in m_queued_live_of means nothing of it
// is queued.
void Session::Unqueue(const Outgoing& out) {
    m_queued_bytes -= out.bytes->size();
    if (out.kind == Kind::kLive) {
        if (--m_queued_live_of[out.camera_id] == 0) m_queued_live_of.erase(out.camera_id);
        m_queued_live_bytes -= out.bytes->size();
    }
    if (out.kind == Kind::kSearch) --m_queued_search;
}

// Only one write runs at a time. The front stays in the outbox until it is written, which is why
// the drop functions skip index 0 while m_writing is set.
void Session::WriteNext() {
    if (m_writing || m_outbox.empty() || m_state == State::kClosed) return;
    m_writing = true;
    asio::async_write(
        m_socket, asio::buffer(*m_outbox.front().bytes),
        [self = shared_from_this()](const asio::error_code& ec, size_t) { self->OnWritten(ec); });
}

// In kClosing, an emptied outbox finishes the refusal. PumpSearch runs before WriteNext so that
// room freed by the write is refilled with search frames.
void Session::OnWritten(const asio::error_code& ec) {
    m_writing = false;
    if (m_state == State::kClosed) return;
    if (ec) {
        Close("write failed: " + ec.message());
        return;
    }
    Unqueue(m_outbox.front());
    m_outbox.pop_front();
    if (m_state == State::kClosing && m_outbox.empty()) {
        Close("closed after error");
        return;
    }
    PumpSearch();
    WriteNext();
}

// A session that is logging in or closing watches nothing and gets no frames.
bool Session::WatchesLive(int32_t camera_id) const {
    if (m_state != State::kReady) return false;
    return std::any_of(m_live.begin(), m_live.end(),
                       [&](const LiveCamera& c) { return c.id == camera_id; });
}

bool Session::WatchesLive(int32_t camera_id, proto::Stream stream) const {
    if (m_state != State::kReady) return false;
    return std::any_of(m_live.begin(), m_live.end(), [&](const LiveCamera& c) {
        return c.id == camera_id && c.stream == stream;
    });
}

Session::LiveCamera* Session::FindLive(int32_t camera_id) {
    for (LiveCamera& c : m_live) {
        if (c.id == camera_id) return &c;
    }
    return nullptr;
}

// Frames without a configuration always qualify. A coded delta frame for a camera awaiting a
// keyframe is skipped without being queued or counted as dropped.
void Session::SendLiveFrame(const LiveFrame& frame) {
    LiveCamera* camera = FindLive(frame.camera_id);
    if (!camera) return;
    // A coded frame can be decoded only from a keyframe, after its configuration.
    const auto decodable = [&] {
        return !frame.config || frame.keyframe || !camera->awaiting_keyframe;
    };
    if (!decodable()) return;
    if (!MakeRoomForLiveFrame(frame.camera_id, frame.message->size())) {
        camera->awaiting_keyframe = true;  // this frame is lost, and the next ones need it
        return;
    }
    // A drop can set awaiting_keyframe on this camera, so a delta frame checked before the drop
    // may no longer qualify.
    if (!decodable()) return;  // making room dropped this camera's earlier frames

    if (frame.config) {
        camera->awaiting_keyframe = false;
        // Compared by pointer, so a new configuration object is sent again even when its bytes are
        // unchanged.
        if (camera->config_sent != frame.config) {
            Queue({frame.config, Kind::kControl});
            camera->config_sent = frame.config;
        }
    }
    Queue({frame.message, Kind::kLive, frame.camera_id});
}

// With live_queue_frames 3 and three frames of this camera queued, one of them goes first. Then,
// with 7.5 MiB of live frames queued, a 1 MiB frame drops the oldest frames of any camera until it
// fits under 8 MiB.
bool Session::MakeRoomForLiveFrame(int32_t camera_id, size_t bytes) {
    // A slow reader loses its older frames of the same camera rather than
    // growing the queue, so frames of many cameras that come at once all fit.
    const auto queued = m_queued_live_of.find(camera_id);
    const bool full =
        queued != m_queued_live_of.end() && queued->second >= m_server.Config().live_queue_frames;
    // Each time a frame is lost: the oldest, or this one when no other can go.
    if (full) {
        CountDroppedLiveFrame();
        if (!DropLiveFrame(camera_id)) return false;
    }
    // Many cameras' large frames: the oldest of any camera goes.
    while (m_queued_live_bytes + bytes > kMaxQueuedLiveBytes) {
        CountDroppedLiveFrame();
        if (!DropLiveFrame(std::nullopt)) return false;
    }
    return true;
}

void Session::CountDroppedLiveFrame() {
    ++m_dropped_live;
    m_server.CountDroppedLiveFrame();
}

// The first match from the front is the oldest. For a camera that has been sent a configuration,
// all of its frames not being written go and it waits for a keyframe. Otherwise, including for a
// camera no longer watched, only that one frame goes.
bool Session::DropLiveFrame(std::optional<int32_t> of_camera) {
    // The front is on its way out while a write runs; everything after it can go.
    for (size_t i = m_writing ? 1 : 0; i < m_outbox.size(); ++i) {
        const Outgoing& out = m_outbox[i];
        if (out.kind != Kind::kLive || (of_camera && out.camera_id != *of_camera)) continue;
        const int32_t camera_id = out.camera_id;
        LiveCamera* camera = FindLive(camera_id);
        if (camera && camera->config_sent) {
            // The frames after a lost coded frame cannot be decoded until
            // the next keyframe: they go too.
            DropLiveFramesOf(camera_id);
            camera->awaiting_keyframe = true;
        } else {
            Unqueue(out);
            m_outbox.erase(m_outbox.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return true;
    }
    return false;
}

// stable_partition keeps the order of the messages that remain; the frame being written is left
// out. Counts are taken off before the erase.
void Session::DropLiveFramesOf(int32_t camera_id) {
    const auto first = m_outbox.begin() + (m_writing ? 1 : 0);
    const auto kept = std::stable_partition(first, m_outbox.end(), [&](const Outgoing& o) {
        return o.kind != Kind::kLive || o.camera_id != camera_id;
    });
    for (auto it = kept; it != m_outbox.end(); ++it) Unqueue(*it);
    m_outbox.erase(kept, m_outbox.end());
}

void Session::SendVideoLoss(int32_t camera_id, bool lost) {
    // Coded frames were lost with the video: the next one sent must be a keyframe.
    if (LiveCamera* camera = FindLive(camera_id); camera && lost) camera->awaiting_keyframe = true;
    Send(proto::VideoLoss{camera_id, lost});
}

// The error is queued before the state becomes kClosing, so CloseAfterFlush finds it in the outbox
// and waits for it.
void Session::Refuse(proto::ErrorCode code, proto::MsgType request, const std::string& text) {
    Send(proto::Error{code, request, text});
    CloseAfterFlush(text);
}

// Clearing live and search stops further frames from joining the error. StopWaiting frees this
// session's place in the unauthenticated budget, and the timer bounds the wait on a client that
// does not read.
void Session::CloseAfterFlush(const std::string& reason) {
    if (m_state == State::kClosed || m_state == State::kClosing) return;
    Log(LogLevel::kWarning,
        "client " + std::to_string(m_id) + " from " + m_peer + " refused: " + reason);
    m_state = State::kClosing;
    m_server.StopWaiting(this);
    m_live.clear();
    m_search.reset();
    m_close_timer.expires_after(kFlushTimeout);
    m_close_timer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (!ec) self->Close("did not read its error in time");
    });
    if (m_outbox.empty()) Close(reason);
}

// Cancelling the timers makes their handlers see an error, so the close-timer handler does
// nothing. Socket errors are ignored. SessionEnded comes last; handlers still pending keep the
// object alive and return when they find kClosed.
void Session::Close(const std::string& reason) {
    if (m_state == State::kClosed) return;
    m_state = State::kClosed;
    Log(LogLevel::kInfo,
        "client " + std::to_string(m_id) + " closed: " + reason +
            (m_dropped_live ? " (" + std::to_string(m_dropped_live) + " live frames dropped)"
                            : ""));
    m_login_timer.cancel();
    m_verdict_timer.cancel();
    m_close_timer.cancel();
    asio::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_live.clear();
    m_search.reset();
    m_server.SessionEnded(this);
}

}  // namespace qs::server
