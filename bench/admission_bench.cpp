// Logins under a connection flood: starts qsserver, opens idle connections
// and slow-loris senders from several 127.0.0.x addresses (each reconnecting
// at once when the server closes it), and meanwhile logs in again and again
// as a real user, printing the logins' success and latency and the server's
// memory and descriptors. Loopback only; bounded in count and time.
// Usage: admission_bench QSSERVER [SECONDS] [IDLE] [LORIS] [RECONNECT_MS]
#include <netinet/in.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "proto/codec.h"
#include "protonet/blocking_client.h"
#include "server/users.h"

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// The real user's account, written into the server's user file by WriteFiles and used for every
// measured login.
constexpr char kUser[] = "bench";
constexpr char kPassword[] = "bench-password";
// Sources cycle over this many loopback addresses, so each address carries about a tenth of the
// flood.
constexpr int kAttackerAddresses = 10;  // 127.0.0.1 (the real user's too) to 127.0.0.10
// A slow-loris connection sends one byte of its script per interval.
constexpr auto kDrip = std::chrono::milliseconds(500);

// Counted on the attackers' thread, read at the end.
struct Counts {
    // Successful connects, reconnects included.
    uint64_t connects = 0;
    // Reads that ended in an error or end of stream while the connection was not being stopped.
    uint64_t closed_by_server = 0;
};

// One hostile connection: sends nothing, or one byte of a login per drip;
// reconnects from the same address when the server closes it, after a pause.
class Attacker : public std::enable_shared_from_this<Attacker> {
public:
    // Every instance shares one io_context and one Counts, so all their handlers run on the single
    // thread that calls io.run().
    Attacker(asio::io_context& io, tcp::endpoint server, std::string source, bool loris,
             std::chrono::milliseconds pause, Counts& counts)
        : m_io(io),
          m_server(server),
          m_source(asio::ip::make_address(source)),
          m_loris(loris),
          m_pause(pause),
          m_counts(counts),
          m_socket(io),
          m_timer(io) {
        // The script is the start of a real login, a Hello followed by an AuthStart, so the server
        // sees a client that is slowly sending valid bytes.
        m_script = qs::proto::Encode(qs::proto::Hello{});
        const auto start = qs::proto::Encode(qs::proto::AuthStart{"n,,n=bench,r=slowloris"});
        m_script.insert(m_script.end(), start.begin(), start.end());
    }

