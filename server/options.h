#pragma once
// qsserver's command line (the serving form; 'adduser' has its own): what it
// asks for, or the message that names what is wrong with it.
#include <map>
#include <string>

#include "server/config.h"

namespace qs::server {

struct CommandLine {
    enum class Action { kServe, kHelp, kVersion, kError };
    Action action = Action::kError;
    std::string error;  // "--max-clients: not a number: abc"; for kError only
    std::string config_path;
    std::string users_path;
    std::string listen;                  // HOST:PORT, or empty for the config's
    std::map<std::string, long> limits;  // "max-clients" -> 8; only those given
};

CommandLine ParseCommandLine(int argc, char** argv);

// Puts the command line's listen address and limits over the configuration file's.
void ApplyCommandLine(const CommandLine& line, ServerConfig& config);

extern const char kUsage[];
extern const char kVersionText[];

}  // namespace qs::server
