#pragma once
// Keeping the archive consistent and within its limits: recovery after a
// crash, and retention by age and by disk budget.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "server/archive/index.h"
#include "server/archive/search_holds.h"

namespace qs::server {

// Cuts each camera's newest segment to what the index holds (a torn tail
// after a crash), drops its rows that point past the file's end, and removes
// segment files without rows. Older segments are never touched: their data
// was made durable before their rows were committed.
void RecoverArchive(ArchiveIndex& index, const std::string& folder);

struct RetentionLimits {
    std::chrono::milliseconds max_age;
    int64_t max_bytes;  // of segment data
    // How far past max_bytes segments that searches hold may take the archive.
    int64_t held_slack_bytes;
};

// Deletes the oldest segments across cameras while their last frame is older
// than max_age or the total exceeds max_bytes; `keep` (segments being written)
// are spared. Segments that a search holds are deferred while the total stays
// within max_bytes + held_slack_bytes, and newer ones are then not deleted
// for the budget in their place: oldest first holds. Rows go first, in a
// transaction, then the file: a crash between leaves a file without rows,
// which recovery removes. Returns the bytes freed.
int64_t ApplyRetention(ArchiveIndex& index, const std::string& folder, RetentionLimits limits,
                       int64_t now_ms, int64_t total_bytes, const std::set<int64_t>& keep,
                       SearchHolds& holds);

}  // namespace qs::server
