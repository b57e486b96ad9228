#pragma once
// Looks for a secret anywhere in this process's writable memory: heaps,
// stacks and anonymous mappings, freed blocks included.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qstest {

// AddressSanitizer maps terabytes of shadow memory as writable: reading it
// all would take hours, so the scan runs in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCanScanMemory = false;
#else
inline constexpr bool kCanScanMemory = true;
#endif

// A secret held XOR-ed with a mask, so that the search does not find the
// needle's own copy.
struct MaskedSecret {
    static constexpr uint8_t kMask = 0xa5;
    std::vector<uint8_t> bytes;

    template <typename Range>
    static MaskedSecret Of(const Range& secret) {
        MaskedSecret m;
        for (auto c : secret) m.bytes.push_back(uint8_t(c) ^ kMask);
        return m;
    }
    MaskedSecret Tail(size_t size) const {
        MaskedSecret m;
        m.bytes.assign(bytes.end() - std::min(size, bytes.size()), bytes.end());
        return m;
    }
};

// How many times the secret occurs in the writable mappings. Reads through
// /proc/self/mem, so a mapping that goes away meanwhile fails one read
// instead of the process.
inline int CountInMemory(const MaskedSecret& secret) {
    const std::vector<uint8_t>& needle = secret.bytes;
    const int mem = open("/proc/self/mem", O_RDONLY);
    if (mem < 0 || needle.empty()) return -1;
    std::ifstream maps("/proc/self/maps");
    std::vector<uint8_t> buffer(1 << 20);
    int found = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.compare(0, 2, "rw") != 0) continue;
        const uintptr_t begin = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // Chunks overlap by the needle's size, so no occurrence is split.
        for (uintptr_t at = begin; at + needle.size() <= end; at += buffer.size() - needle.size()) {
            const size_t want = std::min<uintptr_t>(buffer.size(), end - at);
            const ssize_t got = pread(mem, buffer.data(), want, off_t(at));
            if (got < ssize_t(needle.size())) break;
            for (size_t i = 0; i + needle.size() <= size_t(got); ++i) {
                size_t j = 0;
                while (j < needle.size() && (buffer[i + j] ^ MaskedSecret::kMask) == needle[j]) ++j;
                if (j == needle.size()) ++found;
            }
            if (want < buffer.size()) break;
        }
    }
    close(mem);
    return found;
}

}  // namespace qstest
