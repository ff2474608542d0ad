// The settings file on Windows: beside the program, in a folder named in any script, and failed
// saves that name the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "os/ExeFolder.h"
#include "os/WideText.h"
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
    // rfind with position 0 can match only at the very start, so this asks whether the program's
    // path begins with the folder.
    EXPECT_EQ(std::string(exe).rfind(folder, 0), 0u) << exe << " is not in " << folder;
    EXPECT_EQ(SettingsPath(folder), folder + "zendrel.ini");
}

// The names of a folder's entries, as the system spells them.
std::vector<std::wstring> EntriesOf(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that cannot be searched gives the same empty list as one without entries, so
    // callers compare with the names they expect.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // The wildcard search also reports the folder itself and its parent under these two names;
        // they are not entries a test put there.
        if (std::wstring_view(found.cFileName) != L"." && std::wstring_view(found.cFileName) != L"..")
            names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Paths go to the settings code as UTF-8, while the checks use the wide Windows calls, which do
// not pass through the code page. A path converted wrongly on its way to the system would
// therefore show up as a missing folder here or as an extra one in the parent.
TEST(WindowsKeyListFile, FoldersNamedInAnyScriptWhateverTheCodePage) {
    TTempFolder parent;
    for (const std::wstring name : {L"Caf\u00E9", L"M\u00FCnchen \u00E0", L"\u65E5\u672C\u8A9E"}) {
        SCOPED_TRACE(Utf8Text(name));
        // The settings file makes its missing folder.
        const std::wstring folder = WideText(parent.Path()) + L"\\" + name;
        const std::string path = Utf8Text(folder) + "\\zendrel.ini";
        TSettings written;
        written.Shard = 8;
        WriteSettingsFile(path, written);
        // The file and the lock file the save took beside it; no temporary file stays.
        const std::vector<std::wstring> saved = {L"zendrel.ini", L"zendrel.ini.lock"};
        EXPECT_EQ(EntriesOf(folder), saved);
        TSettings read;
        ASSERT_TRUE(ReadSettingsFile(path, read));
        EXPECT_EQ(read, written);
        SaveKeyList({"SHARD=9"}, path);  // over the file it wrote
        TKeyList list;
        ASSERT_TRUE(LoadKeyList(list, path));
        EXPECT_THAT(list, ElementsAre("SHARD=9"));
        EXPECT_EQ(EntriesOf(folder), saved);
        // Deleting by the wide name shows that the file really has that name. The load that
        // follows must then return false for a missing file instead of throwing.
        ASSERT_TRUE(DeleteFileW((folder + L"\\zendrel.ini").c_str()));
        EXPECT_FALSE(LoadKeyList(list, path));
    }
    // Nothing went one folder up.
    EXPECT_EQ(EntriesOf(WideText(parent.Path())).size(), 3u);
}

// A folder already stands where the file should go, so the save gets as far as its last step, the
// move, and fails there. That is the point at which a temporary file exists and has to be cleaned
// up.
TEST(WindowsKeyListFile, SaveOverAFolderFailsNamingItAndLeavesNoTemporaryFile) {
    TTempFolder folder;
    const std::string path = folder.File("zendrel.ini");
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    try {
        SaveKeyList({"SHARD=2"}, path);
        // Reached only when the save did not throw; without it a silent success would pass the
        // test.
        ADD_FAILURE() << "a folder was replaced by the settings file";
    } catch (const TFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot save " + path + ": cannot move the temporary file over it: "));
    }
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD{FILE_ATTRIBUTE_DIRECTORY});
    // The exact list rules out a lock file too: SaveKeyList is expected to leave none, unlike
    // WriteSettingsFile in the test above.
    EXPECT_THAT(folder.Entries(), ElementsAre("zendrel.ini")) << "the temporary file was left behind";
}

TEST(WindowsKeyListFile, AFolderWhereTheLockFileBelongsFailsTheSaveAndLeavesTheFile) {
    TTempFolder folder;
    const std::string path = folder.File("zendrel.ini");
    test::WriteWholeFile(path, "SHARD=3\r\n");
    // With a folder under the lock file's name, the lock cannot be opened as a file, so the save
    // has to stop before it touches the settings.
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
    // Read in binary, so the comparison covers the line ending as well as the value.
    EXPECT_EQ(test::ReadWholeFile(path), "SHARD=3\r\n");
}

// SaveKeyList does not make a missing folder, whereas WriteSettingsFile does in the test of folder
// names.
TEST(WindowsKeyListFile, SaveIntoAMissingFolderFailsNamingThePath) {
    TTempFolder folder;
    const std::string path = folder.File("missing") + "\\zendrel.ini";
    EXPECT_THROW(
        try { SaveKeyList({"SHARD=2"}, path); } catch (const TFileError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Cannot save " + path + ": cannot create a temporary file"));
            // Rethrown so that EXPECT_THROW still sees the exception after its text was checked.
            throw;
        },
        TFileError);
}

TEST(WindowsKeyListFile, OnlyAFileOfASettingsFilesSizeIsRead) {
    TTempFolder folder;
    const std::string path = folder.File("zendrel.ini");
    // The text around the filler adds 9 + 12 + 2 bytes, so the file is 23 bytes over
    // MaxKeyListBytes.
    test::WriteWholeFile(path, "SHARD=3\r\nPINGSUFFIX=." + std::string(MaxKeyListBytes, 'a') + "\r\n");
    // Starts with an entry so that the check below can tell that a refused load empties the list
    // and does not leave old settings in it.
    TKeyList list = {"stale"};
    try {
        LoadKeyList(list, path);
        ADD_FAILURE() << "a file larger than any settings file was read";
    } catch (const TFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot read " + path + ": larger than 256 KiB"));
    }
    EXPECT_TRUE(list.empty());
    // "SHARD=3\r\n" is 9 bytes, so with the spaces the file is exactly MaxKeyListBytes long: the
    // limit itself is still accepted.
    test::WriteWholeFile(path, "SHARD=3\r\n" + std::string(MaxKeyListBytes - 9, ' '));
    EXPECT_TRUE(LoadKeyList(list, path));
    EXPECT_EQ(FindKeyInt(list, "SHARD="), 3);
}

}  // namespace
}  // namespace zendrel
