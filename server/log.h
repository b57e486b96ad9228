#pragma once
// One line per event on standard error. Callers never pass secrets: no
// password, proof or key reaches a log line. Under systemd, when standard
// error is the journal, a line carries its level as a "<N>" prefix and no
// time of its own (the journal keeps both); elsewhere it starts with the time
// and the level's word.
#include <string>

namespace qs::server {

enum class LogLevel { kError, kWarning, kInfo };

void Log(LogLevel level, const std::string& line);

}  // namespace qs::server
