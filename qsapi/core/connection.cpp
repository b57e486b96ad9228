#include "qsapi/core/connection.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>

namespace qsapi {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

Connection::Connection(asio::io_context& io, MessageHandler onMessage, ClosedHandler onClosed)
    : m_resolver(io),
      m_socket(io),
      m_connectTimer(io),
      m_onMessage(std::move(onMessage)),
      m_onClosed(std::move(onClosed)) {}

void Connection::Connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                         ConnectHandler done) {
    auto self = shared_from_this();
    auto finish = std::make_shared<ConnectHandler>(std::move(done));
    m_connectTimer.expires_after(timeout);
    m_connectTimer.async_wait([this, self, finish](std::error_code ec) {
        if (ec || !*finish) return;
        m_resolver.cancel();
        m_socket.close(ec);
        std::exchange(*finish, nullptr)(false);
    });
    m_resolver.async_resolve(
        host, std::to_string(port),
        [this, self, finish](std::error_code ec, asio::ip::tcp::resolver::results_type results) {
            if (ec || m_closed) {
                m_connectTimer.cancel();
                if (*finish) std::exchange(*finish, nullptr)(false);
                return;
            }
            asio::async_connect(m_socket, results,
                                [this, self, finish](std::error_code ec, const auto&) {
                                    m_connectTimer.cancel();
                                    if (!*finish) return;
                                    const bool ok = !ec && !m_closed;
                                    if (ok) {
                                        m_open = true;
                                        m_socket.set_option(asio::ip::tcp::no_delay(true), ec);
                                        Read();
                                    }
                                    std::exchange(*finish, nullptr)(ok);
                                });
        });
}

void Connection::Send(const proto::Message& message) {
    if (!m_open || m_closed) return;
    m_outbox.push_back(proto::Encode(message));
    if (m_outbox.size() == 1) Write();
}

void Connection::Close() {
    m_closed = true;
    m_open = false;
    std::error_code ignored;
    m_connectTimer.cancel();
    m_resolver.cancel();
    m_socket.close(ignored);
}

void Connection::Read() {
    if (m_inbox.size() < m_inboxUsed + kReadChunk) m_inbox.resize(m_inboxUsed + kReadChunk);
    auto self = shared_from_this();
    m_socket.async_read_some(asio::buffer(m_inbox.data() + m_inboxUsed, kReadChunk),
                             [this, self](std::error_code ec, size_t n) {
                                 if (m_closed) return;
                                 if (ec) return Fail();
                                 OnRead(n);
                             });
}

void Connection::OnRead(size_t bytes) {
    m_inboxUsed += bytes;
    size_t offset = 0;
    while (!m_closed) {
        proto::DecodeResult r = proto::Decode(m_inbox.data() + offset, m_inboxUsed - offset);
        if (r.status == proto::DecodeStatus::kNeedMore) break;
        if (r.status == proto::DecodeStatus::kError) return Fail();
        offset += r.consumed;
        m_onMessage(std::move(r.message));
    }
    if (m_closed) return;
    m_inbox.resize(m_inboxUsed);
    m_inbox.erase(m_inbox.begin(), m_inbox.begin() + long(offset));
    m_inboxUsed = m_inbox.size();
    Read();
}

void Connection::Write() {
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_outbox.front()),
                      [this, self](std::error_code ec, size_t) {
                          if (m_closed) return;
                          if (ec) return Fail();
                          m_outbox.pop_front();
                          if (!m_outbox.empty()) Write();
                      });
}

void Connection::Fail() {
    if (m_closed) return;
    Close();
    if (m_onClosed) m_onClosed();
}

}  // namespace qsapi
