// login_timing: how long the server takes to answer a login's first message
// for a user name that exists and for one that does not, over many tries on
// loopback. A difference would tell an attacker which names exist.
// Usage: login_timing [TRIES]   (bench/login-timing.sh; not a test)
#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "proto/scram.h"
#include "protonet/blocking_client.h"
#include "server/config.h"
#include "server/server.h"
#include "server/users.h"

namespace {

using namespace qs;
using Micros = std::chrono::duration<double, std::micro>;

const char kConfig[] = R"(
[server]
listen = "127.0.0.1:0"

[[camera]]
number = 1
id = 1
name = "Cam"
width = 160
height = 120
fps = 1
)";

// Microseconds from sending AuthStart to the AuthChallenge, on a fresh connection.
double ChallengeMicros(uint16_t port, const std::string& user) {
    protonet::BlockingClient client;
    if (!client.Connect("127.0.0.1", port) || !client.Send(proto::Hello{}) ||
        !client.Await<proto::Welcome>()) {
        std::fprintf(stderr, "login_timing: no greeting from the server\n");
        std::exit(1);
    }
    const proto::ScramClient scram(user, "not the password");
    const auto start = std::chrono::steady_clock::now();
    if (!client.Send(proto::AuthStart{scram.ClientFirst()}) ||
        !client.Await<proto::AuthChallenge>()) {
        std::fprintf(stderr, "login_timing: no challenge for '%s'\n", user.c_str());
        std::exit(1);
    }
    return Micros(std::chrono::steady_clock::now() - start).count();
}

double Mean(const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// The mean of the middle 90%: a busy machine's rare long stalls dominate the plain mean.
double TrimmedMean(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t cut = v.size() / 20;
    return Mean(std::vector<double>(v.begin() + cut, v.end() - cut));
}

void PrintFigures(const char* label, const std::vector<double>& v) {
    std::printf("  %-14s mean %8.2f us   median %8.2f us   middle 90%% mean %8.2f us\n", label,
                Mean(v), Median(v), TrimmedMean(v));
}

}  // namespace

int main(int argc, char** argv) {
    const int tries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1500;
    server::UserStore users;
    users.SetUser("known", "its password", false);
    asio::io_context io;
    server::Server server(io, server::ParseConfig(kConfig, "login_timing"), std::move(users));
    server.Start();
    std::thread thread([&io] { io.run(); });

    for (int i = 0; i < 100; ++i) ChallengeMicros(server.Port(), i % 2 ? "known" : "unknown");
    // Interleaved, each first in turn, so that drift in the machine's load
    // and the cost of the previous connection fall on both alike.
    std::vector<double> known, unknown;
    for (int i = 0; i < tries; ++i) {
        if (i % 2) unknown.push_back(ChallengeMicros(server.Port(), "nosuchuser"));
        known.push_back(ChallengeMicros(server.Port(), "known"));
        if (i % 2 == 0) unknown.push_back(ChallengeMicros(server.Port(), "nosuchuser"));
    }

    asio::post(io, [&] {
        server.Stop();
        io.stop();
    });
    thread.join();

    std::printf("challenge latency, %d tries each, loopback:\n", tries);
    PrintFigures("known user:", known);
    PrintFigures("unknown user:", unknown);
    std::printf("  unknown-known: mean %+8.2f us   median %+8.2f us   middle 90%% mean %+8.2f us\n",
                Mean(unknown) - Mean(known), Median(unknown) - Median(known),
                TrimmedMean(unknown) - TrimmedMean(known));
    return 0;
}
