#pragma once
#include <string>

namespace platform {

// Full path of the running executable, resolved by the system rather than
// taken from argv[0], which may be a bare name found through PATH.
std::string ExecutablePath();

}  // namespace platform
