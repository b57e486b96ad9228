/*
 * Gives the unnamed temporary file on Linux through O_TMPFILE, or through a named file removed
 * right after it is made. pread and pwrite at explicit offsets let reads and writes share no file
 * position.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "qsapi/core/anonymous_file.h"

namespace qsapi {
namespace {

// Runs a pread/pwrite-like call until all of size is done.
template <typename Data, typename Io>
bool TransferAll(int fd, Data* data, size_t size, off_t offset, Io io) {
    // A read or write cut short by EINTR is retried. A zero count, which is end of file for a
    // read, fails instead of looping forever.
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

AnonymousFile::~AnonymousFile() {
    Close();
}

bool AnonymousFile::Open(const std::string& dir) {
    // Closing first keeps a reopen from leaking the earlier descriptor.
    Close();
    m_fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0) return true;
    // File systems without O_TMPFILE: a named file, unlinked at once.
    std::string pattern = dir + "/qsapi-frames.XXXXXX";
    // mkostemp fills in the XXXXXX in place, so the unlink below removes the actual name while the
    // open descriptor stays usable.
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd >= 0) ::unlink(pattern.c_str());
    return m_fd >= 0;
}

void AnonymousFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool AnonymousFile::WriteAt(const uint8_t* data, size_t size, int64_t offset) {
    return m_fd >= 0 && TransferAll(m_fd, data, size, off_t(offset), ::pwrite);
}

bool AnonymousFile::ReadAt(uint8_t* data, size_t size, int64_t offset) const {
    return m_fd >= 0 && TransferAll(m_fd, data, size, off_t(offset), ::pread);
}

}  // namespace qsapi
