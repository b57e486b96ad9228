#pragma once
// A temporary file that has no name: no other process can open it and the
// system removes it when it is closed. Reads and writes go to given offsets.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qsapi {

class AnonymousFile {
public:
    AnonymousFile() = default;
    ~AnonymousFile();
    AnonymousFile(const AnonymousFile&) = delete;
    AnonymousFile& operator=(const AnonymousFile&) = delete;

    // Makes the file in dir; false when it cannot be made.
    bool Open(const std::string& dir);
    bool IsOpen() const { return m_fd >= 0; }
    void Close();
    // All of size or false: an error or an early end of file.
    bool WriteAt(const uint8_t* data, size_t size, int64_t offset);
    bool ReadAt(uint8_t* data, size_t size, int64_t offset) const;

private:
    int m_fd = -1;
};

}  // namespace qsapi
