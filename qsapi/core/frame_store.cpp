#include "qsapi/core/frame_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qsapi {
namespace {

// A file that no other process can open and the kernel removes on close.
int OpenAnonymousFile(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = dir + "/qsapi-frames.XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

// Runs a pread/pwrite-like call until all of size is done; false on an
// error or an early end of file.
template <typename Data, typename Io>
bool TransferAll(int fd, Data* data, size_t size, off_t offset, Io io) {
    while (size > 0) {
        const ssize_t n = io(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

}  // namespace

FrameStore::FrameStore(size_t memoryBudget, std::string spillDir, size_t spillLimit,
                       size_t maxFrames)
    : m_budget(memoryBudget),
      m_spillDir(std::move(spillDir)),
      m_spillLimit(spillLimit),
      m_maxFrames(maxFrames) {}

FrameStore::~FrameStore() {
    if (m_fd >= 0) ::close(m_fd);
}

void FrameStore::Clear() {
    m_entries.clear();
    m_memoryUsed = 0;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_fileSize = 0;
}

int FrameStore::Append(int32_t cameraId, int64_t timeMs, const uint8_t* data, size_t size) {
    if (m_entries.size() >= m_maxFrames) return -1;
    Entry entry;
    entry.info = {cameraId, timeMs};
    entry.size = size;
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
    if (size > m_spillLimit - m_fileSize) return false;
    if (m_fd < 0) m_fd = OpenAnonymousFile(m_spillDir);
    if (m_fd < 0 || !TransferAll(m_fd, data, size, off_t(m_fileSize), ::pwrite)) return false;
    entry.fileOffset = int64_t(m_fileSize);
    m_fileSize += size;
    return true;
}

bool FrameStore::Read(int index, std::vector<uint8_t>& out) const {
    if (index < 0 || index >= Count()) return false;
    const Entry& entry = m_entries[size_t(index)];
    if (entry.fileOffset < 0) {
        out = entry.bytes;
        return true;
    }
    out.resize(entry.size);
    return TransferAll(m_fd, out.data(), entry.size, off_t(entry.fileOffset), ::pread);
}

}  // namespace qsapi
