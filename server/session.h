#pragma once
// One client connection: reading and framing, the login, the requests, and a
// bounded queue of what goes back.
#include <array>
#include <asio.hpp>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/codec.h"
#include "proto/scram.h"
#include "server/live_frame.h"
#include "server/search_production.h"

namespace qs::server {

class Camera;
class Server;

// The largest message a client may send; requests are small.
constexpr uint32_t kMaxClientMessage = 64 * 1024;
// Past this many queued bytes a client that does not read is dropped.
constexpr size_t kMaxQueuedBytes = 16 * 1024 * 1024;
// Live frames queued for one client, of all its cameras: past it the
// oldest goes, so a slow reader of many cameras is not closed for it.
constexpr size_t kMaxQueuedLiveBytes = kMaxQueuedBytes / 2;
// A search's frames being made, made or queued at once: enough to keep
// every worker busy and the socket fed, few enough to bound memory; more
// are asked for as these are written.
constexpr size_t kSearchFramesInFlight = 6;
// The most search credits a client can hold.
constexpr uint32_t kMaxSearchCredits = 1u << 20;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(asio::ip::tcp::socket socket, Server& server, uint64_t id);

    void Start();
    // Tells a client over a limit that the server is busy, then closes.
    void RefuseBusy(const std::string& why);
    void Close(const std::string& reason);

    uint64_t Id() const { return m_id; }
    const std::string& Address() const { return m_address; }  // the peer's, without port
    bool LoggedIn() const { return !m_user.empty(); }
    // How far the login has got: 0 before Hello, growing with each step.
    int LoginProgress() const { return static_cast<int>(m_state); }
    // Whether the client watches the camera live, in any stream or in this one.
    bool WatchesLive(int32_t camera_id) const;
    bool WatchesLive(int32_t camera_id, proto::Stream stream) const;
    void SendLiveFrame(const LiveFrame& frame);
    void SendVideoLoss(int32_t camera_id, bool lost);

private:
    // Login states first, in order, for LoginProgress. kAwaitVerdict holds a
    // checked login's answer while the throttle says so; reading pauses.
    enum class State {
        kAwaitHello,
        kAwaitAuthStart,
        kAwaitAuthFinish,
        kAwaitVerdict,
        kReady,
        kClosing,
        kClosed
    };
    enum class Kind { kControl, kLive, kSearch };
    struct Outgoing {
        std::shared_ptr<const proto::Bytes> bytes;
        Kind kind;
        int32_t camera_id = 0;  // of a live frame
    };
    struct LiveCamera {
        int32_t id = 0;
        proto::Stream stream = proto::Stream::kMain;
        // The StreamConfig last sent for it, and whether its coded frames
        // must start again at a keyframe (at first, and after a drop).
        std::shared_ptr<const proto::Bytes> config_sent{};
        bool awaiting_keyframe = true;
    };
    struct ActiveSearch {
        std::shared_ptr<SearchProduction> production;
        uint32_t credits = 0;
    };

    // I/O and the queue (session.cpp).
    void ReadMore();
    void OnRead(const asio::error_code& ec, size_t size);
    // Handles the complete messages read so far, then reads on unless paused or closing.
    void ProcessInbox();
    bool Reading() const;
    // Sends an answer with the id of the request being handled (0 outside one).
    void Send(proto::Message message);
    void Queue(Outgoing out);
    // Takes a frame that was written or dropped off the counts.
    void Unqueue(const Outgoing& out);
    // Drops the camera's oldest live frame when its queue is full, and the
    // oldest of any camera past the byte budget; false when no room can be made.
    bool MakeRoomForLiveFrame(int32_t camera_id, size_t bytes);
    // Drops the oldest live frame (of the camera, if given); false when
    // every such frame queued is being written.
    bool DropLiveFrame(std::optional<int32_t> of_camera);
    void CountDroppedLiveFrame();
    // Drops the camera's queued live frames that are not being written.
    void DropLiveFramesOf(int32_t camera_id);
    LiveCamera* FindLive(int32_t camera_id);
    void WriteNext();
    void OnWritten(const asio::error_code& ec);
    void Refuse(proto::ErrorCode code, proto::MsgType request, const std::string& text);
    void CloseAfterFlush(const std::string& reason);
    void Dispatch(proto::Message& message);

    // Login (session_login.cpp).
    void OnLoginMessage(proto::Message& message);
    void OnHello(const proto::Hello& hello);
    void OnAuthStart(const proto::AuthStart& start);
    void OnAuthFinish(const proto::AuthFinish& finish);
    void AnswerLogin(bool ok, const std::string& user, const std::string& server_final);
    // at_ms: on the server clock's steady time.
    void ArmLoginDeadline(int64_t at_ms);
    void OnLoginDeadline(const asio::error_code& ec);

    // Requests after login (session_requests.cpp).
    void OnRequest(proto::Message& message);
    void OnStartLive(const proto::StartLive& m);
    void OnStartSearch(const proto::StartSearch& m);
    void OnSearchCredit(const proto::SearchCredit& m);
    void OnPtzMove(const proto::PtzMove& m);
    void OnPtzGotoPreset(const proto::PtzGotoPreset& m);
    void OnSetVideoLoss(const proto::SetVideoLoss& m);
    // Resolves ids, or refuses the request and returns nullopt.
    std::optional<std::vector<Camera*>> FindCameras(const std::vector<int32_t>& ids,
                                                    proto::MsgType request);
    Camera* FindPtzCamera(int32_t id, proto::MsgType request);
    void StopVideo();
    // Queues the search's frames made so far, asks for more within the
    // credit, and ends the search after its last frame.
    void PumpSearch();
    // Queues one frame's messages: a StreamConfig before it is not counted against the credit.
    void QueueSearchFrame(std::vector<proto::Bytes> messages);

    asio::ip::tcp::socket m_socket;
    Server& m_server;
    const uint64_t m_id;
    std::string m_address;
    std::string m_peer;  // address and port, for the log
    State m_state = State::kAwaitHello;
    int64_t m_connected_ms = 0;  // the server clock's steady time
    uint32_t m_request_id = 0;   // of the request being handled
    asio::steady_timer m_login_timer;
    asio::steady_timer m_verdict_timer;
    asio::steady_timer m_close_timer;

    std::array<uint8_t, 16384> m_read_chunk{};
    proto::Bytes m_inbox;

    std::deque<Outgoing> m_outbox;
    bool m_writing = false;
    size_t m_queued_bytes = 0;
    std::map<int32_t, size_t> m_queued_live_of;  // live frames queued, by camera
    size_t m_queued_live_bytes = 0;
    size_t m_queued_search = 0;
    uint64_t m_dropped_live = 0;

    std::optional<proto::ScramServer> m_scram;
    std::string m_user;
    bool m_admin = false;

    std::vector<LiveCamera> m_live;
    std::optional<ActiveSearch> m_search;
};

}  // namespace qs::server
