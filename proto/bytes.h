#pragma once
// Little-endian writing and bounds-checked reading of byte buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qs::proto {

using Bytes = std::vector<uint8_t>;

// Appends little-endian values to a buffer.
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) : m_out(out) {}
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Raw(const uint8_t* data, size_t size) { m_out.insert(m_out.end(), data, data + size); }
    // A string with a 16-bit length; the caller keeps it within 65535 bytes.
    void Str16(const std::string& s);
    // A string with an 8-bit length; the caller keeps it within 255 bytes.
    void Str8(const std::string& s);

private:
    Bytes& m_out;
};

// Reads little-endian values; any read past the end marks the reader failed
// and yields zero, so a decoder checks Ok() once at the end.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    std::string Str16();
    std::string Str8();
    // Everything that is left.
    Bytes Rest();
    size_t Remaining() const { return m_failed ? 0 : m_size - m_pos; }
    bool Ok() const { return !m_failed; }
    bool AtEnd() const { return !m_failed && m_pos == m_size; }
    void Fail() { m_failed = true; }

private:
    bool Take(size_t n);  // true when n more bytes are there; advances past them

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

}  // namespace qs::proto
