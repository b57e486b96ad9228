/*
 * Finds a named section in a 64-bit little-endian ELF file in three steps: read the file header,
 * read the header of the section-name string table, then walk every section header and compare its
 * name, terminator included, with the wanted one. Every read goes through ReadAt, which checks the
 * range against the file size first, so a short or inconsistent file ends as Missing instead of
 * reading past its end. Once a name matches, the status is ReadFailed until the section's bytes
 * are actually in hand.
 */
#include <elf.h>

#include <cstring>
#include <fstream>

#include "platform/elf_section.h"

namespace platform {
namespace {

// Reads count bytes at offset, or nothing when the file is too short.
bool ReadAt(std::ifstream& in, uint64_t fileSize, uint64_t offset, void* out, uint64_t count) {
    // Written as count > fileSize - offset rather than offset + count > fileSize, so a huge offset
    // taken from the file cannot wrap the sum; checking offset first keeps the subtraction from
    // underflowing.
    if (offset > fileSize || count > fileSize - offset) return false;
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<uint64_t>(in.gcount()) == count;
}

bool ReadHeader(std::ifstream& in, uint64_t fileSize, Elf64_Ehdr& header) {
    if (!ReadAt(in, fileSize, 0, &header, sizeof header)) return false;
    // Only 64-bit little-endian files whose section headers have the standard size and whose
    // string-table index is in range are accepted; anything else reads as Missing.
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
           header.e_shentsize == sizeof(Elf64_Shdr) && header.e_shstrndx < header.e_shnum;
}

bool ReadSectionHeader(std::ifstream& in, uint64_t fileSize, const Elf64_Ehdr& header,
                       uint16_t index, Elf64_Shdr& section) {
    // e_shoff comes from the file itself; ReadAt rejects any table position that lies beyond the
    // end of the file.
    return ReadAt(in, fileSize, header.e_shoff + uint64_t{index} * sizeof(Elf64_Shdr), &section,
                  sizeof section);
}

}  // namespace

Section ReadElfSection(const std::string& path, const std::string& name) {
    Section result;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return result;
    const uint64_t fileSize = static_cast<uint64_t>(in.tellg());

    Elf64_Ehdr header{};
    Elf64_Shdr names{};
    if (!ReadHeader(in, fileSize, header) ||
        !ReadSectionHeader(in, fileSize, header, header.e_shstrndx, names))
        return result;

    // Comparing wanted.size() bytes, terminator included, keeps ".qs" from matching a stored
    // ".qsversion".
    std::vector<char> wanted(name.begin(), name.end());
    wanted.push_back('\0');
    for (uint16_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        if (!ReadSectionHeader(in, fileSize, header, i, section)) return result;
        // A name offset beyond the string table cannot be a real name, so that section is skipped.
        if (section.sh_name >= names.sh_size) continue;
        std::vector<char> candidate(wanted.size());
        if (!ReadAt(in, fileSize, names.sh_offset + section.sh_name, candidate.data(),
                    candidate.size()) ||
            candidate != wanted)
            continue;
        result.status = SectionStatus::ReadFailed;
        // SHT_NOBITS sections occupy no bytes in the file, so their size says nothing readable; an
        // oversize section is refused before anything is allocated.
        if (section.sh_type == SHT_NOBITS || section.sh_size > kMaxSectionSize) return result;
        std::vector<uint8_t> bytes(section.sh_size);
        if (!ReadAt(in, fileSize, section.sh_offset, bytes.data(), bytes.size())) return result;
        result.status = SectionStatus::Found;
        result.bytes = std::move(bytes);
        return result;
    }
    return result;
}

}  // namespace platform
