#pragma once
// A blocking protocol client for tests: plain sockets to 127.0.0.1, every
// wait bounded by a timeout.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/codec.h"

namespace qs::test {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kWait = 10s;

class TestClient {
public:
    TestClient() = default;
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // receive_buffer > 0 shrinks the socket's receive buffer, to play a slow reader.
    bool Connect(uint16_t port, int receive_buffer = 0);
    void Disconnect();
    bool SendRaw(const proto::Bytes& bytes);
    bool Send(const proto::Message& message) { return SendRaw(proto::Encode(message)); }
    void ShutdownWrite();

    // The next message, or nullopt on timeout, end of stream or a broken stream.
    std::optional<proto::Message> Receive(std::chrono::milliseconds timeout = kWait);
    // The next message of type T; frames and video-loss notices met on the way
    // are kept in Frames() and Losses(), anything else is a failure (nullopt).
    template <typename T>
    std::optional<T> Await(std::chrono::milliseconds timeout = kWait);
    // True when the server closes the connection within the timeout; messages
    // before the end are kept in Skipped().
    bool AwaitClose(std::chrono::milliseconds timeout = kWait);

    // Hello, then the SCRAM exchange; true when the server accepted and proved itself.
    bool Login(const std::string& user, const std::string& password);
    // Hello and SCRAM up to the server's verdict: AuthOk or the Error.
    std::optional<proto::Message> TryLogin(const std::string& user, const std::string& password);

    std::vector<proto::Frame>& Frames() { return m_frames; }
    std::vector<proto::VideoLoss>& Losses() { return m_losses; }
    std::vector<proto::Message>& Skipped() { return m_skipped; }

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);  // reads more bytes

    int m_fd = -1;
    bool m_eof = false;
    proto::Bytes m_inbox;
    std::vector<proto::Frame> m_frames;
    std::vector<proto::VideoLoss> m_losses;
    std::vector<proto::Message> m_skipped;
};

template <typename T>
std::optional<T> TestClient::Await(std::chrono::milliseconds timeout) {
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
        } else {
            m_skipped.push_back(std::move(*m));
            return std::nullopt;
        }
    }
}

}  // namespace qs::test
