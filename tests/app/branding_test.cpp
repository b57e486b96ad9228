/*
 * Tests how names are read from a text version resource in a generated ELF program, and the
 * defaults and standard-output messages used when that resource is missing or unreadable. Each
 * test builds a small program whose .qsversion section holds the resource text. It then checks
 * GetProductName, GetCompanyName, IsOwnBrand and ReadVersionString while capturing what they
 * print.
 */
#include "branding/branding.h"

#include <gtest/gtest.h>

#include "elf_fixture.h"

namespace {

// A valid header with one translation whose section follows, so a test only appends its keys.
const std::string kHeader = "QSVERSION 1\nTranslation=0409 04b0\n[040904b0]\n";

class Branding : public testing::Test {
protected:
    // A program whose version resource holds `text`.
    wxString ProgramWith(const std::string& text) {
        // The counter gives each program its own file name inside the temporary directory.
        return qstest::ElfWithSections(m_dir, "p" + std::to_string(m_count++),
                                       {{".qsversion", text}});
    }

    // Runs fn and returns what it wrote to standard output.
    template <class Fn>
    static std::string Stdout(Fn fn) {
        testing::internal::CaptureStdout();
        fn();
        return testing::internal::GetCapturedStdout();
    }

    qstest::TempDir m_dir;
    int m_count = 0;
};

TEST_F(Branding, WithoutAVersionResourceTheDefaultsStandAndEachCallSaysSo) {
    const wxString none = qstest::ElfWithSections(m_dir, "none", {});
    std::string said = Stdout([&] {
        EXPECT_EQ(GetProductName(none), "quellScope Tolm Driver");
        EXPECT_EQ(GetCompanyName(none), "Quell Technologies, Inc.");
        EXPECT_TRUE(IsOwnBrand(none));
    });
    // Each of the three calls prints the message once, with no newline, so the captured text is
    // that message three times in a row.
    EXPECT_EQ(said, "Could not findany version info"
                    "Could not findany version info"
                    "Could not findany version info");
}

TEST_F(Branding, ReadFailuresAreWrittenToStandardOutput) {
    // Text without the header fails at the first read step and yields an empty string.
    EXPECT_EQ(Stdout([&] { EXPECT_EQ(ReadVersionString(ProgramWith("junk"), "ProductName"), ""); }),
              "Failed to get the version information from the file");
    EXPECT_EQ(Stdout([&] {
                  // A resource with sections but no Translation line fails at the translation step
                  // instead.
                  EXPECT_EQ(ReadVersionString(ProgramWith("QSVERSION 1\n[040904b0]\nProductName=x\n"),
                                              "ProductName"),
                            "");
              }),
              "Failed to read translation information from the version buffer");
}

TEST_F(Branding, NamesComeFromTheFirstTranslationTrimmedOnTheRight) {
    // Translation lists 0407 first, so that section is used even though 0409's section comes first
    // in the text. The product name keeps its leading blanks and loses the trailing blanks and
    // tab.
    const wxString program = ProgramWith(
        "QSVERSION 1\nTranslation=0407 04e4 0409 04b0\n[040904b0]\nProductName=English quell\n"
        "[040704e4]\nProductName=  Deutsch Viewer \t\nCompanyName=   \n");
    const std::string said = Stdout([&] {
        EXPECT_EQ(GetProductName(program), "  Deutsch Viewer");
        EXPECT_EQ(GetCompanyName(program), "Quell Technologies, Inc.") << "blanks only: default";
        EXPECT_FALSE(IsOwnBrand(program)) << "only the first translation counts";
    });
    EXPECT_EQ(said, "") << "a missing or blank string is silent";
}

// The match is case-sensitive: the brand word counts at the start or the end of the name, but not
// when capitalised.
TEST_F(Branding, OwnBrandIsTheLowerCaseBrandWordAnywhereInTheProductName) {
    struct Case {
        const char* product;
        bool own;
    } cases[] = {{"quellScope Tolm Driver", true},
                 {"Door Viewer by quell", true},
                 {"Quell Door Viewer", false},
                 {"Acme Door Viewer", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        const wxString program = ProgramWith(kHeader + "ProductName=" + c.product + "\n");
        EXPECT_EQ(IsOwnBrand(program), c.own);
        EXPECT_EQ(GetProductName(program), c.product);
    }
}

TEST(ApplicationTitle, IsTheDefaultProductName) {
    // ApplicationTitle takes no program and gives the default product name.
    EXPECT_EQ(ApplicationTitle(), "quellScope Tolm Driver");
}

}  // namespace
