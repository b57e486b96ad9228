/*
 * Runs a loopback server on its own thread that takes one client through hello, SCRAM login, the
 * camera list and live video, replaying fixed streams in a loop at the given rate. Accept keeps
 * one Client at a time, stopping the previous one when a new connection arrives. A Client reads
 * bytes into an inbox, decodes whole messages and answers each one, while a steady timer sends one
 * frame per watched camera on each tick. Replies queue in an outbox, and live frames are written
 * in two parts with the send time recorded between them. TakeSentFrames hands those records to
 * another thread under a mutex.
 */
#include "replay_server.h"

#include <unistd.h>

#include <chrono>
#include <deque>
#include <utility>

#include "processes.h"
#include "proto/scram.h"

namespace bench {

class ReplayServer::Client : public std::enable_shared_from_this<Client> {
public:
    Client(ReplayServer& server, asio::ip::tcp::socket socket)
        : m_server(server),
          m_socket(std::move(socket)),
          m_timer(server.m_io),
          m_scram(
              [this](const std::string& user) -> std::optional<proto::ScramCredentials> {
                  // Only the configured user gets credentials; any other name gets nullopt.
                  if (user != m_server.m_user) return std::nullopt;
                  // The salt is a fixed 16 bytes and the iteration count is 4096, so the
                  // credentials are the same on every run.
                  return proto::MakeScramCredentials(m_server.m_password, proto::Bytes(16, 7),
                                                     4096);
              },
              proto::Bytes(32, 9)) {}

    void Start() {
        // Read and Tick each capture shared_from_this, so Start is only valid once the Client is
        // owned by a shared_ptr, as the make_shared in Accept ensures.
        Read();
        Tick();
    }
    void Stop() {
        // Passing an error code keeps close from throwing.
        asio::error_code ignored;
        m_timer.cancel();
        m_socket.close(ignored);
    }

private:
    void Read() {
        // The inbox grows so that 4096 free bytes follow the unparsed tail already held.
        m_inbox.resize(m_used + 4096);
        m_socket.async_read_some(asio::buffer(m_inbox.data() + m_used, 4096),
                                 [self = shared_from_this()](asio::error_code ec, size_t n) {
                                     // On a read error Stop cancels the timer, and no further Read
                                     // is queued, so both chains end.
                                     if (ec) return self->Stop();
                                     self->m_used += n;
                                     self->HandleMessages();
                                     self->Read();
                                 });
    }

    void HandleMessages() {
        size_t offset = 0;
        while (true) {
            proto::DecodeResult r = proto::Decode(m_inbox.data() + offset, m_used - offset);
            // A partial message ends the loop; its bytes stay for the next read to complete.
            if (r.status != proto::DecodeStatus::kMessage) break;
            offset += r.consumed;
            // Send stamps every reply with this id; messages without one give 0.
            m_answering = proto::RequestId(r.message).value_or(0);
            Answer(r.message);
        }
        // For example, three 100-byte messages plus 40 bytes of a fourth (m_used 340) give offset
        // 300, leaving 40 bytes at the front.
        m_inbox.erase(m_inbox.begin(), m_inbox.begin() + long(offset));
        m_used -= offset;
    }

    // Message types not listed here get no answer.
    void Answer(const proto::Message& m) {
        if (std::holds_alternative<proto::Hello>(m)) return Send(proto::Welcome{});
        if (auto* a = std::get_if<proto::AuthStart>(&m))
            return Send(proto::AuthChallenge{m_scram.ServerFirst(a->client_first).message});
        if (auto* a = std::get_if<proto::AuthFinish>(&m))
            return Send(proto::AuthOk{m_scram.ServerFinal(a->client_final).message});
        if (std::holds_alternative<proto::ListCameras>(m)) return Send(Directory());
        if (auto* live = std::get_if<proto::StartLive>(&m)) {
            Send(proto::Ok{proto::MsgType::kStartLive});
            return Watch(*live);
        }
        if (std::holds_alternative<proto::StopVideo>(m)) {
            m_watched.clear();
            return Send(proto::Ok{proto::MsgType::kStopVideo});
        }
    }

