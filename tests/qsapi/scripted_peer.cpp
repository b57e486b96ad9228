#include "scripted_peer.h"

#include <algorithm>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <deque>
#include <utility>

#include "jpeg_fixture.h"

namespace qstest {

// One connection: bytes the peer sends wait until the library reads them;
// bytes the library writes are decoded and handed to the peer.
class ScriptedPeer::Stream : public qsapi::ByteStream, public std::enable_shared_from_this<Stream> {
public:
    // The stream keeps references only, so the peer and the io_context must outlive it.
    Stream(ScriptedPeer& peer, asio::io_context& io) : m_peer(peer), m_io(io) {}

    // Host, port and timeout are ignored. The connect always succeeds, with its handler run later
    // from the io_context.
    void Connect(const std::string&, int, std::chrono::milliseconds, ConnectHandler done) override {
        asio::post(m_io, [done] { done(true); });
    }

    void ReadSome(uint8_t* data, size_t size, ReadHandler done) override {
        // Only one read is held at a time. Queued bytes may complete it at once through Deliver.
        m_read = {data, size, std::move(done)};
        Deliver();
    }

    void Write(const uint8_t* data, size_t size, WriteHandler done) override {
        m_fromLibrary.insert(m_fromLibrary.end(), data, data + size);
        while (true) {
            // This loop handles several messages in one write. Any status other than a whole
            // message stops it and leaves the bytes in the buffer, so a partial message is
            // completed by later writes.
            proto::DecodeResult r = proto::Decode(m_fromLibrary.data(), m_fromLibrary.size());
            if (r.status != proto::DecodeStatus::kMessage) break;
            // The consumed bytes are removed so that the next decode starts at the following
            // message.
            m_fromLibrary.erase(m_fromLibrary.begin(), m_fromLibrary.begin() + long(r.consumed));
            // OnMessage runs inside Write, on the I/O thread, so any bytes a script pushes are
            // queued before the write's completion is posted.
            m_peer.OnMessage(r.message);
        }
        // Every write reports success with no error.
        asio::post(m_io, [done] { done({}); });
    }

    void Close() override {
        // After Close, Push drops its bytes. A pending read is aborted with operation_aborted and
        // 0 bytes, as a socket's would be. The exchange clears the handler so that it fires only
        // once.
        m_closed = true;
        if (auto done = std::exchange(m_read.done, nullptr))
            asio::post(m_io, [done] { done(asio::error::operation_aborted, 0); });
    }

    void Push(const proto::Bytes& bytes) {
        if (m_closed) return;
        m_toLibrary.insert(m_toLibrary.end(), bytes.begin(), bytes.end());
        Deliver();
    }

private:
    struct PendingRead {
        uint8_t* data = nullptr;
        size_t size = 0;
        ReadHandler done;
    };

    void Deliver() {
        // Nothing happens until a read is pending and bytes are queued. The next ReadSome or Push
        // tries again.
        if (!m_read.done || m_toLibrary.empty()) return;
        // The piece is the smallest of the buffer, the queue and the peer's limit. For example, a
        // read size of 3 with 10 bytes queued and a 4096-byte buffer gives 3 bytes and leaves 7
        // for later reads.
        size_t n = std::min({m_read.size, m_toLibrary.size(), m_peer.ReadSize()});
        std::copy(m_toLibrary.begin(), m_toLibrary.begin() + long(n), m_read.data);
        m_toLibrary.erase(m_toLibrary.begin(), m_toLibrary.begin() + long(n));
        // Posted, as a socket's would be: the library never reads within Push.
        asio::post(m_io, [done = std::exchange(m_read.done, nullptr), n] { done({}, n); });
    }

