/*
 * Implements TestClient over plain POSIX sockets. Fill appends whatever recv returns to m_inbox,
 * and Receive decodes one whole message from its front, reading more only when the decoder needs
 * more bytes. Await, AwaitClose and TryLogin are all built on Receive, and TryLogin drives Hello
 * and the SCRAM exchange through ScramClient. Once a zero or failed recv sets m_eof, no further
 * reads happen until Disconnect or Connect resets the state.
 */
#include "test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "proto/scram.h"

namespace qs::test {

TestClient::~TestClient() { Disconnect(); }

bool TestClient::Connect(uint16_t port, int receive_buffer) {
    // Drops any earlier socket and buffered input, so the same client object can connect again.
    Disconnect();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    // The receive buffer is set before connect, because the TCP window is agreed during the
    // handshake.
    if (receive_buffer > 0) {
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

void TestClient::Disconnect() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_eof = false;
    m_inbox.clear();
}

void TestClient::ShutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

bool TestClient::SendRaw(const proto::Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // With MSG_NOSIGNAL, a closed peer gives an error return instead of a SIGPIPE; the loop
        // covers partial sends.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TestClient::Fill(std::chrono::steady_clock::time_point deadline) {
    if (m_fd < 0 || m_eof) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{m_fd, POLLIN, 0};
    // A deadline already past, a poll timeout and a poll error all count as no data and leave
    // m_eof unchanged.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    uint8_t chunk[65536];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    // recv returning 0 means the peer closed; an error is treated the same way, so later calls
    // stop at once.
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_inbox.insert(m_inbox.end(), chunk, chunk + n);
    return true;
}

std::optional<proto::Message> TestClient::Receive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Decoding is tried before reading, so a message already buffered is returned without
        // waiting.
        proto::DecodeResult r = proto::Decode(m_inbox.data(), m_inbox.size());
        if (r.status == proto::DecodeStatus::kMessage) {
            m_inbox.erase(m_inbox.begin(), m_inbox.begin() + static_cast<std::ptrdiff_t>(r.consumed));
            return std::move(r.message);
        }
        // A decode error leaves m_inbox as it is, so every later Receive fails in the same way.
        if (r.status == proto::DecodeStatus::kError || !Fill(deadline)) return std::nullopt;
    }
}

bool TestClient::AwaitClose(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Messages that still arrive before the close are kept instead of failing the wait.
        if (auto m = Receive(left)) {
            m_skipped.push_back(std::move(*m));
            continue;
        }
        // Receive's nullopt can mean a timeout or the end of the stream; only m_eof tells them
        // apart.
        return m_eof;
    }
    return false;
}

std::optional<proto::Message> TestClient::TryLogin(const std::string& user,
                                                   const std::string& password) {
    if (!Send(proto::Hello{}) || !Await<proto::Welcome>()) return std::nullopt;
    proto::ScramClient scram(user, password);
    if (!Send(proto::AuthStart{scram.ClientFirst()})) return std::nullopt;
    auto reply = Receive();
    auto* challenge = reply ? std::get_if<proto::AuthChallenge>(&*reply) : nullptr;
    // Any reply other than a challenge, such as an Error for an unknown user, is the verdict and
    // goes back to the caller.
    if (!challenge) return reply;
    const proto::ScramStep final = scram.ClientFinal(challenge->server_first);
    if (!final.Ok() || !Send(proto::AuthFinish{final.message})) return std::nullopt;
    reply = Receive();
    if (auto* ok = reply ? std::get_if<proto::AuthOk>(&*reply) : nullptr) {
        // An AuthOk whose server proof fails to verify is reported as no reply, so Login fails
        // even though the server accepted.
        if (!scram.VerifyServerFinal(ok->server_final)) return std::nullopt;
    }
    return reply;
}

bool TestClient::Login(const std::string& user, const std::string& password) {
    const auto reply = TryLogin(user, password);
    return reply && std::holds_alternative<proto::AuthOk>(*reply);
}

}  // namespace qs::test