    // Each watched camera starts at its stream's first frame, a keyframe; its
    // StreamConfig follows the Ok, once the client expects the camera's video.
    void Watch(const proto::StartLive& live) {
        m_watched.clear();
        m_next = 0;
        int subs = 0;
        for (size_t i = 0; i < live.camera_ids.size(); ++i) {
            // The sub stream is used only when it was asked for at this position and has frames;
            // otherwise the main stream is used.
            const bool sub = i < live.streams.size() && live.streams[i] == proto::Stream::kSub &&
                             !m_server.m_sub.frames.empty();
            const ReplayStream& stream = sub ? m_server.m_sub : m_server.m_main;
            m_watched.push_back({live.camera_ids[i], &stream});
            subs += sub;
            // JPEG streams get no StreamConfig; the others get theirs straight after the Ok sent
            // before Watch.
            if (stream.codec != proto::Codec::kJpeg)
                Send(proto::StreamConfig{proto::FrameKind::kLive, live.camera_ids[i], stream.codec,
                                         uint16_t(stream.width), uint16_t(stream.height),
                                         stream.config});
        }
        m_server.m_subStreamsAsked = subs;
    }

    proto::CameraList Directory() const {
        proto::CameraList list;
        for (int i = 1; i <= m_server.m_cameras; ++i) {
            proto::CameraInfo c;
            c.number = i;
            // Camera number i gets id 100 + i, for example 101 for camera 1.
            c.id = 100 + i;
            c.name = "Bench " + std::to_string(i);
            c.width = uint16_t(m_server.m_main.width);
            c.height = uint16_t(m_server.m_main.height);
            c.codec = m_server.m_main.codec;
            // Sub sizes are listed only when a sub stream was given.
            if (!m_server.m_sub.frames.empty()) {
                c.sub_width = uint16_t(m_server.m_sub.width);
                c.sub_height = uint16_t(m_server.m_sub.height);
            }
            list.cameras.push_back(c);
        }
        return list;
    }

    void Tick() {
        // The period is in whole milliseconds, for example 1000 / 25 = 40 ms, and the timer is set
        // again only after each send.
        m_timer.expires_after(std::chrono::milliseconds(1000 / m_server.m_fps));
        m_timer.async_wait([self = shared_from_this()](asio::error_code ec) {
            // Stop cancels the timer, whose error ends the chain.
            if (ec) return;
            self->SendFrames();
            self->Tick();
        });
    }

    void SendFrames() {
        // The wall-clock time is split into seconds and milliseconds for the Frame fields, for
        // example 5123 ms gives 5 and 123.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        for (const Watched& w : m_watched) {
            // All cameras share m_next, taken modulo each stream's length, so a 50-frame stream
            // shows frame 0 again on tick 50. The keyframe flag uses the same index.
            const size_t i = m_next % w.stream->frames.size();
            Send(proto::Frame{proto::FrameKind::kLive, 0, w.id, int32_t(ms / 1000),
                              uint16_t(ms % 1000), w.stream->codec, w.stream->keyframes[i],
                              w.stream->frames[i]},
                 w.id);
        }
        ++m_next;
    }

    // Answers carry the id of the request being answered; a live frame, its camera's id.
    void Send(proto::Message m, int32_t frameOfCamera = 0) {
        proto::SetRequestId(m, m_answering);
        m_outbox.push_back({proto::Encode(m), frameOfCamera});
        // A write is started only when the queue was empty; otherwise the running write chain
        // reaches this message later.
        if (m_outbox.size() == 1) Write();
    }

