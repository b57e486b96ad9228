#pragma once
// A blocking protocol client over a plain socket, every wait bounded by a
// timeout: for tests and tools that drive a server one step at a time
// (logging in, asking for a search, making a camera lose its video).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/codec.h"

struct addrinfo;

namespace qs::protonet {

constexpr std::chrono::milliseconds kDefaultTimeout{10000};

class BlockingClient {
public:
    BlockingClient() = default;
    ~BlockingClient();
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;

    // host is a name or an address. receive_buffer > 0 shrinks the socket's
    // receive buffer, to play a slow reader.
    bool Connect(const std::string& host, uint16_t port,
                 std::chrono::milliseconds timeout = kDefaultTimeout, int receive_buffer = 0);
    void Disconnect();
    // Later connections leave from this local address (e.g. "127.0.0.2"), to
    // play a client on another host over loopback.
    void SetSourceAddress(const std::string& address) { m_source = address; }
    bool SendRaw(const proto::Bytes& bytes);
    bool Send(const proto::Message& message) { return SendRaw(proto::Encode(message)); }
    void ShutdownWrite();

    // The next message, or nullopt on timeout, end of stream or a broken stream.
    std::optional<proto::Message> Receive(std::chrono::milliseconds timeout = kDefaultTimeout);
    // The next message of type T; frames, stream configurations and video-loss
    // notices met on the way are kept in Frames(), Configs() and Losses(),
    // anything else is a failure (nullopt).
    template <typename T>
    std::optional<T> Await(std::chrono::milliseconds timeout = kDefaultTimeout);
    // True when the server closes the connection within the timeout; messages
    // before the end are kept in Skipped().
    bool AwaitClose(std::chrono::milliseconds timeout = kDefaultTimeout);

    // Hello, then the SCRAM exchange; true when the server accepted and proved itself.
    bool Login(const std::string& user, const std::string& password);
    // Hello and SCRAM up to the server's verdict: AuthOk or the Error.
    std::optional<proto::Message> TryLogin(const std::string& user, const std::string& password);
    // Logged in: starts a search and returns how many frames the server
    // found for it; nullopt when it refused. The search waits for credit.
    std::optional<uint32_t> SearchTotal(int32_t start, int32_t end,
                                        std::vector<int32_t> cameras);

    std::vector<proto::Frame>& Frames() { return m_frames; }
    std::vector<proto::VideoLoss>& Losses() { return m_losses; }
    std::vector<proto::StreamConfig>& Configs() { return m_configs; }
    std::vector<proto::Message>& Skipped() { return m_skipped; }

private:
    bool ConnectTo(const addrinfo& address, std::chrono::steady_clock::time_point deadline,
                   int receive_buffer);
    bool Fill(std::chrono::steady_clock::time_point deadline);  // reads more bytes

    std::string m_source;
    int m_fd = -1;
    bool m_eof = false;
    proto::Bytes m_inbox;
    std::vector<proto::Frame> m_frames;
    std::vector<proto::VideoLoss> m_losses;
    std::vector<proto::StreamConfig> m_configs;
    std::vector<proto::Message> m_skipped;
};

template <typename T>
std::optional<T> BlockingClient::Await(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto m = Receive(left);
        if (!m) return std::nullopt;
        if (auto* t = std::get_if<T>(&*m)) return std::move(*t);
        if (auto* f = std::get_if<proto::Frame>(&*m)) {
            m_frames.push_back(std::move(*f));
        } else if (auto* l = std::get_if<proto::VideoLoss>(&*m)) {
            m_losses.push_back(*l);
        } else if (auto* c = std::get_if<proto::StreamConfig>(&*m)) {
            m_configs.push_back(std::move(*c));
        } else {
            m_skipped.push_back(std::move(*m));
            return std::nullopt;
        }
    }
}

}  // namespace qs::protonet
