// The settings file zendrel.ini: reading over the built-in state, the lines written, the round
// trip, and which file is used.
#include "settings/SettingsFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/settings/TempFolder.h"

namespace zendrel {
namespace {

using test::ReadWholeFile;
using test::TEnvironmentValue;
using test::TTempFolder;
using test::WriteWholeFile;
using ::testing::ElementsAre;

class SettingsFile : public ::testing::Test {
protected:
    TTempFolder folder;
    // Only a name so far: the file does not exist until a test writes it, which
    // NoFileLeavesTheSettingsUntouched relies on.
    const std::string path = folder.File(SettingsFileName);
};

TEST_F(SettingsFile, NoFileLeavesTheSettingsUntouched) {
    TSettings settings;
    // Differs from the built-in shard, so a read that reset the settings before failing to find
    // the file would show.
    settings.Shard = 25;
    EXPECT_FALSE(ReadSettingsFile(path, settings));
    TSettings expected;
    expected.Shard = 25;
    EXPECT_EQ(settings, expected);
}

TEST_F(SettingsFile, PartialFileKeepsBuiltInColoursAndPosition) {
    WriteWholeFile(path, "SHARD=3\r\n");
    TSettings settings;
    ASSERT_TRUE(ReadSettingsFile(path, settings));
    TSettings expected;
    expected.Shard = 3;
    EXPECT_EQ(settings, expected);
}

TEST_F(SettingsFile, ValuesThatConvertApplyAndOthersKeepTheirValue) {
    // Keys match in any letter case, and $19 is hexadecimal for 25. Any flag value but 0 turns the
    // flag on, so 2 does too. "red" and the empty FORMY do not convert, so those two fields keep
    // what they had, while the suffix is taken as text with its capitals.
    WriteWholeFile(path,
                   "shard=$19\nSTAYONTOP=2\nSETTIMEFORCAPTION=1\nFONTCOLOR=0\nBACKCOLOR=red\n"
                   "FORMX=-500\nFORMY=\nPINGSUFFIX=.Other.Example\n");
    TSettings settings;
    ASSERT_TRUE(ReadSettingsFile(path, settings));
    EXPECT_EQ(settings.Shard, 25);
    EXPECT_TRUE(settings.StayOnTop);
    EXPECT_TRUE(settings.SetTimeForCaption);
    EXPECT_EQ(settings.FontColor, 0) << "an explicit 0 is black text";
    EXPECT_EQ(settings.BackColor, TSettings{}.BackColor);
    EXPECT_EQ(settings.FormX, -500);
    EXPECT_EQ(settings.FormY, TSettings{}.FormY);
    EXPECT_EQ(settings.PingSuffix, ".Other.Example");
}

TEST_F(SettingsFile, ZeroFlagsTurnOff) {
    WriteWholeFile(path, "STAYONTOP=0\r\nSETTIMEFORCAPTION=0\r\n");
    TSettings settings;
    // Both start on, so the test fails if a 0 is treated like a missing line.
    settings.StayOnTop = settings.SetTimeForCaption = true;
    ASSERT_TRUE(ReadSettingsFile(path, settings));
    EXPECT_FALSE(settings.StayOnTop);
    EXPECT_FALSE(settings.SetTimeForCaption);
}

TEST(SettingsLines, BuiltInStateGivesExactlyTheSixStandardLines) {
    TSettings settings;
    // Turned on to show that this flag gets no line even when set: it can be read from a file, but
    // SettingsLines leaves it out.
    settings.SetTimeForCaption = true;
    EXPECT_THAT(SettingsLines(settings), ElementsAre("SHARD=0", "STAYONTOP=0", "FONTCOLOR=-16777208",
                                                     "BACKCOLOR=-16777201", "FORMX=210", "FORMY=344"));
}

TEST(SettingsLines, PingSuffixIsWrittenOnlyWhenThereIsOne) {
    TSettings settings;
    EXPECT_EQ(SettingsLines(settings).size(), 6u);
    settings.PingSuffix = ".other.example";
    EXPECT_EQ(SettingsLines(settings).size(), 7u);
    EXPECT_EQ(SettingsLines(settings).back(), "PINGSUFFIX=.other.example");
    // Only an empty suffix drops the line; the text is not trimmed first.
    settings.PingSuffix = " ";
    EXPECT_EQ(SettingsLines(settings).back(), "PINGSUFFIX= ") << "a blank suffix is a suffix";
}

TEST_F(SettingsFile, WrittenFileHoldsCrLfLinesInSignedDecimal) {
    TSettings settings;
    settings.Shard = 25;
    settings.StayOnTop = true;
    settings.FontColor = 255;
    settings.FormX = -500;
    // No file is there yet, so every line comes from the settings and in the order of
    // SettingsLines. Fields left alone, such as BACKCOLOR and FORMY, are written with their
    // built-in values too.
    WriteSettingsFile(path, settings);
    EXPECT_EQ(ReadWholeFile(path),
              "SHARD=25\r\nSTAYONTOP=1\r\nFONTCOLOR=255\r\nBACKCOLOR=-16777201\r\nFORMX=-500\r\nFORMY=344\r\n");
}

TEST_F(SettingsFile, FileReadAndWrittenBackIsTheSameFile) {
    // Already in the form the writer uses: its line order, CR LF ends and plain decimal numbers.
    // Only such a text can come back byte for byte; a shard given as $19 would return as 25.
    const std::string text =
        "SHARD=7\r\nSTAYONTOP=1\r\nFONTCOLOR=65280\r\nBACKCOLOR=0\r\nFORMX=-1200\r\nFORMY=-16\r\n"
        "PINGSUFFIX=.shards.test\r\n";
    WriteWholeFile(path, text);
    TSettings settings;
    ASSERT_TRUE(ReadSettingsFile(path, settings));
    // A new file, so nothing of the original's text can be carried over and each line has to come
    // from the settings read.
    const std::string copy = folder.File("copy.ini");
    WriteSettingsFile(copy, settings);
    EXPECT_EQ(ReadWholeFile(copy), text);
}

// SetTimeForCaption stays at its default here, since no line is written for it and a changed value
// would be lost on the way.
TEST_F(SettingsFile, SettingsWrittenAndReadBackAreTheSame) {
    TSettings settings;
    settings.Shard = 27;
    settings.StayOnTop = true;
    // The two ends of the 32-bit range. The lower one is -2147483648, whose digits without the
    // sign exceed INT32_MAX, so a reader that converts first and negates afterwards would fail
    // here.
    settings.FontColor = INT32_MIN;
    settings.BackColor = INT32_MAX;
    settings.FormX = -3000;
    settings.FormY = 2160;
    settings.PingSuffix = ".x";
    WriteSettingsFile(path, settings);
    TSettings read;
    ASSERT_TRUE(ReadSettingsFile(path, read));
    EXPECT_EQ(read, settings);
}

TEST_F(SettingsFile, WritingCreatesTheMissingFolders) {
    const std::string nested = folder.File("config/zendrel/zendrel.ini");
    WriteSettingsFile(nested, TSettings{});
    TSettings read;
    // Set away from the built-in 0 so that the comparison proves SHARD=0 was read from the nested
    // file.
    read.Shard = 5;
    ASSERT_TRUE(ReadSettingsFile(nested, read));
    EXPECT_EQ(read, TSettings{});
}

#ifndef _WIN32
// Where the file lives on Linux; on Windows it is always beside the program.
struct TPlaceCase {
    // Either of these two flags is enough to keep a portable copy's file beside the program: an
    // existing file wins even in a folder that cannot be written.
    bool FileBesideExe;
    bool ExeFolderWritable;
    // Empty stands for a variable that is not set. A relative path is ignored in the same way, and
    // both lead to .config under the home folder.
    std::string XdgConfigHome;
    std::string Expected;
};

class SettingsPathTable : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(SettingsPathTable, ChoosesTheFileBesideTheProgramOrTheUsersConfigFolder) {
    const TPlaceCase& c = GetParam();
    EXPECT_EQ(SettingsPath("/opt/zendrel/", c.FileBesideExe, c.ExeFolderWritable, c.XdgConfigHome, "/home/ann"),
              c.Expected);
}

// The first three rows stay beside the program although a configuration folder is given in two of
// them. The others have neither a file nor write access: "/xdg" and "/xdg/" must give the same
// path with no doubled slash, and "relative/config" must not be used.
INSTANTIATE_TEST_SUITE_P(Places, SettingsPathTable,
                         ::testing::Values(TPlaceCase{true, false, "/xdg", "/opt/zendrel/zendrel.ini"},
                                           TPlaceCase{false, true, "/xdg", "/opt/zendrel/zendrel.ini"},
                                           TPlaceCase{true, true, "", "/opt/zendrel/zendrel.ini"},
                                           TPlaceCase{false, false, "/xdg", "/xdg/zendrel/zendrel.ini"},
                                           TPlaceCase{false, false, "/xdg/", "/xdg/zendrel/zendrel.ini"},
                                           TPlaceCase{false, false, "", "/home/ann/.config/zendrel/zendrel.ini"},
                                           TPlaceCase{false, false, "relative/config",
                                                      "/home/ann/.config/zendrel/zendrel.ini"}));

// An installed copy keeps its settings in the configuration folder even where it could write
// beside itself (as root) or finds a file there; any other folder is a portable copy's.
struct TInstallCase {
    std::string ExeFolder;
    bool FileBesideExe;
    bool ExeFolderWritable;
    std::string Expected;
};

class InstalledCopyTable : public ::testing::TestWithParam<TInstallCase> {};

TEST_P(InstalledCopyTable, UsesTheConfigFolderOnlyForAnInstalledCopy) {
    const TInstallCase& c = GetParam();
    // The XDG folder is passed empty, so an installed copy has one possible answer, AnnsConfig,
    // and any other result means the folder was taken for a portable copy's.
    EXPECT_EQ(SettingsPath(c.ExeFolder, c.FileBesideExe, c.ExeFolderWritable, "", "/home/ann"), c.Expected);
}

const std::string AnnsConfig = "/home/ann/.config/zendrel/zendrel.ini";

// A copy counts as installed when its absolute folder is /usr or below it, or ends in bin or sbin.
// Whole path parts are compared, so /usrdata and binaries do not match, and usr counts only at the
// root. ".." is resolved for the decision alone: /home/ann/bin/../build/ is portable, yet the
// result keeps the path as given. The relative "bin/" stays portable, and an empty folder gives
// the bare file name.
INSTANTIATE_TEST_SUITE_P(
    Folders, InstalledCopyTable,
    ::testing::Values(TInstallCase{"/usr/bin/", true, true, AnnsConfig},
                      TInstallCase{"/usr/bin/", false, true, AnnsConfig},
                      TInstallCase{"/usr/local/bin/", false, true, AnnsConfig},
                      TInstallCase{"/usr/lib/zendrel/", false, true, AnnsConfig},
                      TInstallCase{"/usr/", false, true, AnnsConfig}, TInstallCase{"/bin/", false, true, AnnsConfig},
                      TInstallCase{"/sbin/", false, true, AnnsConfig},
                      TInstallCase{"/opt/zendrel/bin/", true, false, AnnsConfig},
                      TInstallCase{"/home/ann/.local/bin/", false, true, AnnsConfig},
                      TInstallCase{"/home/ann/zendrel/bin", false, true, AnnsConfig},
                      TInstallCase{"/home/ann/build/../bin/", false, true, AnnsConfig},
                      TInstallCase{"/home/ann/zendrel/build/", false, true, "/home/ann/zendrel/build/zendrel.ini"},
                      TInstallCase{"/home/ann/bin/../build/", false, true, "/home/ann/bin/../build/zendrel.ini"},
                      TInstallCase{"/opt/zendrel/", false, true, "/opt/zendrel/zendrel.ini"},
                      TInstallCase{"/usrdata/zendrel/", false, true, "/usrdata/zendrel/zendrel.ini"},
                      TInstallCase{"/home/ann/binaries/", true, false, "/home/ann/binaries/zendrel.ini"},
                      TInstallCase{"/home/ann/usr/", false, true, "/home/ann/usr/zendrel.ini"},
                      TInstallCase{"bin/", false, true, "bin/zendrel.ini"},
                      TInstallCase{"/", false, true, "/zendrel.ini"}, TInstallCase{"", false, true, "zendrel.ini"}));

// The same decisions taken on real folders and the real environment.
class SettingsPlace : public ::testing::Test {
protected:
    TTempFolder exe;
    TTempFolder home;
    const std::string exeFolder = exe.Path() + "/";
    const std::string beside = exe.File(SettingsFileName);
    // Declared after home because it needs that folder's path. Members are destroyed in reverse,
    // so HOME gets its old value back before the folder is removed.
    TEnvironmentValue homeValue{"HOME", home.Path().c_str()};
};

TEST_F(SettingsPlace, WritableProgramFolderHoldsTheFile) {
    // A null value removes the variable until the end of the test, so a setting on the developer's
    // machine cannot change the outcome.
    TEnvironmentValue xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(SettingsPath(exeFolder), beside);
}

TEST_F(SettingsPlace, FileBesideAReadOnlyProgramIsStillUsed) {
    // Has to come before MakeReadOnly, after which the folder takes no new file.
    WriteWholeFile(beside, "SHARD=3\r\n");
    // A system that cannot make the folder read-only skips the test, since a writable folder would
    // give the same path and prove nothing.
    if (const std::string why = exe.MakeReadOnly(); !why.empty()) GTEST_SKIP() << why;
    TEnvironmentValue xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(SettingsPath(exeFolder), beside);
}

TEST_F(SettingsPlace, ReadOnlyProgramFolderFallsBackToXdgConfigHome) {
    if (const std::string why = exe.MakeReadOnly(); !why.empty()) GTEST_SKIP() << why;
    const std::string config = home.File("xdg");
    TEnvironmentValue xdg("XDG_CONFIG_HOME", config.c_str());
    const std::string path = SettingsPath(exeFolder);
    EXPECT_EQ(path, config + "/zendrel/zendrel.ini");
    // Neither xdg nor the zendrel folder in it exists yet, so this also shows that the chosen path
    // can be used at once. Only the program's folder is read-only; home can still be written.
    WriteSettingsFile(path, TSettings{});
    TSettings read;
    EXPECT_TRUE(ReadSettingsFile(path, read));
}

TEST_F(SettingsPlace, WithoutXdgConfigHomeTheFileIsInDotConfig) {
    if (const std::string why = exe.MakeReadOnly(); !why.empty()) GTEST_SKIP() << why;
    TEnvironmentValue xdg("XDG_CONFIG_HOME", nullptr);
    // HOME points to the temporary home folder, so the user's real configuration is not touched.
    EXPECT_EQ(SettingsPath(exeFolder), home.Path() + "/.config/zendrel/zendrel.ini");
}

TEST_F(SettingsPlace, InstalledCopyIgnoresItsWritableFolder) {
    // The name matters: ending in bin is what makes this an installed copy.
    const std::string bin = exe.File("bin");
    std::filesystem::create_directory(bin);
    // The folder can be written and now holds a file as well, either of which would keep a
    // portable copy's settings here.
    WriteWholeFile(bin + "/" + SettingsFileName, "SHARD=3\r\n");
    const std::string config = home.File("xdg");
    TEnvironmentValue xdg("XDG_CONFIG_HOME", config.c_str());
    EXPECT_EQ(SettingsPath(bin + "/"), config + "/zendrel/zendrel.ini");
}
#endif

}  // namespace
}  // namespace zendrel
