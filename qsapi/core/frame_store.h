#pragma once
// The downloaded frames of one search, held compressed. Frames stay in
// memory up to a byte budget; beyond it they go to an unlinked temporary
// file, so a long search neither fails nor grows memory without bound. The
// file and the number of frames are capped too, so that no server can fill
// the disk or the index.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qsapi/core/anonymous_file.h"

namespace qsapi {

// The default caps: a 1 GiB file, a million frames (an index of about 56 MB).
constexpr size_t kMaxSpillBytes = size_t(1) << 30;
constexpr size_t kMaxStoredFrames = 1'000'000;

class FrameStore {
public:
    struct Info {
        int32_t cameraId = 0;
        int64_t timeMs = 0;  // since 1970 UTC
    };

    // spillDir: where the temporary file is made (it has no name there).
    FrameStore(size_t memoryBudget, std::string spillDir, size_t spillLimit = kMaxSpillBytes,
               size_t maxFrames = kMaxStoredFrames);
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Forgets every frame; the next frame gets index 0.
    void Clear();
    // Appends the next frame in time order; returns its index, or -1 when
    // it could be kept neither in memory nor in the file, or a cap is reached.
    int Append(int32_t cameraId, int64_t timeMs, const uint8_t* data, size_t size);
    int Count() const { return int(m_entries.size()); }
    const Info& At(int index) const { return m_entries[size_t(index)].info; }
    // Copies frame `index` into out; false for an unknown index or a failed read.
    bool Read(int index, std::vector<uint8_t>& out) const;

    size_t MemoryUsed() const { return m_memoryUsed; }
    size_t SpilledBytes() const { return m_fileSize; }

private:
    struct Entry {
        Info info;
        std::vector<uint8_t> bytes;  // empty when spilled
        int64_t fileOffset = -1;
        size_t size = 0;
    };
    bool Spill(Entry& entry, const uint8_t* data, size_t size);

    size_t m_budget;
    std::string m_spillDir;
    size_t m_spillLimit;
    size_t m_maxFrames;
    std::vector<Entry> m_entries;
    size_t m_memoryUsed = 0;
    AnonymousFile m_file;
    size_t m_fileSize = 0;
};

}  // namespace qsapi
