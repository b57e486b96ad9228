// qsserver: the reference video server, and its 'adduser' subcommand.
#include <unistd.h>

#include <asio.hpp>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "server/config.h"
#include "server/log.h"
#include "server/server.h"
#include "server/users.h"

namespace {

const char kUsage[] =
    "usage: qsserver --config CAMERAS.toml --users USERS.toml [--listen HOST:PORT]\n"
    "                [--max-clients N] [--max-unauthenticated N]\n"
    "                [--max-unauthenticated-per-address N] [--first-message-timeout-ms N]\n"
    "                [--login-timeout-ms N] [--login-free-failures N]\n"
    "                [--login-failure-delay-ms N] [--login-failure-delay-max-ms N]\n"
    "       qsserver adduser USERS.toml NAME [--admin]   (password on standard input)\n";

int AddUser(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--admin")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string path = argv[2];
    const std::string name = argv[3];
    if (isatty(STDIN_FILENO)) std::fprintf(stderr, "password for %s: ", name.c_str());
    std::string password;
    if (!std::getline(std::cin, password) || password.empty()) {
        std::fputs("qsserver: no password on standard input\n", stderr);
        return 1;
    }
    qs::server::UserStore store = access(path.c_str(), F_OK) == 0
                                      ? qs::server::UserStore::Load(path)
                                      : qs::server::UserStore();
    store.SetUser(name, password, argc == 5);
    store.Save(path);
    std::fprintf(stderr, "qsserver: stored a verifier for %s in %s\n", name.c_str(), path.c_str());
    return 0;
}

struct Options {
    std::string config_path;
    std::string users_path;
    std::string listen;
    std::map<std::string, long> numbers;  // "--max-clients" -> 8; only those given
};

// The limits a command-line option may override, with where each goes.
using Setter = std::function<void(qs::server::ServerConfig&, long)>;
const std::map<std::string, Setter>& NumberOptions() {
    using qs::server::ServerConfig;
    using ms = std::chrono::milliseconds;
    static const std::map<std::string, Setter> options = {
        {"--max-clients", [](ServerConfig& c, long v) { c.max_clients = size_t(v); }},
        {"--max-unauthenticated",
         [](ServerConfig& c, long v) { c.max_unauthenticated = size_t(v); }},
        {"--max-unauthenticated-per-address",
         [](ServerConfig& c, long v) { c.max_unauthenticated_per_address = size_t(v); }},
        {"--first-message-timeout-ms",
         [](ServerConfig& c, long v) { c.first_message_timeout = ms(v); }},
        {"--login-timeout-ms", [](ServerConfig& c, long v) { c.login_timeout = ms(v); }},
        {"--login-free-failures",
         [](ServerConfig& c, long v) { c.login_throttle.free_failures = uint32_t(v); }},
        {"--login-failure-delay-ms",
         [](ServerConfig& c, long v) { c.login_throttle.first_delay = ms(v); }},
        {"--login-failure-delay-max-ms",
         [](ServerConfig& c, long v) { c.login_throttle.max_delay = ms(v); }},
    };
    return options;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--config") {
            o.config_path = value;
        } else if (arg == "--users") {
            o.users_path = value;
        } else if (arg == "--listen") {
            o.listen = value;
        } else if (NumberOptions().count(arg)) {
            const long number = std::stol(value);
            if (number < 0 || (number == 0 && arg != "--login-free-failures")) return false;
            o.numbers[arg] = number;
        } else {
            return false;
        }
    }
    return !o.config_path.empty() && !o.users_path.empty();
}

int Serve(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    qs::server::ServerConfig config = qs::server::LoadConfig(o.config_path);
    if (!o.listen.empty()) qs::server::SetListenAddress(config, o.listen);
    for (const auto& [option, number] : o.numbers) NumberOptions().at(option)(config, number);

    asio::io_context io;
    qs::server::Server server(io, std::move(config), qs::server::UserStore::Load(o.users_path));
    // Tests and scripts that asked for port 0 read the chosen port here.
    std::printf("listening on port %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code&, int) { server.Stop(); });
    server.Start();
    io.run();
    qs::server::Log("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 2 && std::string(argv[1]) == "adduser") return AddUser(argc, argv);
        return Serve(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qsserver: %s\n", e.what());
        return 1;
    }
}
