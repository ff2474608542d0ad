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

TEST(FolderOf, NamesInAnyScriptKeepTheirFolder) {
    // UTF-8 paths, as the wide call gives them: a byte that Shift-JIS would take for the first
    // half of a character (0x9E, the end of "語", before a "\") hides no separator.
    const struct {
        const char* Path;
        const char* Folder;
    } cases[] = {
        {"C:\\Jeux\\Caf\xC3\xA9\\zendrel.exe", "C:\\Jeux\\Caf\xC3\xA9\\"},
        {"C:\\M\xC3\xBCnchen\\\xC3\xA0\\zendrel.exe", "C:\\M\xC3\xBCnchen\\\xC3\xA0\\"},
        {"C:\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\\zendrel.exe", "C:\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\\"},
        {"C:\\\xE8\xAA\x9E\\\xE8\xAA\x9E.exe", "C:\\\xE8\xAA\x9E\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderOf(c.Path, '\\'), c.Folder) << c.Path;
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
