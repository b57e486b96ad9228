/*
 * Implements a synchronous protocol client over one TCP socket. Connect resolves the host and
 * tries each address in turn under one shared deadline, leaving a connected socket blocking and
 * with TCP_NODELAY. Received bytes collect in m_inbox. Receive decodes whole messages from its
 * front and calls Fill to poll and read more only when none is complete. Disconnect clears the
 * socket, the buffer and the end-of-stream flag, so the object can connect again. Login drives the
 * Hello and SCRAM exchange through Send and Receive, and AwaitClose keeps the messages that arrive
 * before the server closes in m_skipped.
 */
#include "protonet/blocking_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "proto/scram.h"

namespace qs::protonet {
namespace {

// For poll(): never negative, so that a passed deadline polls without waiting.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    // duration_cast truncates, so 250.7 ms left becomes 250.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool BindSource(int fd, int family, const std::string& source) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    // Only a numeric address is accepted, in the family of the address being tried. An IPv4 source
    // therefore makes an IPv6 attempt fail, and Connect moves on to the next address. Port "0"
    // lets the kernel pick the local port.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(source.c_str(), "0", &hints, &found) != 0) return false;
    const bool bound = ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    return bound;
}

}  // namespace

BlockingClient::~BlockingClient() {
    Disconnect();
}

bool BlockingClient::Connect(const std::string& host, uint16_t port,
                             std::chrono::milliseconds timeout, int receive_buffer) {
    // Closes any earlier connection and empties its buffer first.
    Disconnect();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    // Frees the address list on every return.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    // One deadline covers all addresses: a slow first address leaves less time for the rest, and
    // once it has passed each later attempt polls without waiting.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (ConnectTo(*a, deadline, receive_buffer)) return true;
    }
    return false;
}

bool BlockingClient::ConnectTo(const addrinfo& address,
                               std::chrono::steady_clock::time_point deadline, int receive_buffer) {
    // The socket starts non-blocking so that connect returns EINPROGRESS instead of waiting.
    // SOCK_CLOEXEC keeps the descriptor from passing through exec.
    m_fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) return false;
    // The setsockopt result is ignored, so connecting goes on with whatever buffer size the kernel
    // grants.
    if (receive_buffer > 0) {
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    // On failure, Disconnect closes this socket so the next address starts on a new one.
    if (!m_source.empty() && !BindSource(m_fd, address.ai_family, m_source)) {
        Disconnect();
        return false;
    }
    bool connected = ::connect(m_fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        // Non-blocking, so that an unreachable host costs no more than the timeout.
        pollfd p{m_fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // The connection succeeded if the socket becomes writable within the time left and
        // SO_ERROR is 0. On a timeout, poll returns 0; a refused connection shows up in SO_ERROR.
        connected = ::poll(&p, 1, MillisecondsUntil(deadline)) == 1 &&
                    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    const int one = 1;
    // The socket goes back to blocking mode for SendRaw and for Fill, which relies on poll for its
    // timeouts. TCP_NODELAY sends small requests at once. If either setting fails, the connection
    // is still dropped.
    if (!connected || ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        Disconnect();
        return false;
    }
    return true;
}

void BlockingClient::Disconnect() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    // m_eof and m_inbox belong to one connection, so they are reset with it. A second call closes
    // nothing more.
    m_eof = false;
    m_inbox.clear();
}

void BlockingClient::ShutdownWrite() {
    ::shutdown(m_fd, SHUT_WR);
}

bool BlockingClient::SendRaw(const proto::Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the buffer, so the loop runs until everything is written.
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool BlockingClient::Fill(std::chrono::steady_clock::time_point deadline) {
    if (m_fd < 0 || m_eof) return false;
    pollfd p{m_fd, POLLIN, 0};
    // One poll and at most one recv per call. A timeout or poll error returns false without
    // marking the stream ended.
    if (::poll(&p, 1, MillisecondsUntil(deadline)) <= 0) return false;
    uint8_t chunk[65536];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    // recv returns 0 when the peer closes in order. An error is treated the same way, and m_eof
    // then makes every later Fill fail at once.
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_inbox.insert(m_inbox.end(), chunk, chunk + n);
    return true;
}

std::optional<proto::Message> BlockingClient::Receive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Buffered bytes are decoded before any read, so a second message that arrived with the
        // first is returned without waiting.
        proto::DecodeResult r = proto::Decode(m_inbox.data(), m_inbox.size());
        if (r.status == proto::DecodeStatus::kMessage) {
            // Only the decoded message's bytes are dropped; any bytes after it stay for the next
            // call.
            m_inbox.erase(m_inbox.begin(),
                          m_inbox.begin() + static_cast<std::ptrdiff_t>(r.consumed));
            return std::move(r.message);
        }
        // A decode error or a failed Fill (timeout or close) ends the call with nullopt. Otherwise
        // the loop decodes again with the new bytes.
        if (r.status == proto::DecodeStatus::kError || !Fill(deadline)) return std::nullopt;
    }
}

