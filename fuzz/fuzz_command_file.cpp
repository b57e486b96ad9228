// A command file as the host (or anyone who can write to the intake folder)
// could leave it: the reader goes through a real file, as intake does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "intake/command_file.h"

namespace {

// One scratch file for the whole run, in memory, so that no run leaves it
// behind (libFuzzer may end without running exit handlers); the reader opens
// it again through its descriptor's name.
int ScratchFile() {
    static const int fd = memfd_create("fuzz_command_file", 0);
    if (fd < 0) std::abort();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ScratchFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    VideoCommand command;
    if (!ReadCommandFile("/proc/self/fd/" + std::to_string(fd), command)) std::abort();
    return 0;
}
