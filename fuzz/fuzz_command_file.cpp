// A command file as the host (or anyone who can write to the intake folder)
// could leave it: the reader goes through a real file, as intake does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "intake/command_file.h"

namespace {

// One scratch file for the whole run, removed when the run ends.
const std::string& ScratchPath() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_command_file.XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        std::atexit([] { std::remove(ScratchPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    VideoCommand command;
    if (!ReadCommandFile(ScratchPath(), command)) std::abort();
    return 0;
}
