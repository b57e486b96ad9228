/*
 * Recovers the archive after a crash and applies retention. RecoverArchive first fits each
 * camera's newest segment file to its index rows, and then removes .seg files that the index does
 * not know. ApplyRetention walks segments oldest first, in pages of 64, and deletes the index rows
 * in a transaction before removing each file. The SearchHolds lock is held from the hold check
 * until the rows are committed.
 */
#include "server/archive/maintenance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "server/log.h"

namespace qs::server {
namespace {

namespace fs = std::filesystem;

// Only names made entirely of digits count as camera folders; other entries are ignored.
bool IsCameraFolder(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    return entry.is_directory() && !name.empty() &&
           name.find_first_not_of("0123456789") == std::string::npos;
}

void RemoveFilesWithoutRows(ArchiveIndex& index, const std::string& folder) {
    for (const fs::directory_entry& camera : fs::directory_iterator(folder)) {
        if (!IsCameraFolder(camera)) continue;
        // Orphans are collected first and removed after the loop, so the directory does not change
        // while it is being iterated.
        std::vector<fs::path> orphans;
        for (const fs::directory_entry& file : fs::directory_iterator(camera.path())) {
            if (file.path().extension() != ".seg") continue;
            const std::string relative =
                camera.path().filename().string() + "/" + file.path().filename().string();
            if (!index.HasFile(relative)) orphans.push_back(file.path());
        }
        for (const fs::path& orphan : orphans) {
            Log(LogLevel::kWarning,
                "recording: removed " + orphan.string() + ", which the index does not know");
            fs::remove(orphan);
        }
    }
}

int64_t FileSize(const std::string& path) {
    struct stat st {};
    // A file that cannot be stat'ed counts as 0 bytes, so all of its rows are cut.
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

void RecoverNewestSegment(ArchiveIndex& index, const std::string& folder, int32_t camera) {
    std::optional<SegmentRow> segment = index.NewestSegment(camera);
    if (!segment) return;
    const std::string path = folder + "/" + segment->file;
    const int64_t size = FileSize(path);
    if (size < segment->bytes) {
        Log(LogLevel::kWarning,
            "recording: " + path + " ends before its indexed frames; dropping their rows");
        Transaction t(index.Db());
        index.CutSegment(*segment, size);
        t.Commit();
        // CutSegment left no frames and removed the row, so the file goes too.
        if (segment->bytes == 0) {
            std::filesystem::remove(path);
            return;
        }
    }
    // The size is read again after any cut. For example, with 5000 bytes indexed and a 5200-byte
    // file, the last 200 bytes are truncated.
    if (FileSize(path) > segment->bytes) {
        Log(LogLevel::kWarning, "recording: cutting the unindexed tail of " + path);
        if (::truncate(path.c_str(), segment->bytes) != 0) {
            throw ArchiveError("cannot cut " + path + ": " + std::strerror(errno));
        }
    }
}

}  // namespace

void RecoverArchive(ArchiveIndex& index, const std::string& folder) {
    for (int32_t camera : index.Cameras()) RecoverNewestSegment(index, folder, camera);
    RemoveFilesWithoutRows(index, folder);
}

int64_t ApplyRetention(ArchiveIndex& index, const std::string& folder, RetentionLimits limits,
                       int64_t now_ms, int64_t total_bytes, const std::set<int64_t>& keep,
                       SearchHolds& holds) {
    constexpr size_t kBatch = 64;
    // A segment whose last frame is older than this is too old.
    const int64_t oldest_kept_ms = now_ms - limits.max_age.count();
    int64_t freed = 0;
    size_t removed = 0;
    bool deferred = false;
    std::optional<SegmentRow> last_seen;
    for (bool more = true; more;) {
        const std::vector<SegmentRow> batch =
            index.OldestSegments(last_seen ? &*last_seen : nullptr, kBatch);
        // Only a full batch can have more rows after it; last_seen is the cursor for the next
        // batch.
        more = batch.size() == kBatch;
        if (more) last_seen = batch.back();
        for (const SegmentRow& segment : batch) {
            const bool too_old = segment.last_ms < oldest_kept_ms;
            const bool over_budget = total_bytes - freed > limits.max_bytes;
            // Stops at the first segment that is neither too old nor needed for the budget; after
            // a deferral, only age drives deletion.
            if (!too_old && (!over_budget || deferred)) {
                more = false;
                break;
            }
            // A kept segment is skipped, and its bytes still count toward the total.
            if (keep.count(segment.id)) continue;
            auto no_new_holds = holds.Lock();
            // A held segment is deferred while the archive stays within the slack above the
            // budget.
            if (holds.Holds(segment) &&
                total_bytes - freed <= limits.max_bytes + limits.held_slack_bytes) {
                deferred = true;
                continue;
            }
            Transaction t(index.Db());
            index.DeleteSegment(segment);
            t.Commit();
            no_new_holds.unlock();
            // Removed only after the commit, so a crash here leaves a file without rows, which
            // recovery later removes.
            std::filesystem::remove(folder + "/" + segment.file);
            freed += segment.bytes;
            ++removed;
        }
    }
    if (removed > 0) {
        Log(LogLevel::kInfo, "recording: retention removed " + std::to_string(removed) +
                                 " segments, " + std::to_string(freed) + " bytes");
    }
    return freed;
}

}  // namespace qs::server
