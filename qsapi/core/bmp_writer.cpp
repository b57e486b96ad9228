#include "qsapi/core/bmp_writer.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace qsapi {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}

std::vector<uint8_t> Headers(int width, int height, uint32_t rowSize) {
    const uint32_t imageSize = rowSize * uint32_t(height);
    std::vector<uint8_t> h;
    h.reserve(kFileHeaderSize + kInfoHeaderSize);
    h.push_back('B');
    h.push_back('M');
    Put32(h, kFileHeaderSize + kInfoHeaderSize + imageSize);
    Put32(h, 0);
    Put32(h, kFileHeaderSize + kInfoHeaderSize);
    Put32(h, kInfoHeaderSize);
    Put32(h, uint32_t(width));
    Put32(h, uint32_t(height));  // positive: bottom-up
    Put16(h, 1);                 // planes
    Put16(h, 24);
    Put32(h, 0);  // no compression
    Put32(h, imageSize);
    Put32(h, 2835);  // 72 dpi
    Put32(h, 2835);
    Put32(h, 0);
    Put32(h, 0);
    return h;
}

// Fails with the errno of the first failure: closing must not overwrite it.
bool FailWith(int error) {
    errno = error;
    return false;
}

}  // namespace

bool WriteBmp(const std::string& path, const Image& image) {
    if (image.Empty()) return FailWith(ENODATA);
    const uint32_t rowSize = (uint32_t(image.width) * 3 + 3) & ~3u;
    std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const std::vector<uint8_t> headers = Headers(image.width, image.height, rowSize);
    bool ok = std::fwrite(headers.data(), 1, headers.size(), file.get()) == headers.size();
    std::vector<uint8_t> row(rowSize, 0);
    for (int y = image.height - 1; ok && y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            row[x * 3] = uint8_t(p);
            row[x * 3 + 1] = uint8_t(p >> 8);
            row[x * 3 + 2] = uint8_t(p >> 16);
        }
        ok = std::fwrite(row.data(), 1, rowSize, file.get()) == rowSize;
    }
    const int writeError = errno;
    if (std::fclose(file.release()) != 0) return false;
    return ok || FailWith(writeError);
}

}  // namespace qsapi
