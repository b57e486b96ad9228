#include "server/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

namespace qs::server {

const char kUsage[] =
    "usage: qsserver --config CAMERAS.toml --users USERS.toml [--listen HOST:PORT]\n"
    "                [--max-clients N] [--max-unauthenticated N]\n"
    "                [--max-unauthenticated-per-address N] [--first-message-timeout-ms N]\n"
    "                [--login-timeout-ms N] [--login-free-failures N]\n"
    "                [--login-failure-delay-ms N] [--login-failure-delay-max-ms N]\n"
    "       qsserver --help | --version\n"
    "       qsserver adduser USERS.toml NAME [--admin]   (password on standard input)\n";

const char kVersionText[] = "qsserver " QSSERVER_VERSION "\n";

namespace {

using std::chrono::milliseconds;

// A limit the command line may set over the configuration file's.
struct Limit {
    const char* name;
    long min;
    std::function<void(ServerConfig&, long)> set;
};

const std::vector<Limit>& Limits() {
    static const std::vector<Limit> limits = {
        {"max-clients", 1, [](ServerConfig& c, long v) { c.max_clients = size_t(v); }},
        {"max-unauthenticated", 1,
         [](ServerConfig& c, long v) { c.max_unauthenticated = size_t(v); }},
        {"max-unauthenticated-per-address", 1,
         [](ServerConfig& c, long v) { c.max_unauthenticated_per_address = size_t(v); }},
        {"first-message-timeout-ms", 1,
         [](ServerConfig& c, long v) { c.first_message_timeout = milliseconds(v); }},
        {"login-timeout-ms", 1, [](ServerConfig& c, long v) { c.login_timeout = milliseconds(v); }},
        {"login-free-failures", 0,
         [](ServerConfig& c, long v) { c.login_throttle.free_failures = uint32_t(v); }},
        {"login-failure-delay-ms", 1,
         [](ServerConfig& c, long v) { c.login_throttle.first_delay = milliseconds(v); }},
        {"login-failure-delay-max-ms", 1,
         [](ServerConfig& c, long v) { c.login_throttle.max_delay = milliseconds(v); }},
    };
    return limits;
}

// getopt_long's answers for the options that are not limits; a limit answers its index.
enum : int { kConfig = 1000, kUsers, kListen, kHelp, kVersion };

std::vector<option> LongOptions() {
    std::vector<option> options = {
        {"config", required_argument, nullptr, kConfig},
        {"users", required_argument, nullptr, kUsers},
        {"listen", required_argument, nullptr, kListen},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
    };
    for (size_t i = 0; i < Limits().size(); ++i)
        options.push_back({Limits()[i].name, required_argument, nullptr, int(i)});
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// The whole text as a decimal number at least min, or an error that says why not.
std::string ReadLimit(const Limit& limit, const char* text, long& value) {
    const std::string name = std::string("--") + limit.name;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0') return name + ": not a number: " + text;
    if (errno == ERANGE) return name + ": out of range: " + text;
    if (value < limit.min)
        return name + ": must be at least " + std::to_string(limit.min) + ": " + text;
    return "";
}

// What is wrong with a listen address, in the words the configuration file gets.
std::string ListenError(const char* host_port) {
    ServerConfig scratch;
    try {
        SetListenAddress(scratch, host_port);
    } catch (const ConfigError& e) {
        return std::string("--listen: ") + e.what();
    }
    return "";
}

CommandLine Error(std::string what) {
    CommandLine line;
    line.error = std::move(what);
    return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    const std::vector<option> options = LongOptions();
    CommandLine line;
    optind = 0;  // glibc starts afresh, so that a second parse in one process works
    opterr = 0;  // the messages below name the option instead
    for (;;) {
        const int previous = optind ? optind : 1;
        // "+": stop at the first operand, an error here, instead of moving it to the end;
        // ":": tell a missing value from an unknown option.
        const int got = getopt_long(argc, argv, "+:", options.data(), nullptr);
        if (got == -1) break;
        const std::string arg = previous < argc ? argv[previous] : "";
        if (got == '?') return Error("unknown option: " + arg);
        if (got == ':') return Error(arg + ": needs a value");
        switch (got) {
            case kConfig:
                line.config_path = optarg;
                break;
            case kUsers:
                line.users_path = optarg;
                break;
            case kListen:
                if (std::string why = ListenError(optarg); !why.empty()) return Error(why);
                line.listen = optarg;
                break;
            case kHelp:
                line.action = CommandLine::Action::kHelp;
                return line;
            case kVersion:
                line.action = CommandLine::Action::kVersion;
                return line;
            default: {
                const Limit& limit = Limits()[size_t(got)];
                long value = 0;
                if (std::string why = ReadLimit(limit, optarg, value); !why.empty())
                    return Error(why);
                line.limits[limit.name] = value;
            }
        }
    }
    if (optind < argc) return Error(std::string("unexpected argument: ") + argv[optind]);
    if (line.config_path.empty()) return Error("--config is required");
    if (line.users_path.empty()) return Error("--users is required");
    line.action = CommandLine::Action::kServe;
    return line;
}

void ApplyCommandLine(const CommandLine& line, ServerConfig& config) {
    if (!line.listen.empty()) SetListenAddress(config, line.listen);
    for (const Limit& limit : Limits()) {
        const auto given = line.limits.find(limit.name);
        if (given != line.limits.end()) limit.set(config, given->second);
    }
}

}  // namespace qs::server
