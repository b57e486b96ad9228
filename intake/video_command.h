#pragma once
// One command file as read: what the host asks the viewer to show.
#include <cstdint>
#include <vector>

constexpr int kCommandFieldSize = 80;  // bytes of a text field, terminator included

// A start or end whose text is not a date and time in 1970..2038.
constexpr int32_t kUnreadableTime = -1;

enum CommandMode : int32_t { kModeNone = 0, kModeLive = 1, kModeSearch = 2 };

struct VideoCommand {
    int32_t mode = 0;  // 1 live; every other value is a search
    char server[kCommandFieldSize] = {};
    std::vector<int32_t> cameras;  // host camera numbers in file order
    bool ptz = false;
    int32_t preset = 0;  // zero-based; negative = no preset
    int32_t start = 0;   // seconds since 1970 UTC, or kUnreadableTime
    int32_t end = 0;
    char user[kCommandFieldSize] = {};
    char password[kCommandFieldSize] = {};

    // Back to the empty record, the password wiped from memory.
    void Clear();
};