    // A live frame's last byte is written on its own, after its time is taken: the client
    // cannot have the frame before that time, however late this thread runs.
    void Write() {
        const Outgoing& out = m_outbox.front();
        const size_t size = out.bytes.size();
        const bool holdLastByte = out.frameOfCamera != 0 && !out.timed;
        // For a 1000-byte frame, the first pass writes bytes 0 to 998, then marks the frame timed
        // and records it, and the second pass writes byte 999. Other messages go out in one pass.
        const size_t begin = out.timed ? size - 1 : 0, end = holdLastByte ? size - 1 : size;
        asio::async_write(m_socket, asio::buffer(out.bytes.data() + begin, end - begin),
                          [self = shared_from_this()](asio::error_code ec, size_t) {
                              if (ec) return self->Stop();
                              Outgoing& written = self->m_outbox.front();
                              if (written.frameOfCamera != 0 && !written.timed) {
                                  written.timed = true;
                                  // Runs on the server thread and takes m_sentMutex, because
                                  // TakeSentFrames may be called from another thread.
                                  self->m_server.RecordSent(written.frameOfCamera);
                                  return self->Write();
                              }
                              // A message leaves the queue only after all of its bytes are
                              // written, so its bytes stay valid during the write.
                              self->m_outbox.pop_front();
                              if (!self->m_outbox.empty()) self->Write();
                          });
    }

    ReplayServer& m_server;
    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_timer;
    proto::ScramServer m_scram;
    proto::Bytes m_inbox;
    size_t m_used = 0;
    struct Outgoing {
        proto::Bytes bytes;
        int32_t frameOfCamera;  // 0 for a message other than a live frame
        bool timed = false;     // all but its last byte written, its time taken
    };
    std::deque<Outgoing> m_outbox;
    struct Watched {
        int32_t id;
        const ReplayStream* stream;
    };
    std::vector<Watched> m_watched;
    size_t m_next = 0;
    uint32_t m_answering = 0;
};

ReplayServer::ReplayServer(std::vector<proto::Bytes> pictures, int cameras, int width, int height,
                           int fps, std::string user, std::string password)
    : ReplayServer(ReplayStream{proto::Codec::kJpeg,
                                width,
                                height,
                                {},
                                pictures,
                                std::vector<bool>(pictures.size(), true)},
                   ReplayStream{}, cameras, fps, std::move(user), std::move(password)) {}

// Binding to port 0 on loopback lets the system choose the port.
ReplayServer::ReplayServer(ReplayStream main, ReplayStream sub, int cameras, int fps,
                           std::string user, std::string password)
    : m_main(std::move(main)),
      m_sub(std::move(sub)),
      m_cameras(cameras),
      m_fps(fps),
      m_user(std::move(user)),
      m_password(std::move(password)),
      m_acceptor(m_io, {asio::ip::make_address("127.0.0.1"), 0}) {
    // The accept is queued before the thread starts, so io.run has work and does not return at
    // once.
    Accept();
    m_thread = std::thread([this] {
        // gettid gives the id under /proc/self/task, which ThreadCpuMs reads through ThreadId.
        m_threadId = gettid();
        m_io.run();
    });
}

ReplayServer::~ReplayServer() {
    // Teardown is posted so it runs on the io thread, not alongside its handlers.
    asio::post(m_io, [this] {
        m_acceptor.close();
        if (m_client) m_client->Stop();
        m_io.stop();
    });
    m_thread.join();
}

void ReplayServer::Accept() {
    m_acceptor.async_accept([this](asio::error_code ec, asio::ip::tcp::socket socket) {
        // An error, such as the acceptor being closed, ends the accept chain.
        if (ec) return;
        // Only one client is served; a new connection stops the previous one.
        if (m_client) m_client->Stop();
        m_client = std::make_shared<Client>(*this, std::move(socket));
        m_client->Start();
        Accept();
    });
}

void ReplayServer::RecordSent(int32_t cameraId) {
    // Steady-clock milliseconds, comparable with other steady_clock readings in this process.
    const double ms = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    std::lock_guard<std::mutex> lock(m_sentMutex);
    m_sent.push_back({cameraId, ms});
}

std::vector<SentFrame> ReplayServer::TakeSentFrames() {
    std::lock_guard<std::mutex> lock(m_sentMutex);
    // Returns everything recorded so far and leaves the list empty for the next round.
    return std::exchange(m_sent, {});
}

double ViewerCpuMs(const ReplayServer& server) {
    // The process's CPU time minus the replay thread's, plus the X server's when QS_XSERVER_PID is
    // set.
    return CpuMs(getpid()) - ThreadCpuMs(server.ThreadId()) + XServerCpuMs();
}

}  // namespace bench
