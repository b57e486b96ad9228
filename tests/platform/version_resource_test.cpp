/*
 * Exercises VersionResource::Parse on text headed "QSVERSION 1", made of a Translation line of
 * four-digit hex pairs and bracketed tables of Name=value lines. It then checks Translations,
 * TranslationTableName and Query on the result. LoadVersionResource reads the same kind of text
 * from a .qsversion section of a built ELF file.
 */
#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include "elf_fixture.h"

namespace {

using platform::VersionLoad;
using platform::VersionResource;

TEST(VersionResource, UsesTheTranslationListAndItsTables) {
    VersionResource resource;
    ASSERT_TRUE(resource.Parse(
        "QSVERSION 1\nTranslation=0407 04e4 0409 04b0\n[040904b0]\nProductName=English\n"
        "[040704e4]\nProductName=Deutsch  \nCompanyName=\n"));
    ASSERT_TRUE(resource.Translations());
    ASSERT_EQ(resource.Translations()->size(), 2u);
    // Translations keep their listed order, so the first pair, 0407 04e4, names table 040704e4
    // even though that table comes second in the text.
    const std::string first = platform::TranslationTableName(resource.Translations()->front());
    EXPECT_EQ(first, "040704e4");
    EXPECT_EQ(resource.Query(first, "ProductName"), "Deutsch  ") << "values stand as written";
    // An empty value gives an empty string while an absent key gives nullopt, so callers can tell
    // the two apart.
    EXPECT_EQ(resource.Query(first, "CompanyName"), "");
    EXPECT_EQ(resource.Query(first, "FileVersion"), std::nullopt);
    EXPECT_EQ(resource.Query("040904b0", "ProductName"), "English");
}

TEST(VersionResource, TranslationListMayBeMissingOrMalformed) {
    // A missing Translation line, an empty one and one with a non-hex field all still parse; only
    // the translation list is left unset.
    for (const char* text : {"QSVERSION 1\n[040904b0]\nProductName=x\n",
                             "QSVERSION 1\nTranslation=\n", "QSVERSION 1\nTranslation=zz 04b0\n"}) {
        SCOPED_TRACE(text);
        VersionResource resource;
        ASSERT_TRUE(resource.Parse(text));
        EXPECT_FALSE(resource.Translations());
    }
}

TEST(VersionResource, OtherFormatsAreRefused) {
    VersionResource resource;
    // Empty text, a different format number, and raw ELF bytes read as text are all refused.
    EXPECT_FALSE(resource.Parse(""));
    EXPECT_FALSE(resource.Parse("QSVERSION 2\nTranslation=0409 04b0\n"));
    EXPECT_FALSE(resource.Parse("\x7f" "ELF garbage"));
}

TEST(VersionResource, LoadsFromTheExecutablesSection) {
    qstest::TempDir dir;
    const std::string good = qstest::ElfWithSections(
        dir, "good", {{".qsversion", "QSVERSION 1\nTranslation=0409 04b0\n[040904b0]\nA=b\n"}});
    const std::string bad = qstest::ElfWithSections(dir, "bad", {{".qsversion", "not it"}});
    const std::string none = qstest::ElfWithSections(dir, "none", {});

    VersionResource resource;
    // One resource object is reused across loads. The result separates a section whose text Parse
    // refuses (ReadFailed) from a file with no such section (NotFound).
    EXPECT_EQ(platform::LoadVersionResource(good, resource), VersionLoad::Loaded);
    EXPECT_EQ(resource.Query("040904b0", "A"), "b");
    EXPECT_EQ(platform::LoadVersionResource(bad, resource), VersionLoad::ReadFailed);
    EXPECT_EQ(platform::LoadVersionResource(none, resource), VersionLoad::NotFound);
}

}  // namespace
