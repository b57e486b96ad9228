#pragma once
// The server: accepts clients, owns the cameras and publishes each camera's
// live frame once to every client that watches it; real cameras' main
// streams are recorded. Runs on one I/O thread; nothing here is locked, so
// every call comes from that thread (real sources read on threads of their
// own and post what they read to it; searches' frames are made on a pool of
// workers that read only the cameras' fixed configuration, and post back).
#include <asio.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/archive/recorder.h"
#include "server/camera.h"
#include "server/config.h"
#include "server/jpeg_encoder.h"
#include "server/login_throttle.h"
#include "server/media/av_source.h"
#include "server/users.h"
#include "server/worker_pool.h"
#include "timing/clock.h"

namespace qs::server {

class Session;

// The most threads that make searches' frames; fewer on a smaller machine.
constexpr size_t kMaxSearchWorkers = 4;

class Server {
public:
    // Binds the listening socket at once; throws std::system_error when it
    // cannot, ArchiveError when the recording folder cannot be used. Every
    // time the server reads (frame stamps, PTZ motion, login deadlines,
    // retention) comes from `clock`, which must outlive it.
    Server(asio::io_context& io, ServerConfig config, UserStore users,
           const timing::Clock& clock = timing::SystemClock());
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t Port() const { return m_port; }
    void Start();  // accepting, frame timers and real sources
    void Stop();   // closes the listener, the sources and every client

    // For sessions.
    asio::io_context& Io() { return m_io; }
    const timing::Clock& Clock() const { return m_clock; }
    const ServerConfig& Config() const { return m_config; }
    const UserStore& Users() const { return m_users; }
    Camera* FindCamera(int32_t id);
    std::vector<proto::CameraInfo> Directory() const;
    WorkerPool& SearchWorkers() { return m_search_workers; }
    // What searches hold in the archive; none when nothing is recorded.
    std::shared_ptr<SearchHolds> ArchiveHolds() const {
        return m_recorder ? m_recorder->Holds() : nullptr;
    }
    void SetVideoLoss(Camera& camera, bool lost);
    void SessionEnded(const Session* session);
    LoginThrottle& Throttle() { return m_throttle; }
    // Moves a session that proved its user from the unauthenticated budget to
    // the logged-in clients; false when max_clients are logged in already.
    bool TakeLoggedInPlace(const Session* session);
    // A session being refused no longer holds a place in the unauthenticated budget.
    void StopWaiting(const Session* session);
    void CountDroppedLiveFrame() { ++m_dropped_live_frames; }
    uint64_t DroppedLiveFrames() const { return m_dropped_live_frames; }

private:
    void Accept();
    void OnAccepted(asio::ip::tcp::socket socket);
    // Sheds an unauthenticated connection when the budget, or the address's share, is full.
    void MakeRoomFor(const std::string& address);
    // The unauthenticated session furthest from logging in, oldest first;
    // from one address, or from any when address is null.
    Session* FirstToShed(const std::string* address) const;
    size_t WaitingFrom(const std::string& address) const;
    void ScheduleFrame(size_t camera);
    void PublishFrame(size_t camera, int64_t time_ms);
    void StartSources(size_t camera);
    // A real source's events, posted to the I/O thread.
    void OnSourceFormat(size_t camera, proto::Stream stream, StreamFormat format);
    void OnSourcePacket(size_t camera, proto::Stream stream, const MediaPacket& packet);
    void OnSourceLoss(size_t camera, proto::Stream stream, bool lost);
    std::vector<std::shared_ptr<Session>> SessionsSnapshot() const;

    asio::io_context& m_io;
    const timing::Clock& m_clock;
    ServerConfig m_config;
    UserStore m_users;
    asio::ip::tcp::acceptor m_acceptor;
    uint16_t m_port = 0;
    asio::steady_timer m_accept_retry;
    std::vector<std::unique_ptr<Camera>> m_cameras;
    std::vector<std::unique_ptr<asio::steady_timer>> m_frame_timers;
    std::unique_ptr<Recorder> m_recorder;  // none when nothing is recorded
    std::vector<std::unique_ptr<AvSource>> m_sources;
    std::map<const Session*, std::shared_ptr<Session>> m_sessions;
    std::map<uint64_t, Session*> m_waiting;  // not logged in yet, by id (age)
    size_t m_logged_in = 0;
    LoginThrottle m_throttle;
    JpegEncoder m_encoder;
    WorkerPool m_search_workers{WorkersFor(kMaxSearchWorkers)};
    uint64_t m_next_session_id = 1;
    uint64_t m_dropped_live_frames = 0;
    bool m_stopped = false;
};

}  // namespace qs::server
