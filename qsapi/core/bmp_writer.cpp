/*
 * Writes an Image as an uncompressed 24-bit BMP: the 54 bytes of headers, then the rows from the
 * bottom up. Each pixel is written lowest byte first, and each row is padded to a multiple of 4
 * bytes.
 */
#include "qsapi/core/bmp_writer.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "proto/bytes.h"

namespace qsapi {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

std::vector<uint8_t> Headers(int width, int height, uint32_t rowSize) {
    // For example, a width of 5 and a height of 2 give rows of 16 bytes and 32 bytes of pixels.
    const uint32_t imageSize = rowSize * uint32_t(height);
    std::vector<uint8_t> h;
    h.reserve(kFileHeaderSize + kInfoHeaderSize);
    qs::proto::ByteWriter w(h);
    w.U8('B');
    w.U8('M');
    w.U32(kFileHeaderSize + kInfoHeaderSize + imageSize);
    w.U32(0);
    w.U32(kFileHeaderSize + kInfoHeaderSize);
    w.U32(kInfoHeaderSize);
    w.U32(uint32_t(width));
    w.U32(uint32_t(height));  // positive: bottom-up
    w.U16(1);                 // planes
    w.U16(24);
    w.U32(0);  // no compression
    w.U32(imageSize);
    w.U32(2835);  // 72 dpi
    w.U32(2835);
    w.U32(0);
    w.U32(0);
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
    // Rounds 3 bytes a pixel up to a multiple of 4: a width of 5 gives 15, then 18, masked to 16.
    const uint32_t rowSize = (uint32_t(image.width) * 3 + 3) & ~3u;
    std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const std::vector<uint8_t> headers = Headers(image.width, image.height, rowSize);
    bool ok = std::fwrite(headers.data(), 1, headers.size(), file.get()) == headers.size();
    // The padding bytes stay zero because the loop fills only the first width * 3 bytes.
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
    // errno is saved before fclose, which may change it.
    const int writeError = errno;
    // fclose flushes buffered data, so its failure also counts as a failed write, with its own
    // errno.
    if (std::fclose(file.release()) != 0) return false;
    return ok || FailWith(writeError);
}

}  // namespace qsapi