    void Connect() {
        // A fresh socket for each attempt, since a closed or failed one cannot be connected again.
        m_socket = tcp::socket(m_io);
        m_socket.open(tcp::v4());
        // Lets connect() choose the port for the whole address pair, so churn does not run out.
        const int one = 1;
        setsockopt(m_socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        asio::error_code ec;
        m_socket.bind({m_source, 0}, ec);
        // Restarts the script from its first byte on every new connection.
        m_sent = 0;
        m_socket.async_connect(m_server, [self = shared_from_this()](const asio::error_code& e) {
            // A failed connect retries after the default 100 ms, not after m_pause.
            if (e) return self->RetryLater();
            ++self->m_counts.connects;
            self->Read();
            if (self->m_loris) self->Drip();
        });
    }

    // Must run on the io thread; main posts it there so that it never races a handler touching the
    // socket or timer.
    void Stop() {
        m_stopped = true;
        asio::error_code ignored;
        m_timer.cancel();
        m_socket.close(ignored);
    }

private:
    void RetryLater(std::chrono::milliseconds pause = std::chrono::milliseconds(100)) {
        if (m_stopped) return;
        m_timer.expires_after(pause);
        m_timer.async_wait([self = shared_from_this()](const asio::error_code& e) {
            // A cancelled wait (from Stop) or a stop flag set meanwhile ends the chain of
            // reconnects.
            if (!e && !self->m_stopped) self->Connect();
        });
    }

    void Read() {
        // Reads and discards whatever the server sends; the read chain only ends on an error.
        m_socket.async_read_some(asio::buffer(m_inbox),
                                 [self = shared_from_this()](const asio::error_code& e, size_t) {
                                     // Data received: keep reading.
                                     if (!e) return self->Read();
                                     if (self->m_stopped) return;
                                     // End of stream and reset both count as a close by the
                                     // server.
                                     ++self->m_counts.closed_by_server;
                                     // Cancels a pending drip so it does not write to the next
                                     // connection's socket.
                                     self->m_timer.cancel();
                                     asio::error_code ignored;
                                     self->m_socket.close(ignored);
                                     // A pause of 0 reconnects at once, without going through the
                                     // timer.
                                     if (self->m_pause.count() == 0) return self->Connect();
                                     self->RetryLater(self->m_pause);
                                 });
    }

    // Shares m_timer with RetryLater; only one of them is pending at a time, because the drip
    // stops once the socket closes.
    void Drip() {
        m_timer.expires_after(kDrip);
        m_timer.async_wait([self = shared_from_this()](const asio::error_code& e) {
            if (e || self->m_stopped || !self->m_socket.is_open()) return;
            // Once the whole script is sent the connection stays silent until the server closes
            // it.
            if (self->m_sent >= self->m_script.size()) return;  // then it just waits
            asio::error_code ignored;
            // Write errors are ignored; a broken connection is noticed by the pending read, which
            // counts it and reconnects.
            self->m_socket.write_some(asio::buffer(&self->m_script[self->m_sent++], 1), ignored);
            self->Drip();
        });
    }

    asio::io_context& m_io;
    tcp::endpoint m_server;
    asio::ip::address m_source;
    bool m_loris;
    std::chrono::milliseconds m_pause;
    Counts& m_counts;
    tcp::socket m_socket;
    asio::steady_timer m_timer;
    std::array<uint8_t, 4096> m_inbox{};
    std::vector<uint8_t> m_script;
    size_t m_sent = 0;
    bool m_stopped = false;
};

// VmRSS of a process in KiB; 0 when unknown.
long RssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The text after the "VmRSS:" prefix is parsed by stol, which skips leading whitespace and
        // stops at " kB", so "VmRSS:   12345 kB" gives 12345.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Counts the entries of /proc/PID/fd; any error stops the count, giving 0 or a partial count.
long OpenFds(pid_t pid) {
    std::error_code ec;
    long n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank with rounding: for 5 values p 0.5 gives 0.5*4+0.5 = 2.5, index 2; p 0.99 gives
    // 4.46, index 4, the maximum.
    const size_t i = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[i];
}

struct Setup {
    std::filesystem::path dir;
    std::string cameras;
    std::string users;
};

// Writes a one-camera config and a user file with the bench account into a per-process temporary
// folder that main removes at the end.
Setup WriteFiles() {
    Setup s;
    s.dir =
        std::filesystem::temp_directory_path() / ("qs-admission-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(s.dir);
    s.cameras = (s.dir / "cameras.toml").string();
    s.users = (s.dir / "users.toml").string();
    std::ofstream(s.cameras) << "[[camera]]\nnumber = 1\nid = 1\nname = \"One\"\n"
                                "width = 160\nheight = 120\nfps = 5\n";
    qs::server::UserStore users;
    users.SetUser(kUser, kPassword, false);
    users.Save(s.users);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: admission_bench QSSERVER [SECONDS] [IDLE] [LORIS] [RECONNECT_MS]\n",
                   stderr);
        return 2;
    }
    // Defaults: 20 s, 1000 idle and 100 slow-loris connections, a reconnect pause of 1000 ms.
    const int seconds = argc > 2 ? std::stoi(argv[2]) : 20;
    const int idle = argc > 3 ? std::stoi(argv[3]) : 1000;
    const int loris = argc > 4 ? std::stoi(argv[4]) : 100;
    const std::chrono::milliseconds pause(argc > 5 ? std::stoi(argv[5]) : 1000);
    // The flood builds up for a third of the run, capped at 3 s: 20 s gives 3 s, 6 s gives 2 s.
    const auto ramp = std::chrono::seconds(std::min(3, seconds / 3));

