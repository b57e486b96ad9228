#pragma once
// Reads a named section of an ELF file: the stand-in for the resources that
// other systems carry inside an executable (version strings, icons).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class SectionStatus {
    Found,
    Missing,     // no readable ELF file, or no section of that name
    ReadFailed,  // the section is listed but its bytes cannot be read
};

struct Section {
    SectionStatus status = SectionStatus::Missing;
    std::vector<uint8_t> bytes;
};

// Sections larger than this are refused rather than allocated.
constexpr uint64_t kMaxSectionSize = 1u << 20;

Section ReadElfSection(const std::string& path, const std::string& name);

}  // namespace platform