    ScriptedPeer& m_peer;
    asio::io_context& m_io;
    std::deque<uint8_t> m_toLibrary;
    // Bytes from the library that do not yet form a whole message.
    proto::Bytes m_fromLibrary;
    PendingRead m_read;
    bool m_closed = false;
};

ScriptedPeer::ScriptedPeer(Script script) : m_script(std::move(script)) {}

qsapi::StreamFactory ScriptedPeer::Streams() {
    // The factory captures this, so the peer must outlive any session using it. Each new stream
    // replaces the current one, adds one to the connection count and clears the log, so Received
    // covers only the latest connection.
    return [this](asio::io_context& io) {
        auto stream = std::make_shared<Stream>(*this, io);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stream = stream;
        ++m_connections;
        m_received.clear();
        return stream;
    };
}

void ScriptedPeer::Send(const proto::Message& message) {
    SendBytes(proto::Encode(message));
}

void ScriptedPeer::SendBytes(const proto::Bytes& bytes) {
    // This needs a connection to exist, since m_stream is empty until the factory has run.
    m_stream->Push(bytes);
}

void ScriptedPeer::Answer(const proto::Message& request, proto::Message answer) {
    // A request without an id gives its answer the id 0.
    proto::SetRequestId(answer, proto::RequestId(request).value_or(0));
    Send(answer);
}

void ScriptedPeer::SetReadSize(size_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readSize = bytes;
}

size_t ScriptedPeer::ReadSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readSize;
}

int ScriptedPeer::Connections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

std::vector<proto::Message> ScriptedPeer::Received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void ScriptedPeer::OnMessage(const proto::Message& message) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The message is logged, logins included, and the lock is released before any handling.
        // Scripts then call Connections, which takes the same non-recursive mutex.
        m_received.push_back(message);
    }
    if (std::holds_alternative<proto::Hello>(message)) {
        // Each hello starts a new login state for this connection. Credentials exist only for
        // kUser and are made from kPassword with fixed arguments, so every run derives the same
        // values.
        m_scram = std::make_unique<proto::ScramServer>(
            [](const std::string& user) -> std::optional<proto::ScramCredentials> {
                if (user != kUser) return std::nullopt;
                return proto::MakeScramCredentials(kPassword, proto::Bytes(16, 7), 4096);
            },
            proto::Bytes(32, 9));
        // The welcome is sent without a request id.
        return Send(proto::Welcome{});
    }
    // Both login steps are answered with their request's id and use the state made by the
    // preceding hello.
    if (auto* start = std::get_if<proto::AuthStart>(&message))
        return Answer(message,
                      proto::AuthChallenge{m_scram->ServerFirst(start->client_first).message});
    if (auto* finish = std::get_if<proto::AuthFinish>(&message))
        return Answer(message, proto::AuthOk{m_scram->ServerFinal(finish->client_final).message});
    if (std::holds_alternative<proto::ListCameras>(message)) {
        proto::CameraList list;
        // Two cameras, 7 and 8, named "Cam 7" and "Cam 8". Their first field is id - 6, giving 1
        // and 2. Each is a JPEG of kWidth x kHeight.
        for (int32_t id : {7, 8})
            list.cameras.push_back({id - 6,
                                    id,
                                    "Cam " + std::to_string(id),
                                    false,
                                    false,
                                    uint16_t(kWidth),
                                    uint16_t(kHeight),
                                    proto::Codec::kJpeg,
                                    0,
                                    0,
                                    {}});
        return Answer(message, list);
    }
    // Every other message goes to the script. A null script leaves it unanswered.
    if (m_script) m_script(*this, message);
}

proto::Bytes GreyJpeg(int width, int height) {
    return SolidJpeg(width, height, 0x808080);
}

// The picture is made at the listed camera size, so by default the frame matches what the camera
// list announced.
proto::Frame LiveFrame(int32_t cameraId) {
    return {proto::FrameKind::kLive,
            0,
            cameraId,
            1700000000,
            0,
            proto::Codec::kJpeg,
            true,
            GreyJpeg(ScriptedPeer::kWidth, ScriptedPeer::kHeight)};
}

proto::Frame SearchFrame(uint32_t index) {
    // Search frames always belong to camera 7; only the index varies.
    return {proto::FrameKind::kSearch,
            index,
            7,
            1700000000,
            0,
            proto::Codec::kJpeg,
            true,
            GreyJpeg(ScriptedPeer::kWidth, ScriptedPeer::kHeight)};
}

}  // namespace qstest
