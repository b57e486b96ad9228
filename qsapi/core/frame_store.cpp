/*
 * Append keeps each frame in memory while the budget allows; otherwise it writes the frame at the
 * end of a spill file and records its offset. Entries sit in a vector whose position is the frame
 * index, and Read copies from memory or from the file. Clear closes the file, so the next spill
 * opens a fresh one.
 */
#include "qsapi/core/frame_store.h"

namespace qsapi {

FrameStore::FrameStore(size_t memoryBudget, std::string spillDir, size_t spillLimit,
                       size_t maxFrames)
    : m_budget(memoryBudget),
      m_spillDir(std::move(spillDir)),
      m_spillLimit(spillLimit),
      m_maxFrames(maxFrames) {}

FrameStore::~FrameStore() = default;

void FrameStore::Clear() {
    m_entries.clear();
    m_memoryUsed = 0;
    m_file.Close();
    m_fileSize = 0;
}

int FrameStore::Append(int32_t cameraId, int64_t timeMs, const uint8_t* data, size_t size) {
    // The frame cap is checked before any memory or file space is used.
    if (m_entries.size() >= m_maxFrames) return -1;
    Entry entry;
    entry.info = {cameraId, timeMs};
    entry.size = size;
    // The check is made per frame, so a small frame can still fit in memory after a larger one was
    // spilled.
    if (m_memoryUsed + size <= m_budget) {
        entry.bytes.assign(data, data + size);
        m_memoryUsed += size;
    } else if (!Spill(entry, data, size)) {
        return -1;
    }
    m_entries.push_back(std::move(entry));
    return Count() - 1;
}

bool FrameStore::Spill(Entry& entry, const uint8_t* data, size_t size) {
    // Subtracting avoids overflow in the sum; m_fileSize only grows after this check, so it never
    // passes m_spillLimit.
    if (size > m_spillLimit - m_fileSize) return false;
    if (!m_file.IsOpen() && !m_file.Open(m_spillDir)) return false;
    if (!m_file.WriteAt(data, size, int64_t(m_fileSize))) return false;
    // The offset is set only after a successful write; on failure the entry is never appended.
    entry.fileOffset = int64_t(m_fileSize);
    m_fileSize += size;
    return true;
}

bool FrameStore::Read(int index, std::vector<uint8_t>& out) const {
    if (index < 0 || index >= Count()) return false;
    const Entry& entry = m_entries[size_t(index)];
    // An offset of -1 marks a frame held in memory.
    if (entry.fileOffset < 0) {
        out = entry.bytes;
        return true;
    }
    out.resize(entry.size);
    return m_file.ReadAt(out.data(), entry.size, entry.fileOffset);
}

}  // namespace qsapi
