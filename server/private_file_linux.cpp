/*
 * Reads and replaces the private files with POSIX calls: ReadFileText returns a file's whole text
 * and whether its mode lets group or others read it, while WriteOwnerOnlyFile writes a mode-0600
 * temporary beside the target and renames it over the target.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server/private_file.h"

namespace qs::server {

std::optional<FileText> ReadFileText(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    FileText file;
    char chunk[65536];
    ssize_t got = 0;
    // The mode is taken from the open descriptor, not the path, so it describes the same file
    // whose bytes are read.
    const bool statOk = ::fstat(fd, &st) == 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        file.text.append(chunk, static_cast<size_t>(got));
    ::close(fd);
    // After the loop, got is 0 on a clean end of file and negative when a read failed; a partly
    // read text is never returned.
    if (!statOk || got < 0) {
        error = "read error";
        return std::nullopt;
    }
    file.othersMayRead = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    return file;
}

bool WriteOwnerOnlyFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A zero or failed write ends the loop early; the size check below then fails, and the
        // temporary is removed.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
}

}  // namespace qs::server
