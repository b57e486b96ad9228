#pragma once
// The few file operations that command intake needs. None of them waits on
// what stands under a name (a FIFO would hold an open until some process
// writes to it), and only a regular file counts as a file.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>

namespace platform {

enum class FileKind { Missing, Regular, Other };

// What stands under path, found without opening it. Links are followed; a
// link that leads nowhere is Other, as its name is taken all the same.
FileKind KindOf(const std::string& path);

// Opens path for reading when it is a regular file, checked on the open file
// so that nothing swapped in after an earlier look is read; null otherwise.
std::FILE* OpenRegularFile(const std::string& path);

// Device, inode, size and modification time: a file written anew under the
// same name is another file.
using FileIdentity = std::tuple<uint64_t, uint64_t, int64_t, int64_t>;
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Removes a file; never a folder.
bool RemoveFile(const std::string& path);

}  // namespace platform
