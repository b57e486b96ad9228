#pragma once
// One connection to the server on the I/O thread: connect with a timeout,
// framed messages in and out over a byte stream (TCP, or a scripted peer
// in tests). Every method is called on the I/O thread; after Close no
// callback runs.
#include <asio/io_context.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "proto/codec.h"

namespace qsapi {

namespace proto = qs::proto;

// The bytes under a Connection. Every call and handler is on the I/O thread.
class ByteStream {
public:
    using ConnectHandler = std::function<void(bool connected)>;
    using ReadHandler = std::function<void(std::error_code, size_t)>;
    using WriteHandler = std::function<void(std::error_code)>;

    virtual ~ByteStream() = default;
    // done(false) after the timeout at the latest.
    virtual void Connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                         ConnectHandler done) = 0;
    // Reads at least one byte into [data, data + size), or fails.
    virtual void ReadSome(uint8_t* data, size_t size, ReadHandler done) = 0;
    // Writes all of [data, data + size), or fails.
    virtual void Write(const uint8_t* data, size_t size, WriteHandler done) = 0;
    // Ends the stream; handlers still to run get an error.
    virtual void Close() = 0;
};

using StreamFactory = std::function<std::shared_ptr<ByteStream>(asio::io_context&)>;
std::shared_ptr<ByteStream> MakeTcpStream(asio::io_context& io);

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using MessageHandler = std::function<void(proto::Message&&)>;
    using ClosedHandler = std::function<void()>;
    using ConnectHandler = ByteStream::ConnectHandler;

    Connection(std::shared_ptr<ByteStream> stream, MessageHandler onMessage,
               ClosedHandler onClosed);

    // Resolves and connects; done(false) after the timeout at the latest.
    void Connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                 ConnectHandler done);
    void Send(const proto::Message& message);
    // Ends the connection without calling back.
    void Close();

private:
    void Read();
    void OnRead(size_t bytes);
    void Write();
    // The connection broke: close and tell the owner once.
    void Fail();

    std::shared_ptr<ByteStream> m_stream;
    MessageHandler m_onMessage;
    ClosedHandler m_onClosed;
    proto::Bytes m_inbox;
    size_t m_inboxUsed = 0;
    std::deque<proto::Bytes> m_outbox;
    bool m_open = false;
    bool m_closed = false;
};

}  // namespace qsapi
