/*
 * Times one search over loopback: after login it sends StartSearch for cameras 1 to `cameras`,
 * reads the frame total from SearchStarted, then alternates granting credit and receiving messages
 * until SearchDone, counting Frame messages and their data bytes. The server's CPU is sampled
 * before the request and after SearchDone. A failed connect, login, send or receive returns the
 * run with frames -1.
 */
#include "search_client.h"

#include <algorithm>
#include <chrono>
#include <variant>

#include "processes.h"
#include "protonet/blocking_client.h"

namespace bench {
namespace {

constexpr uint32_t kCreditWindow = 32;
constexpr uint32_t kCreditTopUp = kCreditWindow / 2;

// The first call grants the whole window of 32; after that, 16 more only once 16 or fewer granted
// frames are still unreceived, capped at what the total leaves. Example: total 40, granted 32,
// received 16 gives min(16, 8) = 8.
uint32_t CreditToGrant(uint32_t granted, uint32_t received, uint32_t total) {
    uint32_t grant = 0;
    if (granted == 0)
        grant = kCreditWindow;
    else if (granted - received <= kCreditTopUp)
        grant = kCreditTopUp;
    return std::min(grant, total - granted);
}

}  // namespace

SearchRun Search(uint16_t port, pid_t server, const std::string& user, const std::string& password,
                 int32_t start, int32_t end, int cameras) {
    using Clock = std::chrono::steady_clock;
    SearchRun run{-1};
    qs::protonet::BlockingClient client;
    if (!client.Connect("127.0.0.1", port) || !client.Login(user, password)) return run;
    qs::proto::StartSearch request{start, end, {}, 1};
    for (int32_t camera = 1; camera <= cameras; ++camera) request.camera_ids.push_back(camera);
    const double cpu_before = CpuMs(server);
    const auto began = Clock::now();
    if (!client.Send(request)) return run;
    const auto started = client.Await<qs::proto::SearchStarted>();
    if (!started) return run;
    uint32_t granted = 0;
    uint32_t received = 0;
    int64_t bytes = 0;
    while (true) {
        const uint32_t grant = CreditToGrant(granted, received, started->total);
        if (grant > 0 && !client.Send(qs::proto::SearchCredit{grant})) return run;
        granted += grant;
        auto message = client.Receive();
        if (!message) return run;
        // Messages other than Frame and SearchDone are read but not counted.
        if (std::holds_alternative<qs::proto::SearchDone>(*message)) break;
        if (const auto* frame = std::get_if<qs::proto::Frame>(&*message)) {
            ++received;
            bytes += static_cast<int64_t>(frame->data.size());
        }
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    run.server_cpu_seconds = (CpuMs(server) - cpu_before) / 1000;
    run.frames = received;
    run.bytes = bytes;
    return run;
}

}  // namespace bench
