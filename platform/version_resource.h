#pragma once
// The executable's version resource, carried in the ELF section
// ".qsversion" as UTF-8 text (format in docs/version-section.md):
//
//   QSVERSION 1
//   Translation=0409 04b0
//   [040904b0]
//   CompanyName=...
//   ProductName=...
//
// The calls mirror the steps of reading a version resource: load it, list
// its translations, then look a string up in one translation's table.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

constexpr const char* kVersionSectionName = ".qsversion";
constexpr const char* kIconSectionName = ".qsicon";

struct Translation {
    uint16_t language = 0;
    uint16_t codePage = 0;
};

enum class VersionLoad {
    Loaded,
    NotFound,    // the file has no version resource
    ReadFailed,  // it has one, but it cannot be read or is not in this format
};

class VersionResource {
public:
    // Parses the section text; false when its first line is not the format's header.
    bool Parse(const std::string& text);

    // The translation list, or nothing when the resource has none.
    const std::optional<std::vector<Translation>>& Translations() const { return m_translations; }

    // The string stored under key in the table named like "040904b0", if any.
    std::optional<std::string> Query(const std::string& table, const std::string& key) const;

private:
    std::optional<std::vector<Translation>> m_translations;
    std::map<std::string, std::map<std::string, std::string>> m_tables;
};

VersionLoad LoadVersionResource(const std::string& executablePath, VersionResource& out);

// "040904b0" for language 0x0409 and code page 0x04b0.
std::string TranslationTableName(const Translation& translation);

}  // namespace platform