bool BlockingClient::AwaitClose(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each Receive gets only what is left of the overall deadline. Messages read while waiting
        // are kept in m_skipped instead of being lost.
        if (auto m = Receive(std::chrono::milliseconds(MillisecondsUntil(deadline)))) {
            m_skipped.push_back(std::move(*m));
            continue;
        }
        // Receive stopped without a message. The result is true only if that was the end of the
        // stream, and false on a timeout or decode error.
        return m_eof;
    }
    return false;
}

std::optional<proto::Message> BlockingClient::TryLogin(const std::string& user,
                                                       const std::string& password) {
    // Ids of our own choosing: an answer that does not repeat its request's
    // id is no answer to it.
    constexpr uint32_t kStartId = 1, kFinishId = 2;
    const auto answerTo = [this](uint32_t id) -> std::optional<proto::Message> {
        auto reply = Receive();
        // RequestId yields nullopt for a message without an id, which also differs from id. A
        // Frame or any other unrelated message therefore ends the login with nullopt.
        if (reply && proto::RequestId(*reply) != id) return std::nullopt;
        return reply;
    };
    // The Hello must be answered by a Welcome before authentication starts.
    if (!Send(proto::Hello{}) || !Await<proto::Welcome>()) return std::nullopt;
    proto::ScramClient scram(user, password);
    proto::Message start = proto::AuthStart{scram.ClientFirst()};
    proto::SetRequestId(start, kStartId);
    if (!Send(start)) return std::nullopt;
    auto reply = answerTo(kStartId);
    auto* challenge = reply ? std::get_if<proto::AuthChallenge>(&*reply) : nullptr;
    // An answer that is not a challenge, such as an Error, is handed back so the caller can see
    // why.
    if (!challenge) return reply;
    const proto::ScramStep final = scram.ClientFinal(challenge->server_first);
    proto::Message finish = proto::AuthFinish{final.message};
    proto::SetRequestId(finish, kFinishId);
    // A challenge that the client rejects (bad grammar, nonce or iteration count) ends the login
    // with nullopt before anything is sent.
    if (!final.Ok() || !Send(finish)) return std::nullopt;
    reply = answerTo(kFinishId);
    // An AuthOk whose signature does not match counts as no answer, since the server did not prove
    // it knows the password. Any other reply, such as an Error, is returned as it is.
    if (auto* ok = reply ? std::get_if<proto::AuthOk>(&*reply) : nullptr) {
        if (!scram.VerifyServerFinal(ok->server_final)) return std::nullopt;
    }
    return reply;
}

bool BlockingClient::Login(const std::string& user, const std::string& password) {
    const auto reply = TryLogin(user, password);
    // True only for an AuthOk that TryLogin has also verified.
    return reply && std::holds_alternative<proto::AuthOk>(*reply);
}

std::optional<uint32_t> BlockingClient::SearchTotal(int32_t start, int32_t end,
                                                    std::vector<int32_t> cameras) {
    // The search uses request id 1, and the total from its SearchStarted reply is returned.
    if (!Send(proto::StartSearch{start, end, std::move(cameras), 1})) return std::nullopt;
    const auto started = Await<proto::SearchStarted>();
    if (!started) return std::nullopt;
    return started->total;
}

}  // namespace qs::protonet
