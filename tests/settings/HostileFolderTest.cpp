// A settings folder that others can write: whatever they put where zendrel.ini belongs is refused
// at once with a clear reason, and the save after it writes nothing outside the folder.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "settings/SettingsFile.h"
#include "tests/settings/TempFolder.h"

namespace zendrel {
namespace {

using test::ReadWholeFile;
using test::TTempFolder;
using test::WriteWholeFile;
using ::testing::HasSubstr;

// Puts links, FIFOs, folders and oversized files where the settings file or its lock file belongs,
// then runs ReadSettingsFile and WriteSettingsFile against them. Reads go through
// ReadWithinASecond, which gathers a thrown error and a refused value into one outcome. A second
// temporary folder serves as the target of links, and its entries, modes and contents are compared
// before and after. The steady clock bounds each case to a second, so a call that waits on a FIFO
// counts as a failure.
struct TReadOutcome {
    std::string Error;  // what a TFileError or a refused value said
    TSettings Settings;
};

// Reads the file on a thread of its own, so that a read that blocks fails the test instead of
// hanging it; nothing when it takes longer than a second.
std::optional<TReadOutcome> ReadWithinASecond(const std::string& path) {
    // Captures the path by value, because the detached thread can outlive this call and its
    // arguments.
    std::packaged_task<TReadOutcome()> task([path] {
        TReadOutcome outcome;
        try {
            // A refused value is reported through the last argument and a refused file by an
            // exception; both end up in Error.
            ReadSettingsFile(path, outcome.Settings, &outcome.Error);
        } catch (const TFileError& error) {
            outcome.Error = error.what();
        }
        return outcome;
    });
    std::future<TReadOutcome> result = task.get_future();
    // Detached, since joining a thread stuck in open on a FIFO would hang the test. The future
    // comes from a packaged_task, so its destructor does not wait either, as one from std::async
    // would.
    std::thread(std::move(task)).detach();
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return std::nullopt;
    return result.get();
}

// Uses lstat, so a symbolic link shows as a link and not as its target. 0 means there is nothing
// at the path, as an existing file has type bits set.
mode_t ModeOf(const std::string& path) {
    struct stat status{};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

TEST(HostileFolder, WhatIsNoSettingsFileIsRefusedAtOnceAndTheSaveStaysInTheFolder) {
    const struct {
        const char* what;
        // Puts the hostile thing at path; outside is another folder it may point into.
        std::function<void(const std::string& path, const std::string& outside)> make;
        const char* reason;
    } cases[] = {
        {"a symbolic link to a setuid program",
         [](const std::string& path, const std::string& outside) {
             WriteWholeFile(outside + "/passwd", "#!/bin/sh\n");
             // The setuid bit on the target makes it visible if a save copied the mode through the
             // link, or changed the target's own mode.
             chmod((outside + "/passwd").c_str(), 04755);
             std::filesystem::create_symlink(outside + "/passwd", path);
         },
         "symbolic link"},
        {"a FIFO", [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0666); },
         "not a regular file"},
        {"a symbolic link to /dev/zero",
         [](const std::string& path, const std::string&) { std::filesystem::create_symlink("/dev/zero", path); },
         "symbolic link"},
        {"a huge file",
         [](const std::string& path, const std::string&) {
             WriteWholeFile(path, "SHARD=3\r\n");
             // Growing the file this way sets its length to 1 GiB without writing that much data.
             std::filesystem::resize_file(path, 1ull << 30);
         },
         "larger than 256 KiB"},
        {"a 10 MB ping suffix",
         [](const std::string& path, const std::string&) {
             // 10 << 20 is 10485760 letters, far over the limit of 262144 bytes, so the file is
             // refused for its size.
             WriteWholeFile(path, "SHARD=3\r\nPINGSUFFIX=." + std::string(10 << 20, 'a') + "\r\n");
         },
         "larger than 256 KiB"},
        {"a ping suffix longer than a domain name",
         [](const std::string& path, const std::string&) {
             // 200 << 10 is 204800 letters, under the 262144 bytes of 256 KiB, so the file passes
             // the size limit and it is the value that gets refused.
             WriteWholeFile(path, "PINGSUFFIX=." + std::string(200 << 10, 'a') + "\r\n");
         },
         "a domain name has at most 253"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh folders for each case, so that no lock file or link is left over from the one
        // before.
        TTempFolder folder, outside;
        const std::string path = folder.File(SettingsFileName);
        c.make(path, outside.Path());
        const auto outsideBefore = outside.Entries();
        // 0 in the cases that make no such file; the content check below relies on that.
        const mode_t passwdMode = ModeOf(outside.File("passwd"));

        const auto started = std::chrono::steady_clock::now();
        const std::optional<TReadOutcome> read = ReadWithinASecond(path);
        if (!read) {
            ADD_FAILURE() << "the read did not end within a second";
            // Without an outcome there are no settings to save, so the rest of the case is skipped
            // and the next one still runs.
            continue;
        }
        EXPECT_THAT(read->Error, HasSubstr(path));
        EXPECT_THAT(read->Error, HasSubstr(c.reason));
        EXPECT_EQ(read->Settings.PingSuffix, "");

        // The save puts a plain file of ordinary permissions in place of what was there.
        WriteSettingsFile(path, read->Settings);
        // The clock has run since before the read, so the one second covers the read and the save
        // together.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        // ModeOf does not follow links, so a link left in place would fail here even if it led to
        // a plain file.
        EXPECT_TRUE(S_ISREG(ModeOf(path)));
        // 07000 covers the setuid, setgid and sticky bits.
        EXPECT_EQ(ModeOf(path) & 07000, 0u) << std::oct << ModeOf(path);
        // The first eight characters are the default shard and its CR. Some of the refused files
        // began with SHARD=3, so this also shows that nothing was taken from them.
        EXPECT_EQ(ReadWholeFile(path).substr(0, 8), "SHARD=0\r");
        EXPECT_EQ(outside.Entries(), outsideBefore);
        EXPECT_EQ(ModeOf(outside.File("passwd")), passwdMode);
        if (passwdMode != 0) {
            EXPECT_EQ(ReadWholeFile(outside.File("passwd")), "#!/bin/sh\n");
        }
        // The lock file is expected to remain after a save; only a temporary file would be a
        // leftover.
        EXPECT_EQ(folder.Entries(), (std::vector<std::string>{SettingsFileName, "zendrel.ini.lock"}))
            << "a temporary file stayed";
    }
}

TEST(HostileFolder, WhatIsNoLockFileFailsTheSaveAtOnceAndTouchesNothing) {
    const struct {
        const char* what;
        std::function<void(const std::string& lockPath, const std::string& outside)> make;
        const char* reason;
    } cases[] = {
        {"a symbolic link to another file",
         [](const std::string& lockPath, const std::string& outside) {
             WriteWholeFile(outside + "/victim", "kept\n");
             std::filesystem::create_symlink(outside + "/victim", lockPath);
         },
         "symbolic link"},
        {"a symbolic link to nowhere, which must not be created",
         [](const std::string& lockPath, const std::string& outside) {
             // The target does not exist. An open that follows the link and may create files would
             // make it, and the comparison of outside's entries would show that.
             std::filesystem::create_symlink(outside + "/created", lockPath);
         },
         "symbolic link"},
        {"a FIFO", [](const std::string& lockPath, const std::string&) { mkfifo(lockPath.c_str(), 0666); },
         "not a regular file"},
        {"a folder",
         [](const std::string& lockPath, const std::string&) { std::filesystem::create_directory(lockPath); },
         "lock file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempFolder folder, outside;
        const std::string path = folder.File(SettingsFileName);
        WriteWholeFile(path, "SHARD=3\r\n");
        c.make(path + ".lock", outside.Path());
        const auto outsideBefore = outside.Entries();
        const auto started = std::chrono::steady_clock::now();
        TSettings changed;
        // Differs from the default settings passed as the third argument, so there is a change to
        // save.
        changed.Shard = 5;
        try {
            WriteSettingsFile(path, changed, TSettings{});
            ADD_FAILURE() << "saved without a lock";
        } catch (const TFileError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Cannot save " + path + ": "));
            // The message names the settings file and the lock file, so a user can tell which of
            // the two is in the way.
            EXPECT_THAT(error.what(), HasSubstr(path + ".lock"));
            EXPECT_THAT(error.what(), HasSubstr(c.reason));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        // The save has to fail before it touches the settings file, which therefore keeps its old
        // text.
        EXPECT_EQ(ReadWholeFile(path), "SHARD=3\r\n");
        EXPECT_EQ(outside.Entries(), outsideBefore);
        // Only the first case puts a file in outside; the link to nowhere leaves it empty.
        if (!outsideBefore.empty()) {
            EXPECT_EQ(ReadWholeFile(outside.File("victim")), "kept\n");
        }
    }
}

TEST(HostileFolder, AReplacedFileKeepsItsPermissionsButNoSpecialBit) {
    TTempFolder folder;
    const std::string path = folder.File(SettingsFileName);
    WriteWholeFile(path, "SHARD=3\r\n");
    // Set after the content is written, as writing to a file can clear its setuid and setgid bits.
    // 06640 is those two bits on top of 0640.
    ASSERT_EQ(chmod(path.c_str(), 06640), 0);
    WriteSettingsFile(path, TSettings{});
    // The mask keeps the special bits, so equality with 0640 shows both that they are gone and
    // that the permissions stayed.
    EXPECT_EQ(ModeOf(path) & 07777, 0640u);
}

}  // namespace
}  // namespace zendrel
