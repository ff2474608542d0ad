// The program's paths: AddBackslash, FolderOf and ExeFolder.
#include "os/ExeFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zendrel {
namespace {

TEST(AddBackslash, AppendsTheSeparatorOnce) {
    EXPECT_EQ(AddBackslash("C:\\Games", '\\'), "C:\\Games\\");
    EXPECT_EQ(AddBackslash("C:\\Games\\", '\\'), "C:\\Games\\");
    EXPECT_EQ(AddBackslash("", '\\'), "\\");
    EXPECT_EQ(AddBackslash("/tmp", '/'), "/tmp/");
    EXPECT_EQ(AddBackslash("/tmp/", '/'), "/tmp/");
    EXPECT_EQ(AddBackslash("/", '/'), "/");
    EXPECT_EQ(AddBackslash(""), std::string(1, PathDelim));
    // AddBackslash looks at the last byte only, so the second byte of a double-byte character
    // counts here (unlike in ExeFolder's cut).
    EXPECT_EQ(AddBackslash("C:\\\x95\x5C", '\\'), "C:\\\x95\x5C");
}

TEST(FolderOf, WindowsPaths) {
    EXPECT_EQ(FolderOf("C:\\Games\\Clock\\clock.exe", '\\'), "C:\\Games\\Clock\\");
    EXPECT_EQ(FolderOf("C:\\clock.exe", '\\'), "C:\\");
    EXPECT_EQ(FolderOf("C:clock.exe", '\\'), "C:\\");  // cut after the drive's ":"
    EXPECT_EQ(FolderOf("C:", '\\'), "C:\\");
    EXPECT_EQ(FolderOf("C:\\", '\\'), "C:\\");
    EXPECT_EQ(FolderOf("clock.exe", '\\'), "\\");  // no folder: AddBackslash of ""
    EXPECT_EQ(FolderOf("", '\\'), "\\");
    EXPECT_EQ(FolderOf("\\\\server\\share\\clock.exe", '\\'), "\\\\server\\share\\");
}

TEST(FolderOf, ShiftJisSecondByteIsNoSeparator) {
    // "表" is 0x95 0x5C and "ソ" is 0x83 0x5C in Shift-JIS: the 0x5C is no "\".
    EXPECT_EQ(FolderOf("C:\\Games\\\x95\x5C"
                       "clock.exe",
                       '\\'),
              "C:\\Games\\");
    EXPECT_EQ(FolderOf("C:\\\x83\x5C\\clock.exe", '\\'), "C:\\\x83\x5C\\");
    EXPECT_EQ(FolderOf("C:\\\x83\x5C\x95\x5C\\\x83\x5C.exe", '\\'), "C:\\\x83\x5C\x95\x5C\\");
    // A single-byte half-width katakana (0xA1..0xDF) is no lead byte.
    EXPECT_EQ(FolderOf("C:\\\xB1\\clock.exe", '\\'), "C:\\\xB1\\");
}

TEST(FolderOf, PosixPaths) {
    EXPECT_EQ(FolderOf("/usr/local/bin/zendrel", '/'), "/usr/local/bin/");
    EXPECT_EQ(FolderOf("/zendrel", '/'), "/");
    EXPECT_EQ(FolderOf("/a:b/zendrel", '/'), "/a:b/");  // ":" is no drive on POSIX
    EXPECT_EQ(FolderOf("/a\\b/zen\\drel", '/'), "/a\\b/");
    EXPECT_EQ(FolderOf("/\xE3\x82\xBD/zendrel", '/'), "/\xE3\x82\xBD/");  // UTF-8 name
}

#ifdef __linux__
TEST(ExeFolder, IsTheFolderOfThisTestBinary) {
    const std::string folder = ExeFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), PathDelim);
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(folder, exe.parent_path().string() + "/");
    EXPECT_TRUE(std::filesystem::exists(folder + "os_test"));
}
#endif

}  // namespace
}  // namespace zendrel
