/*
 * Carries protocol messages over an asynchronous byte stream. TcpStream adapts an asio TCP socket
 * and adds a connect timeout. Connection reads into a growing inbox, decodes every whole message
 * buffered, and queues encoded messages so only one write is in flight. Each asynchronous handler
 * holds a shared_ptr to its object, keeping it alive until the handler runs, and checks m_closed
 * first so nothing is delivered after Close. A read error, a write error or undecodable data
 * closes the connection and calls the closed handler once.
 */
#include "qsapi/core/connection.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

namespace qsapi {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

class TcpStream : public ByteStream, public std::enable_shared_from_this<TcpStream> {
public:
    explicit TcpStream(asio::io_context& io) : m_resolver(io), m_socket(io), m_connectTimer(io) {}

    void Connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                 ConnectHandler done) override {
        auto self = shared_from_this();
        // The timer and the resolve/connect path share one handler. Whichever finishes first swaps
        // it for null, so done runs exactly once.
        auto finish = std::make_shared<ConnectHandler>(std::move(done));
        m_connectTimer.expires_after(timeout);
        m_connectTimer.async_wait([this, self, finish](std::error_code ec) {
            // Finish cancels the timer, and the cancelled wait returns here with an error code.
            if (ec || !*finish) return;
            m_resolver.cancel();
            m_socket.close(ec);
            // On timeout the pending resolve or connect is cancelled. When it completes with an
            // error it finds the handler already taken.
            std::exchange(*finish, nullptr)(false);
        });
        m_resolver.async_resolve(
            host, std::to_string(port),
            [this, self, finish](std::error_code ec, asio::ip::tcp::resolver::results_type found) {
                if (ec) return Finish(*finish, false);
                ConnectTo(found, finish);
            });
    }

    void ReadSome(uint8_t* data, size_t size, ReadHandler done) override {
        m_socket.async_read_some(asio::buffer(data, size), std::move(done));
    }

    void Write(const uint8_t* data, size_t size, WriteHandler done) override {
        asio::async_write(m_socket, asio::buffer(data, size),
                          [done = std::move(done)](std::error_code ec, size_t) { done(ec); });
    }

    void Close() override {
        std::error_code ignored;
        m_connectTimer.cancel();
        m_resolver.cancel();
        m_socket.close(ignored);
    }

private:
    void ConnectTo(const asio::ip::tcp::resolver::results_type& found,
                   std::shared_ptr<ConnectHandler> finish) {
        asio::async_connect(
            m_socket, found,
            [this, self = shared_from_this(), finish](std::error_code ec, const auto&) {
                // Disabling Nagle sends small messages at once. Failing to set the option counts
                // as a failed connect.
                if (!ec) m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
                Finish(*finish, !ec);
            });
    }

    void Finish(ConnectHandler& finish, bool connected) {
        m_connectTimer.cancel();
        if (finish) std::exchange(finish, nullptr)(connected);
    }

    asio::ip::tcp::resolver m_resolver;
    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_connectTimer;
};

}  // namespace

std::shared_ptr<ByteStream> MakeTcpStream(asio::io_context& io) {
    return std::make_shared<TcpStream>(io);
}

Connection::Connection(std::shared_ptr<ByteStream> stream, MessageHandler onMessage,
                       ClosedHandler onClosed)
    : m_stream(std::move(stream)),
      m_onMessage(std::move(onMessage)),
      m_onClosed(std::move(onClosed)) {}

void Connection::Connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                         ConnectHandler done) {
    m_stream->Connect(host, port, timeout,
                      [this, self = shared_from_this(), done = std::move(done)](bool connected) {
                          // A Close during the connect attempt turns a success into a failure, and
                          // reading never starts.
                          const bool ok = connected && !m_closed;
                          if (ok) {
                              m_open = true;
                              Read();
                          }
                          done(ok);
                      });
}

void Connection::Send(const proto::Message& message) {
    if (!m_open || m_closed) return;
    m_outbox.push_back(proto::Encode(message));
    // A write starts only when the queue was empty. Otherwise the running write's completion
    // chains the next one.
    if (m_outbox.size() == 1) Write();
}

void Connection::Close() {
    m_closed = true;
    m_open = false;
    m_stream->Close();
}

void Connection::Read() {
    // Keeps 64 KiB free after the bytes already held, so every read gets a full chunk.
    if (m_inbox.size() < m_inboxUsed + kReadChunk) m_inbox.resize(m_inboxUsed + kReadChunk);
    m_stream->ReadSome(m_inbox.data() + m_inboxUsed, kReadChunk,
                       [this, self = shared_from_this()](std::error_code ec, size_t n) {
                           if (m_closed) return;
                           if (ec) return Fail();
                           OnRead(n);
                       });
}

void Connection::OnRead(size_t bytes) {
    m_inboxUsed += bytes;
    size_t offset = 0;
    while (!m_closed) {
        // A partial message ends the loop and waits for more bytes. A message handler that calls
        // Close also ends it.
        proto::DecodeResult r = proto::Decode(m_inbox.data() + offset, m_inboxUsed - offset);
        if (r.status == proto::DecodeStatus::kNeedMore) break;
        if (r.status == proto::DecodeStatus::kError) return Fail();
        offset += r.consumed;
        m_onMessage(std::move(r.message));
    }
    if (m_closed) return;
    // Drops the unused tail and the decoded prefix, moving any partial message to the front: with
    // 100 bytes used and 80 consumed, 20 bytes remain at offset 0.
    m_inbox.resize(m_inboxUsed);
    m_inbox.erase(m_inbox.begin(), m_inbox.begin() + long(offset));
    m_inboxUsed = m_inbox.size();
    Read();
}

void Connection::Write() {
    // The buffer stays at the front of the deque until its write completes, so the bytes stay
    // valid during the asynchronous write.
    const proto::Bytes& next = m_outbox.front();
    m_stream->Write(next.data(), next.size(),
                    [this, self = shared_from_this()](std::error_code ec) {
                        if (m_closed) return;
                        if (ec) return Fail();
                        m_outbox.pop_front();
                        if (!m_outbox.empty()) Write();
                    });
}

void Connection::Fail() {
    // The guard makes the closed handler run at most once, even when read and write both fail.
    if (m_closed) return;
    Close();
    if (m_onClosed) m_onClosed();
}

}  // namespace qsapi