    const Setup files = WriteFiles();
    // Runs qsserver on a free loopback port with the files just written, then waits until it
    // accepts connections.
    const uint16_t port = bench::FreeLoopbackPort();
    bench::Child server({argv[1], "--config", files.cameras, "--users", files.users, "--listen",
                         "127.0.0.1:" + std::to_string(port)});
    if (server.Pid() <= 0 || !bench::WaitForListener(port)) {
        std::fputs("admission_bench: the server did not start\n", stderr);
        return 1;
    }
    const long rss_before = RssKiB(server.Pid());

    asio::io_context io;
    Counts counts;
    std::vector<std::shared_ptr<Attacker>> attackers;
    const tcp::endpoint target(asio::ip::make_address("127.0.0.1"), port);
    for (int i = 0; i < idle + loris; ++i) {
        const std::string source = "127.0.0." + std::to_string(1 + i % kAttackerAddresses);
        attackers.push_back(
            std::make_shared<Attacker>(io, target, source, i >= idle, pause, counts));
        attackers.back()->Connect();
    }
    // One thread runs every handler, so Counts is updated without a lock and read only after join.
    std::thread attack([&io] { io.run(); });

    // The real user, from 127.0.0.1 like a tenth of the attackers.
    std::this_thread::sleep_for(ramp);
    const long rss_attacked = RssKiB(server.Pid());
    long rss_peak = rss_attacked, fds_peak = 0;
    std::vector<double> latencies_ms;
    int failed = 0;
    // Subtracts the ramp so the whole run lasts about `seconds`.
    const auto end = Clock::now() + std::chrono::seconds(seconds) - ramp;
    while (Clock::now() < end) {
        qs::protonet::BlockingClient user;
        const auto start = Clock::now();
        // Each sample is a fresh connection and login; the time covers both, and a failed connect
        // skips the login.
        const bool ok = user.Connect("127.0.0.1", port) && user.Login(kUser, kPassword);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (ok) {
            latencies_ms.push_back(ms);
        } else {
            ++failed;
        }
        user.Disconnect();
        // Memory and descriptors are sampled after each login, so the peaks are only as fine as
        // the login rate.
        rss_peak = std::max(rss_peak, RssKiB(server.Pid()));
        fds_peak = std::max(fds_peak, OpenFds(server.Pid()));
        // Pauses 50 ms between logins so the measuring loop does not add load of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const long rss_end = RssKiB(server.Pid());
    // When every connection has stopped and its handlers have finished, io.run() runs out of work
    // and the thread ends.
    asio::post(io, [&] {
        for (auto& a : attackers) a->Stop();
    });
    attack.join();

    // Total tries include failed ones; the success rate guards against dividing by zero when none
    // were made.
    const size_t total = latencies_ms.size() + size_t(failed);
    std::printf(
        "attack: %d idle + %d slow-loris connections from %d addresses (127.0.0.1-%d), "
        "%d s, reconnecting %lld ms after being closed\n",
        idle, loris, kAttackerAddresses, kAttackerAddresses, seconds,
        static_cast<long long>(pause.count()));
    std::printf("attackers: %llu connections made, %llu closed by the server\n",
                static_cast<unsigned long long>(counts.connects),
                static_cast<unsigned long long>(counts.closed_by_server));
    std::printf("logins: %zu of %zu succeeded (%.1f%%)\n", latencies_ms.size(), total,
                total ? 100.0 * double(latencies_ms.size()) / double(total) : 0.0);
    std::printf("login latency ms: p50 %.1f  p99 %.1f  max %.1f\n", Percentile(latencies_ms, 0.5),
                Percentile(latencies_ms, 0.99), Percentile(latencies_ms, 1.0));
    std::printf("server RSS KiB: before %ld, after %lld s of attack %ld, peak %ld, end %ld\n",
                rss_before, static_cast<long long>(ramp.count()), rss_attacked, rss_peak, rss_end);
    std::printf("server open descriptors, peak: %ld\n", fds_peak);
    std::filesystem::remove_all(files.dir);
    return 0;
}
