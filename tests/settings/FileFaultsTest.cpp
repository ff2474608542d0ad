// Settings files on a file system that refuses: an unwritable folder, an unreadable file, a full
// disk, a rename that fails. The old file must survive and no temporary file may stay behind.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "settings/DInifile.h"
#include "settings/SettingsFile.h"
#include "tests/settings/TempFolder.h"

namespace zendrel {
namespace {

using test::ReadWholeFile;
using test::TFileAccessAsNobody;
using test::TTempFolder;
using test::WriteWholeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Makes the system refuse one step of a load or a save and checks that a TFileError carries the
// path. Most tests first put OldLines or OldText in place, then provoke the fault, then compare
// the file and the folder's entries with what was there before. Where the fault cannot be set up,
// because the process lacks the rights for it, the test is skipped with the reason.
const TKeyList OldLines = {"SHARD=3", "STAYONTOP=1", "FONTCOLOR=255"};
// The exact bytes a save of OldLines produces; the two must be changed together.
const char OldText[] = "SHARD=3\r\nSTAYONTOP=1\r\nFONTCOLOR=255\r\n";
// Every old line has a different value here and two keys are new, so a partly written file cannot
// pass for OldText.
const TKeyList NewLines = {"SHARD=25",  "STAYONTOP=0", "FONTCOLOR=-16777208", "BACKCOLOR=-16777201",
                           "FORMX=210", "FORMY=344"};

// Saves NewLines over the old file and expects a TFileError that names the path and the reason.
void ExpectSaveFails(const std::string& path, int reason) {
    try {
        SaveKeyList(NewLines, path);
        ADD_FAILURE() << "saving " << path << " succeeded";
    } catch (const TFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr(path));
        EXPECT_THAT(error.what(), HasSubstr(std::strerror(reason)));
    }
}

class FileFaults : public ::testing::Test {
protected:
    TTempFolder folder;
    // Built from folder, so it must stay declared after it.
    const std::string path = folder.File(SettingsFileName);
};

TEST_F(FileFaults, UnwritableFolderKeepsTheOldFile) {
    // The old file has to be written before the folder is locked against writing.
    SaveKeyList(OldLines, path);
    if (const std::string why = folder.MakeReadOnly(); !why.empty()) GTEST_SKIP() << why;
    // Permission bits do not stop root, so for root the expected refusal is that of a read-only
    // file system, and for other users that of the folder's mode.
    ExpectSaveFails(path, geteuid() == 0 ? EROFS : EACCES);
    EXPECT_EQ(ReadWholeFile(path), OldText);
    EXPECT_THAT(folder.Entries(), ElementsAre(SettingsFileName));
}

TEST_F(FileFaults, MissingFolderUnderAnUnwritableOneIsReported) {
    if (const std::string why = folder.MakeReadOnly(); !why.empty()) GTEST_SKIP() << why;
    // The folder "zendrel" does not exist and cannot be made here, so the save fails before there
    // is a file to write.
    const std::string nested = folder.File("zendrel/zendrel.ini");
    try {
        WriteSettingsFile(nested, TSettings{});
        FAIL() << "saving " << nested << " succeeded";
    } catch (const TFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr(nested));
    }
    EXPECT_TRUE(folder.Entries().empty());
}

TEST_F(FileFaults, UnreadableFileRaisesWithPathAndReason) {
    WriteWholeFile(path, OldText);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Stays in scope to the end of the test, so the probe and both loads below run under it.
    TFileAccessAsNobody nobody;
    if (!nobody.Why().empty()) GTEST_SKIP() << nobody.Why();
    // Tries the open itself, because a process with the right capability can read a file of mode
    // 0.
    if (const int fd = open(path.c_str(), O_RDONLY); fd >= 0) {
        close(fd);
        GTEST_SKIP() << path << " stays readable: this process passes file modes without being root";
    }
    TKeyList list = {"stale"};
    try {
        LoadKeyList(list, path);
        FAIL() << "an unreadable file loaded";
    } catch (const TFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr(path));
        EXPECT_THAT(error.what(), HasSubstr(std::strerror(EACCES)));
    }
    EXPECT_TRUE(list.empty());
    TSettings settings;
    EXPECT_THROW(ReadSettingsFile(path, settings), TFileError);
    // A read that throws leaves the caller's settings as they were.
    EXPECT_EQ(settings, TSettings{});
}

TEST_F(FileFaults, FullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
    // The mount comes before the first save, so that the old file lies on the small file system
    // that is then filled.
    if (const std::string why = folder.MountTmpfs(64 * 1024); !why.empty()) GTEST_SKIP() << why;
    SaveKeyList(OldLines, path);
    if (const std::string why = folder.FillUp(); !why.empty()) GTEST_SKIP() << why;
    ExpectSaveFails(path, ENOSPC);
    EXPECT_EQ(ReadWholeFile(path), OldText);
    // The "filler" entry comes from FillUp; a third name would be a leftover of the failed save.
    EXPECT_THAT(folder.Entries(), ElementsAre("filler", SettingsFileName));
}

TEST_F(FileFaults, FailedRenameKeepsWhatIsThereAndLeavesNoTemporaryFile) {
    // A folder takes the place of the settings file: rename cannot put a plain file over a folder
    // and fails with EISDIR.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    WriteWholeFile(path + "/kept", OldText);
    ExpectSaveFails(path, EISDIR);
    EXPECT_EQ(ReadWholeFile(path + "/kept"), OldText);
    EXPECT_THAT(folder.Entries(), ElementsAre(SettingsFileName));
}

}  // namespace
}  // namespace zendrel
