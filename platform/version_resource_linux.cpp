/*
 * Loads the version resource from the executable's ELF section and parses its line-based text: a
 * header line, key=value pairs, and [name] lines that open a string table. Pairs before any table
 * line are global, and only Translation is used among them. LoadVersionResource maps the section
 * status onto VersionLoad, an empty section counting as absent; Query then looks strings up by
 * table name and key.
 */
#include <cstdio>
#include <sstream>

#include "platform/elf_section.h"
#include "platform/version_resource.h"

namespace platform {
namespace {

constexpr const char* kHeader = "QSVERSION 1";

std::vector<Translation> ParseTranslations(const std::string& value) {
    std::vector<Translation> result;
    std::istringstream in(value);
    std::string language, codePage;
    // Words are taken in pairs; a trailing unpaired word is dropped.
    while (in >> language >> codePage) {
        unsigned lang = 0, page = 0;
        char extra = 0;
        // A return of exactly 1 means up to four hex digits with nothing after them: "0409" gives
        // 0x0409, while "04090" or "04x9" leaves a character for %c, stopping the loop with only
        // the pairs read so far.
        if (std::sscanf(language.c_str(), "%4x%c", &lang, &extra) != 1 ||
            std::sscanf(codePage.c_str(), "%4x%c", &page, &extra) != 1)
            break;
        result.push_back({static_cast<uint16_t>(lang), static_cast<uint16_t>(page)});
    }
    return result;
}

}  // namespace

bool VersionResource::Parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return false;
    std::string table;
    while (std::getline(in, line)) {
        // "[040904b0]" makes later pairs belong to table "040904b0"; "[]" sets the name empty, so
        // later pairs count as global again.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            table = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        // Lines without '=', blank lines included, are ignored.
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (table.empty()) {
            // A later Translation line replaces an earlier one.
            if (key == "Translation") m_translations = ParseTranslations(value);
        } else {
            // A repeated key in the same table keeps its last value.
            m_tables[table][key] = value;
        }
    }
    // A Translation line with no valid pair is treated as no translation list at all.
    if (m_translations && m_translations->empty()) m_translations.reset();
    return true;
}

std::optional<std::string> VersionResource::Query(const std::string& table,
                                                  const std::string& key) const {
    const auto t = m_tables.find(table);
    if (t == m_tables.end()) return std::nullopt;
    const auto v = t->second.find(key);
    if (v == t->second.end()) return std::nullopt;
    return v->second;
}

VersionLoad LoadVersionResource(const std::string& executablePath, VersionResource& out) {
    const Section section = ReadElfSection(executablePath, kVersionSectionName);
    if (section.status == SectionStatus::ReadFailed) return VersionLoad::ReadFailed;
    if (section.status == SectionStatus::Missing || section.bytes.empty())
        return VersionLoad::NotFound;
    const std::string text(section.bytes.begin(), section.bytes.end());
    // Parse fails only when the first line is not exactly the header.
    return out.Parse(text) ? VersionLoad::Loaded : VersionLoad::ReadFailed;
}

std::string TranslationTableName(const Translation& translation) {
    char name[9];
    // Language 0x0409 and code page 0x04b0 give "040904b0": eight hex digits plus the terminator
    // fill the nine-byte buffer.
    std::snprintf(name, sizeof name, "%04x%04x", translation.language, translation.codePage);
    return name;
}

}  // namespace platform
