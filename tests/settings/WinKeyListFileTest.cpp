// The settings file on Windows: beside the program, and failed saves that name the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "os/ExeFolder.h"
#include "settings/DInifile.h"
#include "settings/SettingsFile.h"
#include "tests/settings/TempFolder.h"

namespace zendrel {
namespace {

using test::TTempFolder;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

TEST(WindowsSettingsPlace, TheFileIsBesideTheProgram) {
    char exe[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
    const std::string folder = ExeFolder();
    EXPECT_THAT(folder, EndsWith("\\"));
    EXPECT_EQ(std::string(exe).rfind(folder, 0), 0u) << exe << " is not in " << folder;
    EXPECT_EQ(SettingsPath(folder), folder + "zendrel.ini");
}

TEST(WindowsKeyListFile, SaveOverAFolderFailsNamingItAndLeavesNoTemporaryFile) {
    TTempFolder folder;
    const std::string path = folder.File("zendrel.ini");
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    try {
        SaveKeyList({"SHARD=2"}, path);
        ADD_FAILURE() << "a folder was replaced by the settings file";
    } catch (const TFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot save " + path + ": cannot move the temporary file over it: "));
    }
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD{FILE_ATTRIBUTE_DIRECTORY});
    EXPECT_THAT(folder.Entries(), ElementsAre("zendrel.ini")) << "the temporary file was left behind";
}

TEST(WindowsKeyListFile, AFolderWhereTheLockFileBelongsFailsTheSaveAndLeavesTheFile) {
    TTempFolder folder;
    const std::string path = folder.File("zendrel.ini");
    test::WriteWholeFile(path, "SHARD=3\r\n");
    ASSERT_TRUE(CreateDirectoryA((path + ".lock").c_str(), nullptr));
    TSettings changed;
    changed.Shard = 5;
    try {
        WriteSettingsFile(path, changed, TSettings{});
        ADD_FAILURE() << "saved without a lock";
    } catch (const TFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot save " + path + ": "));
        EXPECT_THAT(error.what(), HasSubstr(path + ".lock"));
    }
    EXPECT_EQ(test::ReadWholeFile(path), "SHARD=3\r\n");
}

TEST(WindowsKeyListFile, SaveIntoAMissingFolderFailsNamingThePath) {
    TTempFolder folder;
    const std::string path = folder.File("missing") + "\\zendrel.ini";
    EXPECT_THROW(
        try { SaveKeyList({"SHARD=2"}, path); } catch (const TFileError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Cannot save " + path + ": cannot create a temporary file"));
            throw;
        },
        TFileError);
}

TEST(WindowsKeyListFile, OnlyAFileOfASettingsFilesSizeIsRead) {
    TTempFolder folder;
    const std::string path = folder.File("zendrel.ini");
    test::WriteWholeFile(path, "SHARD=3\r\nPINGSUFFIX=." + std::string(MaxKeyListBytes, 'a') + "\r\n");
    TKeyList list = {"stale"};
    try {
        LoadKeyList(list, path);
        ADD_FAILURE() << "a file larger than any settings file was read";
    } catch (const TFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot read " + path + ": larger than 256 KiB"));
    }
    EXPECT_TRUE(list.empty());
    test::WriteWholeFile(path, "SHARD=3\r\n" + std::string(MaxKeyListBytes - 9, ' '));
    EXPECT_TRUE(LoadKeyList(list, path));
    EXPECT_EQ(FindKeyInt(list, "SHARD="), 3);
}

}  // namespace
}  // namespace zendrel
