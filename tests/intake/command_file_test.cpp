/*
 * Checks ReadCommandFile, which fills a VideoCommand from a text file of eleven lines (mode,
 * server, camera list, PTZ flag, preset, start date and time, end date and time, user, password),
 * and Split, which cuts text at a delimiter. Each case is written to one temporary file and read
 * back through the fixture. The expectations pin down how each line is parsed and how over-long
 * lines spill into the fields after them. They also show that a path that is not a regular file is
 * refused without blocking.
 */
#include "intake/command_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "elf_fixture.h"
#include "guarded_child.h"
#include "utc.h"

namespace {

// Frame times and command times are local; the tests fix the zone.
class CommandFile : public testing::Test {
protected:
    // Runs once for the whole suite; with the zone fixed, the expected epoch seconds hold on any
    // machine.
    static void SetUpTestSuite() {
        qstest::UseUtc();
    }

    // Every case, even an empty file, must read successfully; the record is returned either way so
    // the field checks still run.
    VideoCommand Read(const std::string& contents) {
        const std::string path = m_dir.File("quell1.txt");
        qstest::WriteFile(path, contents);
        VideoCommand command;
        EXPECT_TRUE(ReadCommandFile(path, command));
        return command;
    }

    qstest::TempDir m_dir;
};

// Every line, the last included, gets the ending, so the same fields can be written with LF or CR
// LF.
std::string Lines(std::initializer_list<std::string> lines, const std::string& end = "\n") {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

const std::initializer_list<std::string> kExample = {
    "2", "192.0.2.10", "3,4,7", "1", "2", "08/10/2015", "13:45:00", "08/10/2015", "14:15:00",
    "operator", "secret"};

// Worked number: 1439214300 is 16657 days and 49500 s, and 49500 s is 13:45:00; the end is 1800 s,
// thirty minutes, later. Under CR LF the CR must be dropped or the password would end in it.
TEST_F(CommandFile, ReadsTheElevenLinesWithLfOrCrLf) {
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CRLF" : "LF");
        const VideoCommand c = Read(Lines(kExample, end));
        EXPECT_EQ(c.mode, 2);
        EXPECT_STREQ(c.server, "192.0.2.10");
        EXPECT_EQ(c.cameras, (std::vector<int32_t>{3, 4, 7}));
        EXPECT_TRUE(c.ptz);
        EXPECT_EQ(c.preset, 1);
        EXPECT_EQ(c.start, 1439214300);
        EXPECT_EQ(c.end, 1439216100);
        EXPECT_STREQ(c.user, "operator");
        EXPECT_STREQ(c.password, "secret");
    }
}

// Only three lines are written and the rest read as missing. Commas and spaces separate, empty
// items are skipped, duplicates are kept, items not starting with a number are dropped, and
// too-large numbers are clamped to INT32_MAX.
TEST_F(CommandFile, CameraLines) {
    struct Case {
        const char* line;
        std::vector<int32_t> cameras;
    } cases[] = {{"5", {5}},         {"3, 4,7", {3, 4, 7}}, {",5,,6", {5, 6}}, {"5,5", {5, 5}},
                 {"", {}},           {",,,", {}},           {"3,", {3}},      {"abc", {}},
                 {"-2,x7,8", {-2, 8}}, {"99999999999", {INT32_MAX}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Read(Lines({"1", "s", c.line})).cameras, c.cameras);
    }
}

// A nonzero leading number in the flag line sets ptz; the preset line is one-based and stored one
// lower, so 0 gives -1 and 3 gives 2. Text after the number is ignored, and an empty or
// non-numeric line counts as 0.
TEST_F(CommandFile, PresetAndFlagLines) {
    struct Case {
        const char *flag, *preset;
        bool ptz;
        int32_t index;
    } cases[] = {{"0", "0", false, -1}, {"1", "1", true, 0},  {"7", "3", true, 2},
                 {"", "", false, -1},   {"x", "-4", false, -5}, {" 1 junk", " 2x", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        const VideoCommand command = Read(Lines({"1", "s", "1", c.flag, c.preset}));
        EXPECT_EQ(command.ptz, c.ptz);
        EXPECT_EQ(command.preset, c.index);
    }
}

// Start and end get the same text, so both must match. -1 is the failure value, so a time one
// second before 1970 cannot be told from a failed parse; 03:14:08 is 2^31 seconds, one past
// INT32_MAX.
TEST_F(CommandFile, DatesAndTimes) {
    struct Case {
        std::string date, time;
        int32_t seconds;
    } cases[] = {
        {"08/10/2015", "13:45:00", 1439214300},
        {"8/1/2015", "3:4:5", 1438398245},             // leading zeros may be left out
        {"02/30/2015", "00:00:00", 1425254400},        // normalised to 2 March
        {"01/01/1970", "00:00:00", 0},
        {"12/31/1969", "23:59:59", -1},                // before 1970
        {"01/19/2038", "03:14:07", INT32_MAX},
        {"01/19/2038", "03:14:08", -1},                // past 32 bits
        {"13/01/2015", "00:00:00", -1},                // does not parse
        {"08/10/2015", "", -1},
        {"", "", -1},
        {"08/10/2015", std::string(70, '1'), -1},  // joined text over 79 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date + " " + c.time);
        const VideoCommand command =
            Read(Lines({"2", "s", "1", "0", "0", c.date, c.time, c.date, c.time}));
        EXPECT_EQ(command.start, c.seconds);
        EXPECT_EQ(command.end, c.seconds);
    }
}

// Each line is read in pieces of at most 79 characters and each piece counts as one line, so every
// field after an over-long line moves down by one.
TEST_F(CommandFile, LongLinesArePiecesThatShiftTheLaterFields) {
    const std::string server(100, 's');
    const VideoCommand c = Read(Lines({"1", server, "5", "1", "2"}));
    EXPECT_EQ(std::string(c.server), server.substr(0, 79));
    EXPECT_TRUE(c.cameras.empty()) << "the last 21 characters are read as the camera line";
    EXPECT_TRUE(c.ptz) << "the camera line is read as the PTZ flag";
    EXPECT_EQ(c.preset, 0);

    // A line of exactly 79 characters with CR LF is still one line.
    const VideoCommand exact = Read(Lines({"1", std::string(78, 'x'), "5"}, "\r\n"));
    // 78 characters plus the CR make 79 before the LF, so the CR still fits in the piece and is
    // stripped.
    EXPECT_EQ(exact.cameras, std::vector<int32_t>{5});
}

// Ten lines leave the password empty; the eleventh line is the last one read, so a twelfth changes
// nothing.
TEST_F(CommandFile, ShortLongAndHostileFiles) {
    std::vector<std::string> ten(kExample.begin(), kExample.end() - 1);
    std::string text;
    for (const auto& line : ten) text += line + "\n";
    EXPECT_STREQ(Read(text).password, "") << "a missing line reads as empty";
    EXPECT_STREQ(Read(Lines(kExample) + "extra\n").password, "secret");

    // A generated run of arbitrary bytes, then 100000 commas and 100000 characters with no line
    // end; only that each read returns is checked.
    std::string binary(5000, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37 + 11);
    Read(binary);  // must not write past any buffer (sanitizers watch)
    Read(std::string(100000, ','));
    Read(std::string(100000, 'x'));
    // An empty file still reads successfully, with mode 0 and preset -1, the same as an empty
    // preset line gives.
    const VideoCommand empty = Read("");
    EXPECT_EQ(empty.mode, 0);
    EXPECT_EQ(empty.preset, -1);
}

// A FIFO must not hold the reader until some process writes to it.
TEST_F(CommandFile, WhatIsNoReadableFileLeavesTheRecordWithoutBlocking) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"nothing", [](const std::string&) {}},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File(std::string("quell-") + c.name + ".txt");
        c.make(path);
        // The read runs under the guard, whose outcome must be Finished, so a read that stalls on
        // the FIFO fails the case instead of hanging the suite.
        const qstest::GuardedRun run = qstest::RunGuarded(
            [&] {
                VideoCommand command;
                // 7 is a marker: finding it unchanged shows that a refused path leaves the record
                // as it was.
                command.mode = 7;
                const bool read = ReadCommandFile(path, command);
                return std::vector<std::string>{read ? "read" : "not read",
                                                "mode " + std::to_string(command.mode)};
            },
            false);
        EXPECT_EQ(run.outcome, qstest::GuardedRun::Finished) << "reading " << run.Describe();
        EXPECT_EQ(run.lines, (std::vector<std::string>{"not read", "mode 7"}));
    }
}

// Split appends, so the leading kept entry stays and is erased before comparing. Runs of the
// delimiter give no empty pieces, a newline stays in the last piece, and only the given delimiter
// cuts.
TEST(Split, TakesTheNonEmptyRunsBetweenDelimiters) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {{"3,4,7\n", {"3", "4", "7\n"}}, {",5,,6", {"5", "6"}}, {"3,\n", {"3", "\n"}},
                 {"", {}}, {",,", {}}, {"a;b,c", {"a;b", "c"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> pieces{"kept"};
        Split(c.text, ",", pieces);
        pieces.erase(pieces.begin());
        EXPECT_EQ(pieces, c.pieces);
    }
}

}  // namespace
