// The key/value list file: line splitting, key lookup, integer values, loading and saving.
#include "settings/DInifile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <optional>

#include "tests/settings/TempFolder.h"

namespace zendrel {
namespace {

using test::ReadWholeFile;
using test::TTempFolder;
using test::WriteWholeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Feeds tables of lines to FindKeyInt and of raw texts to SplitKeyLines, then runs LoadKeyList and
// SaveKeyList on real files in a temporary folder. Together they pin the format: text is split
// into lines, a key is looked up as a prefix of a line, and the rest of that line is its value.
// The file tests also fix what becomes of the caller's list when a load fails and what a save
// leaves in the folder.
struct TKeyIntCase {
    TKeyList Lines;
    // Holds the "=" as well, because the key is matched as a plain prefix; that is why "FORMX =5"
    // does not match "FORMX=".
    std::string Key;
    std::optional<int32_t> Expected;  // nullopt: no line, or no integer
};

// Adds nothing of its own; it ties the parameter type to the TEST_P body and the table below.
class FindKeyIntTable : public ::testing::TestWithParam<TKeyIntCase> {};

TEST_P(FindKeyIntTable, GivesTheValueOfTheFirstMatchingLine) {
    const TKeyIntCase& c = GetParam();
    // Compares optionals, so an expected nullopt is never satisfied by a 0.
    EXPECT_EQ(FindKeyInt(c.Lines, c.Key), c.Expected);
}

// Hexadecimal values are read as 32-bit patterns: $FF000008 is 4278190088, and less 4294967296
// that is -16777208. A minus negates the result, so -$FFFFFFFF is -(-1) = 1, while -$80000000
// wraps round to INT32_MIN. The limit is on the value and not on the digit count: $000000010 has
// nine digits and is still 16. Decimal has no such wrap, so 2147483648 is refused.
INSTANTIATE_TEST_SUITE_P(
    Values, FindKeyIntTable,
    ::testing::Values(
        // Decimal and hexadecimal as the settings file holds them.
        TKeyIntCase{{"FONTCOLOR=-16777208"}, "FONTCOLOR=", -16777208},
        TKeyIntCase{{"FONTCOLOR=$FF000008"}, "FONTCOLOR=", -16777208}, TKeyIntCase{{"FORMX=$10"}, "FORMX=", 16},
        TKeyIntCase{{"FORMX=0X1a"}, "FORMX=", 26}, TKeyIntCase{{"FORMX=0x1A"}, "FORMX=", 26},
        TKeyIntCase{{"FORMX=x1f"}, "FORMX=", 31}, TKeyIntCase{{"FORMX=X1F"}, "FORMX=", 31},
        TKeyIntCase{{"FORMX=$abcdef"}, "FORMX=", 0xABCDEF}, TKeyIntCase{{"FORMX=+42"}, "FORMX=", 42},
        TKeyIntCase{{"FORMX=-0"}, "FORMX=", 0}, TKeyIntCase{{"FORMX=000042"}, "FORMX=", 42},
        // Sign before a prefix; a prefix before a sign is no number.
        TKeyIntCase{{"FORMX=-$10"}, "FORMX=", -16}, TKeyIntCase{{"FORMX=+0x10"}, "FORMX=", 16},
        TKeyIntCase{{"FORMX=-x10"}, "FORMX=", -16}, TKeyIntCase{{"FORMX=$-10"}, "FORMX=", std::nullopt},
        TKeyIntCase{{"FORMX=0x+5"}, "FORMX=", std::nullopt}, TKeyIntCase{{"FORMX=--5"}, "FORMX=", std::nullopt},
        TKeyIntCase{{"FORMX=+-5"}, "FORMX=", std::nullopt},
        // A sign or prefix without digits.
        TKeyIntCase{{"FORMX="}, "FORMX=", std::nullopt}, TKeyIntCase{{"FORMX=-"}, "FORMX=", std::nullopt},
        TKeyIntCase{{"FORMX=$"}, "FORMX=", std::nullopt}, TKeyIntCase{{"FORMX=0x"}, "FORMX=", std::nullopt},
        TKeyIntCase{{"FORMX=X"}, "FORMX=", std::nullopt}, TKeyIntCase{{"FORMX=$$1"}, "FORMX=", std::nullopt},
        TKeyIntCase{{"FORMX=$0x1"}, "FORMX=", std::nullopt},
        // Blanks: spaces before the number only.
        TKeyIntCase{{"FORMX= 5"}, "FORMX=", 5}, TKeyIntCase{{"FORMX=   -5"}, "FORMX=", -5},
        TKeyIntCase{{"FORMX=   "}, "FORMX=", std::nullopt}, TKeyIntCase{{"FORMX=- 5"}, "FORMX=", std::nullopt},
        TKeyIntCase{{"FORMX=\t5"}, "FORMX=", std::nullopt}, TKeyIntCase{{"FORMX=5 "}, "FORMX=", std::nullopt},
        TKeyIntCase{{"FORMX=12px"}, "FORMX=", std::nullopt}, TKeyIntCase{{"FORMX=3.5"}, "FORMX=", std::nullopt},
        TKeyIntCase{{"FORMX=1e3"}, "FORMX=", std::nullopt}, TKeyIntCase{{"FORMX=$1g"}, "FORMX=", std::nullopt},
        // Decimal range.
        TKeyIntCase{{"FORMX=2147483647"}, "FORMX=", INT32_MAX},
        TKeyIntCase{{"FORMX=2147483648"}, "FORMX=", std::nullopt},
        TKeyIntCase{{"FORMX=-2147483648"}, "FORMX=", INT32_MIN},
        TKeyIntCase{{"FORMX=-2147483649"}, "FORMX=", std::nullopt},
        TKeyIntCase{{"FORMX=99999999999999999999999"}, "FORMX=", std::nullopt},
        // Hexadecimal over 32 bits as two's complement; "-" negates.
        TKeyIntCase{{"FORMX=$FFFFFFFF"}, "FORMX=", -1}, TKeyIntCase{{"FORMX=$7FFFFFFF"}, "FORMX=", INT32_MAX},
        TKeyIntCase{{"FORMX=$80000000"}, "FORMX=", INT32_MIN}, TKeyIntCase{{"FORMX=-$FFFFFFFF"}, "FORMX=", 1},
        TKeyIntCase{{"FORMX=-$80000000"}, "FORMX=", INT32_MIN},
        TKeyIntCase{{"FORMX=$100000000"}, "FORMX=", std::nullopt}, TKeyIntCase{{"FORMX=$000000010"}, "FORMX=", 16},
        // Keys: prefix match, case ignored on the key, first match wins.
        TKeyIntCase{{"shard=5", "SHARD=7"}, "SHARD=", 5}, TKeyIntCase{{"SHARD=7"}, "Shard=", 7},
        TKeyIntCase{{"SHARD=junk", "SHARD=7"}, "SHARD=", std::nullopt},
        TKeyIntCase{{"FORMY=1", "FORMX=2"}, "FORMX=", 2}, TKeyIntCase{{"FORMX =5"}, "FORMX=", std::nullopt},
        TKeyIntCase{{" FORMX=5"}, "FORMX=", std::nullopt}, TKeyIntCase{{"SHA", "SHARD"}, "SHARD=", std::nullopt},
        TKeyIntCase{{}, "SHARD=", std::nullopt}, TKeyIntCase{{"", "SHARD=3"}, "SHARD=", 3}));

// Text is a std::string and not a char pointer, so that a case can hold a NUL and what follows it.
struct TSplitCase {
    std::string Text;
    TKeyList Lines;
};

class SplitKeyLinesTable : public ::testing::TestWithParam<TSplitCase> {};

// CR LF counts as one break, whereas LF CR counts as two and leaves an empty line between them.
TEST_P(SplitKeyLinesTable, BreaksAtCrLfAndCrLfAndStopsAtNul) {
    EXPECT_EQ(SplitKeyLines(GetParam().Text), GetParam().Lines);
}

using namespace std::string_literals;

// A break ends a line and does not open another, so "a\r\n" is one line and "a\n\n" is "a" and an
// empty one. In "a\r\r\nb" the first CR stands alone and the second pairs with the LF, which gives
// "a", "" and "b". Cases with a NUL need the s suffix, since a plain literal would be cut at the
// NUL. Don't put a digit 0 to 7 right after \0: it would become part of the octal escape.
INSTANTIATE_TEST_SUITE_P(Texts, SplitKeyLinesTable,
                         ::testing::Values(TSplitCase{"", {}}, TSplitCase{"a", {"a"}},
                                           TSplitCase{"a\r\nb\r\n", {"a", "b"}}, TSplitCase{"a\rb\nc", {"a", "b", "c"}},
                                           TSplitCase{"a\n\rb", {"a", "", "b"}}, TSplitCase{"a\r\r\nb", {"a", "", "b"}},
                                           TSplitCase{"a\r\n\r\n", {"a", ""}}, TSplitCase{"a\n\n", {"a", ""}},
                                           TSplitCase{"a\r", {"a"}}, TSplitCase{"\n", {""}}, TSplitCase{"\r\n", {""}},
                                           TSplitCase{"\n\r", {"", ""}}, TSplitCase{"a\0b\r\nc"s, {"a"}},
                                           TSplitCase{"a\r\n\0SHARD=3\r\n"s, {"a"}}, TSplitCase{"\0a"s, {}}));

TEST(FindKeyInt, TellsAbsentFromZeroFromUnconvertible) {
    EXPECT_EQ(FindKeyInt({"FORMX=0"}, "FORMX="), 0);
    EXPECT_EQ(FindKeyInt({"FORMY=0"}, "FORMX="), std::nullopt);
    EXPECT_EQ(FindKeyInt({}, "FORMX="), std::nullopt);
    EXPECT_EQ(FindKeyInt({"FORMX=abc"}, "FORMX="), std::nullopt);
    // The search ends at the first line with the key even when its value is no integer; a later
    // good line does not stand in for it.
    EXPECT_EQ(FindKeyInt({"FORMX=abc", "FORMX=5"}, "FORMX="), std::nullopt);
}

// Only the key is matched without regard to case; the value keeps its case and its blanks. An
// empty value gives "" and an absent key gives nullopt, so callers can tell the two apart.
TEST(FindKeyText, GivesTheRestOfTheFirstMatchingLineAsItStands) {
    EXPECT_EQ(FindKeyText({"pingsuffix=.Shards.Example", "PINGSUFFIX=.other"}, "PINGSUFFIX="), ".Shards.Example");
    EXPECT_EQ(FindKeyText({"PINGSUFFIX="}, "PINGSUFFIX="), "");
    EXPECT_EQ(FindKeyText({"PINGSUFFIX= .a "}, "PINGSUFFIX="), " .a ");
    EXPECT_EQ(FindKeyText({"SHARD=1"}, "PINGSUFFIX="), std::nullopt);
}

class KeyListFile : public ::testing::Test {
protected:
    TTempFolder folder;
    // Must stay declared after folder, because members are initialised in order of declaration and
    // this one calls folder.File.
    const std::string path = folder.File("zendrel.ini");
};

TEST_F(KeyListFile, MissingFileGivesFalseAndAnEmptyList) {
    // The old entry shows that a load clears the list first, even when it then finds no file.
    TKeyList list = {"stale"};
    EXPECT_FALSE(LoadKeyList(list, path));
    EXPECT_TRUE(list.empty());
    WriteWholeFile(path, "SHARD=1\r\n");
    // Here a parent in the path is a plain file, which counts as a missing file and not as a read
    // error, so nothing is thrown.
    EXPECT_FALSE(LoadKeyList(list, path + "/zendrel.ini")) << "a path through a file names no file";
}

TEST_F(KeyListFile, EmptyFileLoadsAsNoLines) {
    WriteWholeFile(path, "");
    TKeyList list = {"stale"};
    // The result is what separates an empty file from a missing one, as the list is empty in both
    // cases.
    EXPECT_TRUE(LoadKeyList(list, path));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(FindKeyInt(list, "SHARD="), std::nullopt);
}

TEST_F(KeyListFile, LoadsEveryKindOfBreakAndStopsAtNul) {
    // Mixes the breaks in one file: the LF CR after SHARD=5 yields the empty second line, and the
    // NUL after 255 drops the second FORMY line.
    WriteWholeFile(path, "SHARD=5\n\rFORMX=$10\rFORMY=7\r\nBACKCOLOR=255\0FORMY=9\r\n"s);
    TKeyList list;
    ASSERT_TRUE(LoadKeyList(list, path));
    EXPECT_THAT(list, ElementsAre("SHARD=5", "", "FORMX=$10", "FORMY=7", "BACKCOLOR=255"));
    EXPECT_EQ(FindKeyInt(list, "FORMY="), 7);
}

TEST_F(KeyListFile, ExistingPathThatCannotBeReadRaisesWithPathAndReason) {
    // A folder at the path exists, so the load must throw and not return false as it does for a
    // missing file.
    ASSERT_TRUE(std::filesystem::create_directory(path));
    TKeyList list = {"stale"};
    try {
        LoadKeyList(list, path);
        FAIL() << "a folder loaded as a key list";
    } catch (const TFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr(path));
#ifdef _WIN32
        EXPECT_THAT(error.what(), HasSubstr(path + ": "));  // the system's reason follows
#else
        EXPECT_THAT(error.what(), HasSubstr("not a regular file"));
#endif
    }
    // The list is emptied on the throwing path too, so a caller that catches the error holds no
    // stale lines.
    EXPECT_TRUE(list.empty());
}

TEST_F(KeyListFile, SaveWritesCrLfLinesAndReplacesTheOldFile) {
    WriteWholeFile(path, "OLD=1\nOLD=2\nOLD=3\n");
    // Every line gets its own CR LF, the empty one included, hence the two breaks in a row in the
    // expected text.
    SaveKeyList({"SHARD=3", "", "FORMX=-500"}, path);
    EXPECT_EQ(ReadWholeFile(path), "SHARD=3\r\n\r\nFORMX=-500\r\n");
    SaveKeyList({}, path);
    // An empty list makes an empty file, not a file with a single break.
    EXPECT_EQ(ReadWholeFile(path), "");
    // Nothing else may remain in the folder, neither a temporary file nor a lock file.
    EXPECT_THAT(folder.Entries(), ElementsAre("zendrel.ini"));
}

#ifndef _WIN32
TEST_F(KeyListFile, SaveKeepsTheOldFilesPermissions) {
    WriteWholeFile(path, "SHARD=1\r\n");
    // A mode other than the common 0644 or 0600, so one that was merely a default for new files
    // would show.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    SaveKeyList({"SHARD=2"}, path);
    struct stat saved{};
    ASSERT_EQ(stat(path.c_str(), &saved), 0);
    // st_mode also carries the file type; the mask leaves the permission and special bits.
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
}
#endif

// The round trip holds for lines without CR, LF or NUL; a line with one of these would be split or
// cut on loading.
TEST_F(KeyListFile, SavedLinesLoadBackTheSame) {
    const TKeyList lines = {"SHARD=25", "STAYONTOP=1", "", "PINGSUFFIX=.shards.example", "x=$FF"};
    SaveKeyList(lines, path);
    TKeyList loaded;
    ASSERT_TRUE(LoadKeyList(loaded, path));
    EXPECT_EQ(loaded, lines);
}

}  // namespace
}  // namespace zendrel
