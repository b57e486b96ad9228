#pragma once
// A server for the library's connection code that lives in memory: the
// session's byte stream is handed to a script instead of a socket, so a
// test says exactly which bytes the library reads and in what pieces
// (split and merged messages, a stall, a broken stream) without a real
// server. The peer logs the library in and lists its cameras; a test's
// script answers everything else. Scripts run on the I/O thread.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "proto/codec.h"
#include "proto/scram.h"
#include "qsapi/core/connection.h"

namespace qstest {

namespace proto = qs::proto;

class ScriptedPeer {
public:
    static constexpr char kUser[] = "viewer";
    static constexpr char kPassword[] = "pw";
    // The peer's cameras: ids 7 and 8, each a 64 x 48 picture.
    static constexpr int kWidth = 64, kHeight = 48;

    // Called for each request after the login, on the I/O thread.
    using Script = std::function<void(ScriptedPeer&, const proto::Message& request)>;

    explicit ScriptedPeer(Script script);
    // Gives each new connection of a session a fresh stream to this peer.
    qsapi::StreamFactory Streams();

    // For scripts, on the I/O thread: bytes to the library's current connection.
    void Send(const proto::Message& message);
    void SendBytes(const proto::Bytes& bytes);
    // Sends `answer` with the id of `request`.
    void Answer(const proto::Message& request, proto::Message answer);

    // Thread-safe.
    void SetReadSize(size_t bytes);  // the most one read gives the library
    int Connections() const;
    // The messages the library sent on its latest connection.
    std::vector<proto::Message> Received() const;

private:
    class Stream;
    size_t ReadSize() const;
    void OnMessage(const proto::Message& message);

    Script m_script;
    std::shared_ptr<Stream> m_stream;  // the latest connection's
    mutable std::mutex m_mutex;
    size_t m_readSize = SIZE_MAX;
    int m_connections = 0;
    std::vector<proto::Message> m_received;
    std::unique_ptr<proto::ScramServer> m_scram;
};

// A JPEG picture of width x height, plain grey.
proto::Bytes GreyJpeg(int width, int height);
// A frame of one of the peer's cameras with a picture of its size.
proto::Frame LiveFrame(int32_t cameraId);
proto::Frame SearchFrame(uint32_t index);

}  // namespace qstest
