// qsserver: the reference video server, and its 'adduser' subcommand.
#include <unistd.h>

#include <asio.hpp>
#include <cstdio>
#include <iostream>
#include <string>

#include "server/config.h"
#include "server/log.h"
#include "server/options.h"
#include "server/server.h"
#include "server/users.h"

namespace {

// Usage is 'qsserver adduser PATH NAME [--admin]'. The password is one line of standard input,
// with a prompt on stderr only when stdin is a terminal. Returns 2 on wrong arguments and 1 when
// no password is given.
int AddUser(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--admin")) {
        std::fputs(qs::server::kUsage, stderr);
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
    // An existing users file is loaded and updated; otherwise a new store starts, so the first
    // adduser creates the file.
    qs::server::UserStore store = access(path.c_str(), F_OK) == 0
                                      ? qs::server::UserStore::Load(path)
                                      : qs::server::UserStore();
    // argc == 5 means '--admin' was given, as checked above.
    store.SetUser(name, password, argc == 5);
    store.Save(path);
    std::fprintf(stderr, "qsserver: stored a verifier for %s in %s\n", name.c_str(), path.c_str());
    return 0;
}

int Serve(int argc, char** argv) {
    using Action = qs::server::CommandLine::Action;
    const qs::server::CommandLine line = qs::server::ParseCommandLine(argc, argv);
    switch (line.action) {
        case Action::kHelp:
            std::fputs(qs::server::kUsage, stdout);
            return 0;
        case Action::kVersion:
            std::fputs(qs::server::kVersionText, stdout);
            return 0;
        case Action::kError:
            std::fprintf(stderr, "qsserver: %s\n%s", line.error.c_str(), qs::server::kUsage);
            return 2;
        case Action::kServe:
            break;
    }
    qs::server::ServerConfig config = qs::server::LoadConfig(line.config_path);
    // ApplyCommandLine works on the values of the loaded file, after LoadConfig's checks have
    // passed.
    qs::server::ApplyCommandLine(line, config);

    asio::io_context io;
    qs::server::Server server(io, std::move(config), qs::server::UserStore::Load(line.users_path));
    // Tests and scripts that asked for port 0 read the chosen port here.
    std::printf("listening on port %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // On SIGINT or SIGTERM the handler calls Stop. io.run returns once the context has no work
    // left, and 'stopped' is then logged.
    signals.async_wait([&](const asio::error_code&, int) { server.Stop(); });
    server.Start();
    io.run();
    qs::server::Log(qs::server::LogLevel::kInfo, "stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Only argv[1] == "adduser" picks the subcommand; anything else goes to the server's own
        // command line.
        if (argc >= 2 && std::string(argv[1]) == "adduser") return AddUser(argc, argv);
        return Serve(argc, argv);
    } catch (const std::exception& e) {
        // Under systemd this is the line that says why the service failed: it goes as an error.
        qs::server::Log(qs::server::LogLevel::kError, e.what());
        // Any exception, such as a ConfigError from a bad file, ends the process with status 1.
        return 1;
    }
}
