#pragma once
// One logged-in connection to the server, as the client library sees it.
// The public methods are called on the GUI thread and wait, each with a
// time limit, for work done on the I/O thread; events are reported on the
// I/O thread to SessionEvents. A lost connection is reported, then the
// session reconnects with a growing, capped delay, logs in again,
// subscribes again and reports the restoration.
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/messages.h"
#include "proto/scram.h"
#include "qsapi/core/backoff.h"
#include "qsapi/core/connection.h"
#include "qsapi/core/expected_video.h"

namespace qsapi {

namespace proto = qs::proto;

// Called on the I/O thread; implementations hand the events on.
class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    virtual void LiveFrame(proto::Frame&& frame) = 0;
    // `search` is the serial of the search the frame belongs to.
    virtual void SearchFrame(proto::Frame&& frame, uint32_t search) = 0;
    // How the camera's H.264 / H.265 frames that follow are to be decoded;
    // `search` as for SearchFrame, 0 for live video.
    virtual void StreamConfig(proto::StreamConfig&& config, uint32_t search) = 0;
    virtual void VideoLoss(int32_t cameraId, bool lost) = 0;
    virtual void ConnectionLost(const std::vector<int32_t>& liveCameras) = 0;
    virtual void ConnectionRestored(const std::vector<int32_t>& liveCameras) = 0;
};

struct SearchStart {
    int total = -1;       // -1: refused or failed
    uint32_t serial = 0;  // tags this search's frames
};

struct SessionTimeouts {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds request{5000};
    std::chrono::milliseconds firstRetry{250};
    std::chrono::milliseconds maxRetry{8000};
};

class Session : public std::enable_shared_from_this<Session> {
public:
    // streams makes the byte stream of each connection: TCP unless a test
    // gives a scripted peer.
    static std::shared_ptr<Session> Create(std::shared_ptr<SessionEvents> events,
                                           SessionTimeouts timeouts = {},
                                           StreamFactory streams = MakeTcpStream);
    Session(std::shared_ptr<SessionEvents> events, SessionTimeouts timeouts, StreamFactory streams);
    ~Session();

    // Connects and greets the server; false on failure or after the timeout.
    bool Open(const std::string& host, int port);
    // SCRAM login, then the camera directory. Only keys derived from the
    // password are kept, to log in again after a lost connection; the
    // password itself is wiped once they are derived, the keys by Shutdown.
    bool Login(const std::string& user, std::string_view password);
    std::optional<proto::CameraInfo> Camera(int32_t id) const;
    // Asks for the camera directory again: a real camera's picture sizes
    // are known only once its streams have started.
    bool RefreshCameras();
    std::optional<int32_t> CameraIdOf(int32_t number) const;
    // Live video of these cameras, each in its stream (none: every main
    // stream); an empty list stops all video.
    bool StartLive(const std::vector<int32_t>& ids, const std::vector<proto::Stream>& streams = {});
    SearchStart StartSearch(const std::vector<int32_t>& ids, int32_t start, int32_t end);
    bool PtzMove(int32_t cameraId, proto::PtzAxis axis, int direction);
    bool PtzGotoPreset(int32_t cameraId, int32_t presetId);
    // Ends the connection; no event is reported after it returns.
    void Shutdown();

private:
    enum class State { kIdle, kOpen, kLoggedIn, kReconnecting, kShutDown };
    using Reply = std::function<void(std::optional<proto::Message>)>;
    using Done = std::function<void(bool)>;
    struct Pending {
        proto::Message request;
        Reply reply;
        std::unique_ptr<asio::steady_timer> timeout;
    };

    template <typename T>
    T Blocking(std::function<void(std::function<void(T)>)> start, T failed);
    bool Request(const proto::Message& message);

    // I/O thread only, from here on.
    // Sends a request; reply gets its answer, or nullopt when none comes in
    // time or the connection ends.
    void Call(proto::Message message, Reply reply);
    void OpenAsync(Done done);
    void LoginAsync(std::shared_ptr<proto::ScramClient> scram, Done done);
    void ListCamerasAsync(Done done);
    void OnMessage(uint64_t generation, proto::Message&& message);
    void OnAnswer(proto::Message&& answer);
    void OnTimeout(uint32_t id);
    void OnClosed(uint64_t generation);
    void OnFrame(proto::Frame&& frame);
    // The server broke the protocol: the connection ends as if lost.
    void EndConnection();
    bool VideoChangePending() const;
    void DropConnection();
    void FailPending();
    void ScheduleReconnect();
    void Reconnect();
    void Resubscribe();
    void GrantCredit();
    void Report(const std::function<void(SessionEvents&)>& event);

    std::shared_ptr<SessionEvents> m_events;
    SessionTimeouts m_timeouts;
    StreamFactory m_streams;
    std::shared_ptr<Connection> m_connection;
    uint64_t m_generation = 0;  // of m_connection; callbacks of older ones are ignored
    // Requests waiting for their answers, by id. Ids count from 1 on each
    // connection; its Hello is request 0.
    std::map<uint32_t, Pending> m_pending;
    uint32_t m_lastId = 0;
    ExpectedVideo m_video;  // of m_connection
    State m_state = State::kIdle;
    std::string m_host, m_user;
    proto::ScramClientKeys m_keys;  // for the server's salt and iteration count
    int m_port = 0;
    std::vector<int32_t> m_live;
    std::vector<proto::Stream> m_liveStreams;
    uint32_t m_searchSerial = 0;
    Backoff m_backoff;
    asio::steady_timer m_retryTimer;
    asio::steady_timer m_attemptTimer;

    mutable std::mutex m_directoryMutex;
    std::vector<proto::CameraInfo> m_directory;
};

}  // namespace qsapi
