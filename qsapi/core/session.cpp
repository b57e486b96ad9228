/*
 * Implements the calling side of Session. Each public call posts a closure to the I/O thread
 * through Blocking and waits on a future, bounded by the connect plus request timeouts. The
 * closures check m_state before acting: Open is refused after Shutdown, Login needs kOpen, and the
 * requests need kLoggedIn. Camera lookups instead read the directory under its mutex on the
 * calling thread.
 */
#include "qsapi/core/session.h"

#include <asio/post.hpp>
#include <future>

#include "qsapi/core/connection.h"
#include "qsapi/core/io_thread.h"

namespace qsapi {
namespace {

template <typename T>
bool Is(const std::optional<proto::Message>& m) {
    // A missing reply (timeout or closed connection) counts as false, just like a reply of another
    // type.
    return m && std::holds_alternative<T>(*m);
}

}  // namespace

std::shared_ptr<Session> Session::Create(std::shared_ptr<SessionEvents> events,
                                         SessionTimeouts timeouts, StreamFactory streams) {
    return std::make_shared<Session>(std::move(events), timeouts, std::move(streams));
}

Session::Session(std::shared_ptr<SessionEvents> events, SessionTimeouts timeouts,
                 StreamFactory streams)
    : m_events(std::move(events)),
      m_timeouts(timeouts),
      m_streams(std::move(streams)),
      m_backoff(timeouts.firstRetry, timeouts.maxRetry),
      m_retryTimer(IoThread::Get().Context()),
      m_attemptTimer(IoThread::Get().Context()) {}

Session::~Session() = default;

// Runs start on the I/O thread and waits for the first result it gives,
// or gives `failed` after the request timeout (plus the connect timeout,
// which bounds the longest exchange).
template <typename T>
T Session::Blocking(std::function<void(std::function<void(T)>)> start, T failed) {
    // The promise is shared because the I/O thread may fulfil it after Blocking has already
    // returned on timeout; set_value then reaches a future that nobody reads.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    // self keeps the session alive until the posted closure has run.
    asio::post(IoThread::Get().Context(), [self = shared_from_this(), start, promise] {
        // Only the first result is passed on: a second set_value would throw std::future_error.
        auto given = std::make_shared<bool>(false);
        start([promise, given](T result) {
            if (std::exchange(*given, true)) return;
            promise->set_value(result);
        });
    });
    // With the default timeouts the caller waits up to 10 s; after that it gets `failed` while the
    // work goes on.
    if (future.wait_for(m_timeouts.connect + m_timeouts.request) != std::future_status::ready)
        return failed;
    return future.get();
}

bool Session::Open(const std::string& host, int port) {
    return Blocking<bool>(
        [this, host, port](Done done) {
            if (m_state == State::kShutDown) return done(false);
            // Any earlier connection is dropped before the new host and port are stored.
            DropConnection();
            m_host = host;
            m_port = port;
            OpenAsync([this, done](bool ok) {
                // A shutdown may have come while the caller gave up waiting.
                if (m_state == State::kShutDown) ok = false;
                if (!ok) DropConnection();
                // A failed open goes back to kIdle, unless a shutdown has claimed the state.
                if (m_state != State::kShutDown) m_state = ok ? State::kOpen : State::kIdle;
                done(ok);
            });
        },
        false);
}

bool Session::Login(const std::string& user, std::string_view password) {
    // The password is copied only into the client, which wipes it.
    auto scram = std::make_shared<proto::ScramClient>(user, password);
    return Blocking<bool>(
        [this, user, scram](Done done) {
            if (m_state != State::kOpen) return done(false);
            m_user = user;
            LoginAsync(scram, [this, done](bool ok) {
                // Checked again because the state may have changed while the exchange ran.
                ok = ok && m_state == State::kOpen;
                if (ok) m_state = State::kLoggedIn;
                done(ok);
            });
        },
        false);
}

std::optional<proto::CameraInfo> Session::Camera(int32_t id) const {
    std::lock_guard<std::mutex> lock(m_directoryMutex);
    // The entry is returned by copy, so the caller holds no reference into m_directory after the
    // lock is released.
    for (const proto::CameraInfo& c : m_directory)
        if (c.id == id) return c;
    return std::nullopt;
}

std::optional<int32_t> Session::CameraIdOf(int32_t number) const {
    std::lock_guard<std::mutex> lock(m_directoryMutex);
    // When numbers repeat, the first entry wins.
    for (const proto::CameraInfo& c : m_directory)
        if (c.number == number) return c.id;
    return std::nullopt;
}

bool Session::RefreshCameras() {
    return Blocking<bool>(
        [this](Done done) {
            if (m_state != State::kLoggedIn) return done(false);
            ListCamerasAsync(done);
        },
        false);
}

bool Session::Request(const proto::Message& message) {
    return Blocking<bool>(
        [this, message](Done done) {
            if (m_state != State::kLoggedIn) return done(false);
            Call(message,
                 [done](std::optional<proto::Message> reply) { done(Is<proto::Ok>(reply)); });
        },
        false);
}

bool Session::StartLive(const std::vector<int32_t>& ids,
                        const std::vector<proto::Stream>& streams) {
    // m_live and m_liveStreams are I/O-thread state, so they are set from a posted closure.
    asio::post(IoThread::Get().Context(), [self = shared_from_this(), ids, streams] {
        // Kept for a reconnection, whatever the answer.
        self->m_live = ids;
        self->m_liveStreams = streams;
    });
    // An empty list becomes StopVideo.
    if (ids.empty()) return Request(proto::StopVideo{});
    return Request(proto::StartLive{ids, 0, streams});
}

SearchStart Session::StartSearch(const std::vector<int32_t>& ids, int32_t start, int32_t end) {
    return Blocking<SearchStart>(
        [this, ids, start, end](std::function<void(SearchStart)> done) {
            // Any search clears the live subscription, even a refused one, so a reconnection does
            // not subscribe to live video again.
            m_live.clear();
            m_liveStreams.clear();
            if (m_state != State::kLoggedIn) return done({});
            Call(proto::StartSearch{start, end, ids},
                 [this, done](std::optional<proto::Message> reply) {
                     if (!Is<proto::SearchStarted>(reply)) return done({});
                     // Frames from here on belong to the new search.
                     ++m_searchSerial;
                     done({int(std::get<proto::SearchStarted>(*reply).total), m_searchSerial});
                 });
        },
        SearchStart{});
}

bool Session::PtzMove(int32_t cameraId, proto::PtzAxis axis, int direction) {
    // Limited to -1, 0 or 1, so the int8_t cast keeps the value.
    if (direction < -1 || direction > 1) return false;
    return Request(proto::PtzMove{cameraId, axis, int8_t(direction)});
}

bool Session::PtzGotoPreset(int32_t cameraId, int32_t presetId) {
    return Request(proto::PtzGotoPreset{cameraId, presetId});
}

void Session::Shutdown() {
    Blocking<bool>(
        [this](Done done) {
            // Set first, so that callbacks still in flight see kShutDown; resetting m_events stops
            // any further reports.
            m_state = State::kShutDown;
            m_events.reset();
            m_retryTimer.cancel();
            m_attemptTimer.cancel();
            DropConnection();
            // The derived login keys do not outlast the session.
            m_keys = {};
            done(true);
        },
        false);
}

}  // namespace qsapi
