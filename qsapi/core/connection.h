#pragma once
// One TCP connection to the server on the I/O thread: connect with a
// timeout, framed messages in and out. Every method is called on the I/O
// thread; after Close no callback runs.
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "proto/codec.h"

namespace qsapi {

namespace proto = qs::proto;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using MessageHandler = std::function<void(proto::Message&&)>;
    using ClosedHandler = std::function<void()>;
    using ConnectHandler = std::function<void(bool connected)>;

    Connection(asio::io_context& io, MessageHandler onMessage, ClosedHandler onClosed);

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

    asio::ip::tcp::resolver m_resolver;
    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_connectTimer;
    MessageHandler m_onMessage;
    ClosedHandler m_onClosed;
    proto::Bytes m_inbox;
    size_t m_inboxUsed = 0;
    std::deque<proto::Bytes> m_outbox;
    bool m_open = false;
    bool m_closed = false;
};

}  // namespace qsapi
