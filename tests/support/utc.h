#pragma once
// Command and frame times are local; tests fix the zone so expected values hold anywhere.
#include <cstdlib>
#include <ctime>

namespace qstest {

inline void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

}  // namespace qstest
