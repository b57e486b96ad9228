/*
 * Writes wider values as their lower half first, giving little-endian order, and reads through
 * Take, which checks and advances the position in one step. A failure latches: later reads return
 * zero or empty, and Remaining reports zero.
 */
#include "proto/bytes.h"

namespace qs::proto {

// 0x1234 is written as the bytes 34 12.
void ByteWriter::U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
}

void ByteWriter::Str16(const std::string& s) {
    U16(static_cast<uint16_t>(s.size()));
    Raw(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

void ByteWriter::Str8(const std::string& s) {
    U8(static_cast<uint8_t>(s.size()));
    Raw(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

bool ByteReader::Take(size_t n) {
    // m_size - m_pos < n cannot overflow even for a huge n, such as a length read from the data.
    if (m_failed || m_size - m_pos < n) {
        m_failed = true;
        return false;
    }
    m_pos += n;
    return true;
}

uint8_t ByteReader::U8() {
    // After Take succeeds the byte just passed sits at m_pos - 1.
    return Take(1) ? m_data[m_pos - 1] : 0;
}

uint16_t ByteReader::U16() {
    if (!Take(2)) return 0;
    const uint8_t* p = m_data + m_pos - 2;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ByteReader::U32() {
    if (!Take(4)) return 0;
    const uint8_t* p = m_data + m_pos - 4;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string ByteReader::Str16() {
    const size_t n = U16();
    // If the length prefix itself was short, the reader has already failed, so even Take(0)
    // returns false here.
    if (!Take(n)) return {};
    return std::string(reinterpret_cast<const char*>(m_data + m_pos - n), n);
}

std::string ByteReader::Str8() {
    const size_t n = U8();
    if (!Take(n)) return {};
    return std::string(reinterpret_cast<const char*>(m_data + m_pos - n), n);
}

Bytes ByteReader::Rest() {
    const size_t n = Remaining();
    if (!Take(n)) return {};
    // Takes everything left, moving the reader to its end; only an earlier failure makes this
    // empty.
    return Bytes(m_data + m_pos - n, m_data + m_pos);
}

}  // namespace qs::proto
