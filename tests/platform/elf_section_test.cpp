/*
 * Builds small ELF files with the elf_fixture helpers and checks ReadElfSection. A named section's
 * bytes come back with status Found, and names must match exactly. Files without the section, or
 * that are not ELF at all, give Missing. Truncated copies never yield Found or any bytes.
 */
#include "platform/elf_section.h"

#include <gtest/gtest.h>

#include "elf_fixture.h"
#include "platform/executable.h"

namespace {

using platform::SectionStatus;

TEST(ElfSection, ReadsANamedSectionOfAnElfFile) {
    qstest::TempDir dir;
    const std::string path = qstest::ElfWithSections(dir, "with", {{".qsicon", "icon bytes"}});
    const auto section = platform::ReadElfSection(path, ".qsicon");
    EXPECT_EQ(section.status, SectionStatus::Found);
    EXPECT_EQ(std::string(section.bytes.begin(), section.bytes.end()), "icon bytes");
    EXPECT_EQ(platform::ReadElfSection(path, ".qsico").status, SectionStatus::Missing)
        << "a prefix of a name is another name";
}

TEST(ElfSection, MissingForFilesWithoutItOrThatAreNoElf) {
    qstest::TempDir dir;
    qstest::WriteFile(dir.File("text"), std::string(200, 'x'));
    qstest::WriteFile(dir.File("empty"), "");
    // The test's own executable stands for a real ELF file lacking the section; the text, empty
    // and absent files cover input that is not ELF or not there.
    for (const std::string& path :
         {platform::ExecutablePath(), dir.File("text"), dir.File("empty"), dir.File("absent")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(platform::ReadElfSection(path, ".qsversion").status, SectionStatus::Missing);
    }
}

TEST(ElfSection, TruncatedFilesNeverReadPastTheirEnd) {
    qstest::TempDir dir;
    const std::string path = qstest::ElfWithSections(dir, "with", {{".qsicon", "icon bytes"}});
    std::ifstream in(path, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cuts range from a few bytes to one byte short of the whole file; any status but Found is
    // accepted, as long as no bytes come back.
    for (size_t cut : {size_t{10}, size_t{64}, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        qstest::WriteFile(dir.File("cut"), whole.substr(0, cut));
        const auto section = platform::ReadElfSection(dir.File("cut"), ".qsicon");
        EXPECT_NE(section.status, SectionStatus::Found);
        EXPECT_TRUE(section.bytes.empty());
    }
}

}  // namespace
