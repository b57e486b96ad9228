// The Session's work on the I/O thread: requests and their answers, the
// login exchange, unsolicited messages and reconnection.
#include <asio/post.hpp>

#include "proto/scram.h"
#include "qsapi/core/connection.h"
#include "qsapi/core/io_thread.h"
#include "qsapi/core/session.h"

namespace qsapi {
namespace {

// Gives the reply's alternative of type T, or null when there is no message (a call that failed or
// timed out) or the message holds another type. Callers test a reply with one check.
template <typename T>
const T* As(const std::optional<proto::Message>& m) {
    return m ? std::get_if<T>(&*m) : nullptr;
}

}  // namespace

// Sends a request under a fresh id and keeps its reply in m_pending until an answer, its timeout
// or a closed connection takes it out. With no connection, the reply gets no message at once and
// nothing is sent.
void Session::Call(proto::Message message, Reply reply) {
    if (!m_connection) return reply(std::nullopt);
    // A Hello always goes with id 0 and every other request with the next id. OpenAsync sets
    // m_lastId back to 0, so after a Hello the first ListCameras gets 1 and the next request 2.
    const uint32_t id = std::holds_alternative<proto::Hello>(message) ? 0 : ++m_lastId;
    proto::SetRequestId(message, id);
    m_connection->Send(message);
    // Each request has its own timer, owned by its Pending entry and cancelled when an answer
    // takes the entry.
    auto timeout = std::make_unique<asio::steady_timer>(IoThread::Get().Context());
    timeout->expires_after(m_timeouts.request);
    timeout->async_wait(
        [weak = weak_from_this(), generation = m_generation, id](std::error_code ec) {
            auto self = weak.lock();
            if (!ec && self && self->m_generation == generation) self->OnTimeout(id);
        });
    m_pending[id] = Pending{std::move(message), std::move(reply), std::move(timeout)};
}

// Run by a request's timer: the request fails with no message.
void Session::OnTimeout(uint32_t id) {
    // The slot goes: an answer that comes later is dropped, not given to a
    // later request.
    const auto it = m_pending.find(id);
    if (it == m_pending.end()) return;
    // The reply is moved out and the entry erased before the reply runs, so a reply that starts a
    // new call sees a map without this entry.
    Reply reply = std::move(it->second.reply);
    m_pending.erase(it);
    reply(std::nullopt);
}

// Opens a new connection and greets the server. done(true) comes only when the connect succeeds
// and the Hello is answered with a Welcome; a failed connect gives false without sending any
// request.
void Session::OpenAsync(Done done) {
    // A new generation makes the callbacks of any older connection, and the timers of its
    // requests, ignore whatever they bring from now on.
    const uint64_t generation = ++m_generation;
    std::weak_ptr<Session> weak = weak_from_this();
    m_lastId = 0;
    m_video.Reset();
    m_connection = std::make_shared<Connection>(
        m_streams(IoThread::Get().Context()),
        [weak, generation](proto::Message&& m) {
            if (auto self = weak.lock()) self->OnMessage(generation, std::move(m));
        },
        [weak, generation] {
            if (auto self = weak.lock()) self->OnClosed(generation);
        });
    m_connection->Connect(m_host, m_port, m_timeouts.connect, [this, done](bool connected) {
        if (!connected) return done(false);
        Call(proto::Hello{}, [done](std::optional<proto::Message> reply) {
            done(As<proto::Welcome>(reply) != nullptr);
        });
    });
}

// On a CameraList answer, the whole directory is replaced under m_directoryMutex and done(true)
// follows. Any other answer, or none, keeps the old directory and gives false.
void Session::ListCamerasAsync(Done done) {
    Call(proto::ListCameras{}, [this, done](std::optional<proto::Message> reply) {
        const auto* list = As<proto::CameraList>(reply);
        if (!list) return done(false);
        std::lock_guard<std::mutex> lock(m_directoryMutex);
        m_directory = list->cameras;
        done(true);
    });
}

// A SCRAM login in two round trips: AuthStart carries the client-first message, the AuthChallenge
// is answered by AuthFinish with the client-final message, and AuthOk's server-final message is
// verified. After that the keys are kept and the camera list is fetched, and the outcome of that
// fetch is done's result.
void Session::LoginAsync(std::shared_ptr<proto::ScramClient> scram, Done done) {
    auto listCameras = [this, done] { ListCamerasAsync(done); };
    auto finish = [this, scram, done, listCameras](std::optional<proto::Message> reply) {
        const auto* challenge = As<proto::AuthChallenge>(reply);
        if (!challenge) return done(false);
        const proto::ScramStep step = scram->ClientFinal(challenge->server_first);
        // A challenge the client cannot answer ends the login with false, before anything more is
        // sent.
        if (!step.Ok()) return done(false);
        Call(proto::AuthFinish{step.message},
             [this, scram, done, listCameras](std::optional<proto::Message> reply) {
                 const auto* ok = As<proto::AuthOk>(reply);
                 // A server that cannot prove it knows the password is refused.
                 if (!ok || !scram->VerifyServerFinal(ok->server_final)) return done(false);
                 // Kept for Reconnect, which logs in again from m_user and these keys.
                 m_keys = scram->Keys();
                 listCameras();
             });
    };
    Call(proto::AuthStart{scram->ClientFirst()}, finish);
}

// Only messages of the current connection are handled. Frames, video loss, stream configs and
// search ends arrive unasked and are handled here; anything else must answer a request.
void Session::OnMessage(uint64_t generation, proto::Message&& message) {
    if (generation != m_generation) return;
    if (auto* frame = std::get_if<proto::Frame>(&message)) return OnFrame(std::move(*frame));
    if (auto* loss = std::get_if<proto::VideoLoss>(&message)) {
        const int32_t id = loss->camera_id;
        const bool lost = loss->lost;
        return Report([id, lost](SessionEvents& e) { e.VideoLoss(id, lost); });
    }
    if (auto* config = std::get_if<proto::StreamConfig>(&message)) {
        // A config that m_video refuses ends the connection.
        if (!m_video.TakeStreamConfig(*config)) return EndConnection();
        // A search config is reported with the current search's serial, a live one with 0.
        const uint32_t search = config->kind == proto::FrameKind::kSearch ? m_searchSerial : 0;
        if (m_events) m_events->StreamConfig(std::move(*config), search);
        return;
    }
    if (std::holds_alternative<proto::SearchDone>(message)) {
        if (!m_video.TakeSearchDone()) EndConnection();
        return;
    }
    OnAnswer(std::move(message));
}

// Matches an answer to its request by id, then hands it to the request's reply.
void Session::OnAnswer(proto::Message&& answer) {
    const std::optional<uint32_t> id = proto::RequestId(answer);
    // A request sent but not answered yet has an id up to m_lastId.
    if (!id || *id > m_lastId) return EndConnection();
    const auto it = m_pending.find(*id);
    if (it == m_pending.end()) return;  // late: its request timed out
    Pending pending = std::move(it->second);
    m_pending.erase(it);
    // The cancel makes the timer's handler run with an error code, so OnTimeout is not called for
    // this id.
    pending.timeout->cancel();
    const proto::MsgType request = proto::TypeOf(pending.request);
    // An answer of the wrong type for its request, or one that m_video rejects, ends the
    // connection and fails that request.
    if (!proto::IsAnswerTo(answer, request) || !m_video.Answered(pending.request, answer)) {
        EndConnection();
        return pending.reply(std::nullopt);
    }
    pending.reply(std::move(answer));
    // Each accepted answer may lift a block on credit, so credit is tried again here.
    GrantCredit();
}

void Session::OnFrame(proto::Frame&& frame) {
    // A frame that m_video rejects ends the connection. Otherwise, live frames go straight to the
    // events, while search frames first grant credit and carry the search's serial.
    if (!m_video.TakeFrame(frame)) return EndConnection();
    if (frame.kind == proto::FrameKind::kLive) {
        if (m_events) m_events->LiveFrame(std::move(frame));
        return;
    }
    GrantCredit();
    if (m_events) m_events->SearchFrame(std::move(frame), m_searchSerial);
}

// True while a StartLive, StartSearch or StopVideo request waits for its answer.
bool Session::VideoChangePending() const {
    for (const auto& [id, pending] : m_pending) {
        const proto::MsgType type = proto::TypeOf(pending.request);
        if (type == proto::MsgType::kStartLive || type == proto::MsgType::kStartSearch ||
            type == proto::MsgType::kStopVideo)
            return true;
    }
    return false;
}

void Session::GrantCredit() {
    // Credit sent after a request that changes the video would count for
    // the new video, which starts without any.
    if (!m_connection || VideoChangePending()) return;
    // CreditToGrant giving 0 sends nothing.
    if (const uint32_t frames = m_video.CreditToGrant())
        m_connection->Send(proto::SearchCredit{frames});
}

// Runs OnClosed for the current generation at once, so pending requests fail and the state moves
// on without waiting for the connection's own close callback.
void Session::EndConnection() {
    if (m_connection) m_connection->Close();
    OnClosed(m_generation);
}

void Session::Report(const std::function<void(SessionEvents&)>& event) {
    if (m_events) event(*m_events);
}

// Only the current connection's close counts. It drops the connection and fails every pending
// request. A logged-in session then reports its live cameras lost and starts reconnecting; an open
// one becomes idle; any other state is kept.
void Session::OnClosed(uint64_t generation) {
    if (generation != m_generation) return;
    m_connection.reset();
    FailPending();
    if (m_state == State::kLoggedIn) {
        m_state = State::kReconnecting;
        const std::vector<int32_t> live = m_live;
        Report([live](SessionEvents& e) { e.ConnectionLost(live); });
        ScheduleReconnect();
    } else if (m_state == State::kOpen) {
        m_state = State::kIdle;
    }
}

// Unlike EndConnection, the state is left as it is. The generation is bumped, so the closed
// connection's late callbacks and its requests' timers are ignored. Used when a reconnect attempt
// fails or runs out of time.
void Session::DropConnection() {
    if (m_connection) m_connection->Close();
    m_connection.reset();
    ++m_generation;
    FailPending();
}

void Session::FailPending() {
    // Replies may start new calls; take the list first.
    std::map<uint32_t, Pending> pending;
    // Calls made by replies go into the emptied m_pending, not into the map being walked.
    pending.swap(m_pending);
    for (auto& [id, p] : pending) {
        p.timeout->cancel();
        p.reply(std::nullopt);
    }
}

void Session::ScheduleReconnect() {
    // Waits the back-off delay, then tries again only if the session is still reconnecting by
    // then.
    m_retryTimer.expires_after(m_backoff.Next());
    m_retryTimer.async_wait([weak = weak_from_this()](std::error_code ec) {
        auto self = weak.lock();
        if (!ec && self && self->m_state == State::kReconnecting) self->Reconnect();
    });
}

// One attempt runs: connect, Hello, login, camera list, then the live video is asked for again.
void Session::Reconnect() {
    // One attempt may take as long as a connect and a few requests; then it is given up.
    m_attemptTimer.expires_after(m_timeouts.connect + m_timeouts.request);
    m_attemptTimer.async_wait([weak = weak_from_this()](std::error_code ec) {
        if (auto self = weak.lock(); !ec && self) self->DropConnection();
    });
    auto failed = [this] {
        m_attemptTimer.cancel();
        DropConnection();
        if (m_state == State::kReconnecting) ScheduleReconnect();
    };
    OpenAsync([this, failed](bool opened) {
        // The state is checked again because it may have left kReconnecting while the attempt ran.
        if (!opened || m_state != State::kReconnecting) return failed();
        // Kept keys that no longer fit the server's salt fail like any other attempt.
        auto scram = std::make_shared<proto::ScramClient>(m_user, m_keys);
        LoginAsync(scram, [this, failed](bool loggedIn) {
            if (!loggedIn || m_state != State::kReconnecting) return failed();
            m_attemptTimer.cancel();
            m_state = State::kLoggedIn;
            // The next loss starts again from the shortest delay.
            m_backoff.Reset();
            Resubscribe();
        });
    });
}

// Asks again for live video of the cameras in m_live with m_liveStreams, then reports them
// restored whatever the answer. With no live cameras, the report comes at once.
void Session::Resubscribe() {
    const std::vector<int32_t> live = m_live;
    auto restored = [this, live](std::optional<proto::Message>) {
        Report([live](SessionEvents& e) { e.ConnectionRestored(live); });
    };
    if (live.empty())
        restored(std::nullopt);
    else
        Call(proto::StartLive{live, 0, m_liveStreams}, restored);
}

}  // namespace qsapi
