#pragma once
// One line per event on standard error. Callers never pass secrets: no
// password, proof or key reaches a log line.
#include <string>

namespace qs::server {

void Log(const std::string& line);

}  // namespace qs::server
