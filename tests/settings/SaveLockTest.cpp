// Two saves of one settings file at once: each read-merge-write runs whole under the file's lock,
// so both programs' changes stay, and a lock held too long (or given up) fails the save, leaving the
// file as it was; under the lock, the temporary files of saves cut short are removed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "settings/DInifile.h"
#include "settings/SettingsFile.h"
#include "tests/settings/TempFolder.h"

namespace zendrel {
namespace {

using test::ReadWholeFile;
using test::TTempFolder;
using ::testing::HasSubstr;

// Generous: only a broken lock makes a wait run out.
constexpr auto Patience = std::chrono::seconds(20);

// What the steps of saves in other threads have reached, and a gate that holds one of them.
class TSaveSteps {
public:
    TSaveWatch Watch(std::vector<TSaveStep>& seen, TSaveStep holdAt = TSaveStep::Waiting, bool hold = false) {
        return [this, &seen, holdAt, hold](TSaveStep step) {
            std::unique_lock lock(mutex_);
            seen.push_back(step);
            changed_.notify_all();
            if (hold && step == holdAt) changed_.wait_for(lock, Patience, [this] { return released_; });
        };
    }
    // True once seen holds step; false as soon as it holds orElse instead, or after a long wait.
    bool AwaitStep(const std::vector<TSaveStep>& seen, TSaveStep step, TSaveStep orElse = TSaveStep::Renamed) {
        const auto has = [&](TSaveStep wanted) { return std::find(seen.begin(), seen.end(), wanted) != seen.end(); };
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, Patience, [&] { return has(step) || has(orElse); });
        return has(step);
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

class SaveLock : public ::testing::Test {
protected:
    SaveLock() { WriteSettingsFile(path, base); }

    TTempFolder folder;
    const std::string path = folder.File(SettingsFileName);
    const TSettings base{};
};

// Copy A chose another shard, copy B another text colour, both since they read the file. A is held
// after each step of its save in turn while B tries to save: B must wait for A's whole save, and
// the file must end with both changes.
TEST_F(SaveLock, TwoSavesInterleavedAtEveryStepKeepBothChanges) {
    TSettings withShard = base, withColour = base;
    withShard.Shard = 13;
    withColour.FontColor = 255;
    for (const TSaveStep holdAt :
         {TSaveStep::Locked, TSaveStep::Read, TSaveStep::Merged, TSaveStep::Written, TSaveStep::Renamed}) {
        SCOPED_TRACE("copy A held after step " + std::to_string(static_cast<int>(holdAt)));
        WriteSettingsFile(path, base);
        TSaveSteps steps;
        std::vector<TSaveStep> seenA, seenB;
        std::thread copyA(
            [&] { WriteSettingsFile(path, withShard, base, Patience, steps.Watch(seenA, holdAt, true)); });
        ASSERT_TRUE(steps.AwaitStep(seenA, holdAt));
        std::thread copyB([&] { WriteSettingsFile(path, withColour, base, Patience, steps.Watch(seenB)); });
        const bool waited = steps.AwaitStep(seenB, TSaveStep::Waiting);
        steps.Release();
        copyA.join();
        copyB.join();
        EXPECT_TRUE(waited) << "copy B did not wait for copy A's lock";
        EXPECT_EQ(seenB.front(), TSaveStep::Waiting);
        TSettings read;
        ASSERT_TRUE(ReadSettingsFile(path, read));
        TSettings both = base;
        both.Shard = 13;
        both.FontColor = 255;
        EXPECT_EQ(read, both) << ReadWholeFile(path);
    }
}

TEST_F(SaveLock, ALockNotHadInTimeFailsTheSaveAndLeavesTheFile) {
    const std::string before = ReadWholeFile(path);
    TSettings changed = base;
    changed.Shard = 20;
    {
        const TKeyListLock otherProgram(path, Patience);
        const auto start = std::chrono::steady_clock::now();
        try {
            WriteSettingsFile(path, changed, base, std::chrono::milliseconds(100));
            ADD_FAILURE() << "saved while another program held the lock";
        } catch (const TFileError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Cannot save " + path + ": another program kept " + path +
                                                ".lock locked for over 100 ms"));
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "did not wait";
        EXPECT_EQ(ReadWholeFile(path), before);
    }
    WriteSettingsFile(path, changed, base, std::chrono::milliseconds(100));
    TSettings read;
    ASSERT_TRUE(ReadSettingsFile(path, read));
    EXPECT_EQ(read.Shard, 20);
}

TEST_F(SaveLock, TheLockFileStaysBesideTheFileAndServesTheNextSave) {
    WriteSettingsFile(path, base, base);
    EXPECT_TRUE(std::filesystem::is_regular_file(path + ".lock"));
    TSettings changed = base;
    changed.StayOnTop = true;
    WriteSettingsFile(path, changed, base);
    TSettings read;
    ASSERT_TRUE(ReadSettingsFile(path, read));
    EXPECT_EQ(read, changed);
}

TEST_F(SaveLock, AWaitForTheLockEndsAtOnceWhenGivenUp) {
    const std::string before = ReadWholeFile(path);
    TSettings changed = base;
    changed.Shard = 20;
    const TKeyListLock otherProgram(path, Patience);
    std::atomic<bool> giveUp{false};
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        giveUp = true;
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        WriteSettingsFile(path, changed, base, Patience, {}, &giveUp);
        ADD_FAILURE() << "saved while another program held the lock";
    } catch (const TFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot save " + path + ": given up while another program kept " + path +
                                            ".lock locked"));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ender.join();
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_LT(took, std::chrono::seconds(5)) << "waited on after being given up";
    EXPECT_EQ(ReadWholeFile(path), before);
}

// On every system: a temporary file of this file's pattern older than any save is removed by the
// next save whoever wrote it, and a fresh one or one of another pattern stays.
TEST_F(SaveLock, TheNextSaveRemovesOnlyTemporaryFilesOlderThanAnySave) {
#ifdef _WIN32
    const unsigned long writer = GetCurrentProcessId();
#else
    const long writer = getpid();
#endif
    const std::string old = path + "." + std::to_string(writer) + "-900.tmp";
    const std::string fresh = path + "." + std::to_string(writer) + "-901.tmp";
    const std::string foreign = path + ".old.tmp";
    for (const std::string& file : {old, fresh, foreign}) test::WriteWholeFile(file, "");
    const auto longAgo = std::filesystem::file_time_type::clock::now() - AbandonedSaveAge - std::chrono::minutes(1);
    std::filesystem::last_write_time(old, longAgo);
    std::filesystem::last_write_time(foreign, longAgo);
    TSettings changed = base;
    changed.Shard = 4;
    WriteSettingsFile(path, changed, base);
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(fresh)) << "a save in flight may still rename it";
    EXPECT_TRUE(std::filesystem::exists(foreign));
    TSettings read;
    ASSERT_TRUE(ReadSettingsFile(path, read));
    EXPECT_EQ(read, changed);
}

#ifndef _WIN32
TEST_F(SaveLock, ALockEndsWithTheProgramThatHeldIt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const TKeyListLock lock(path, Patience);
        const char held = 'x';
        if (write(ready[1], &held, 1) == 1) pause();
        _exit(1);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1) << "the other program did not take the lock";
    close(ready[0]);
    TSettings changed = base;
    changed.BackColor = 0;
    EXPECT_THROW(WriteSettingsFile(path, changed, base, std::chrono::milliseconds(100)), TFileError);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    WriteSettingsFile(path, changed, base, std::chrono::milliseconds(100));
    TSettings read;
    ASSERT_TRUE(ReadSettingsFile(path, read));
    EXPECT_EQ(read.BackColor, 0);
}

// The temporary files that saves cut short left behind: a save removes those of writers that no
// longer run, and those of any writer once they are old, and nothing else.
class AbandonedSaves : public SaveLock {
protected:
    void TearDown() override {
        if (running_ > 0) {
            kill(running_, SIGKILL);
            waitpid(running_, nullptr, 0);
        }
    }
    // The ID of a process that has ended and been reaped.
    static pid_t EndedProcess() {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }
    // The ID of a process that runs until the test ends.
    pid_t RunningProcess() {
        running_ = fork();
        if (running_ == 0) {
            pause();
            _exit(0);
        }
        return running_;
    }
    std::string TempFile(pid_t writer, int serial = 0) const {
        return path + "." + std::to_string(writer) + "-" + std::to_string(serial) + ".tmp";
    }

private:
    pid_t running_ = -1;
};

TEST_F(AbandonedSaves, ASaveKilledBeforeItsRenameLeavesATemporaryFileThatTheNextSaveRemoves) {
    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        TSettings changed = base;
        changed.Shard = 3;
        WriteSettingsFile(path, changed, base, Patience, [](TSaveStep step) {
            if (step == TSaveStep::Written) raise(SIGKILL);
        });
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string left;
    for (const std::string& entry : folder.Entries())
        if (entry.starts_with(SettingsFileName + ("." + std::to_string(saver) + "-"))) left = folder.File(entry);
    ASSERT_FALSE(left.empty()) << "the cut-short save left nothing to clean";

    TSettings changed = base;
    changed.StayOnTop = true;
    WriteSettingsFile(path, changed, base);
    EXPECT_FALSE(std::filesystem::exists(left));
    TSettings read;
    ASSERT_TRUE(ReadSettingsFile(path, read));
    EXPECT_EQ(read, changed);
}

TEST_F(AbandonedSaves, OnlyOurOwnPatternAndOnlyFilesNoRunningWriterMayStillRename) {
    const pid_t ended = EndedProcess();
    const pid_t running = RunningProcess();
    const std::string folderPath = folder.Path() + "/";
    const auto longAgo = [](const std::string& file) {
        const auto old = std::filesystem::file_time_type::clock::now() - AbandonedSaveAge - std::chrono::minutes(1);
        std::filesystem::last_write_time(file, old);
    };
    const struct {
        const char* What;
        std::string Name;
        std::function<void(const std::string&)> Make;
        bool Removed;
    } cases[] = {
        {"a writer that has ended", TempFile(ended, 7), {}, true},
        {"a writer that runs", TempFile(running, 7), {}, false},
        {"a writer that runs, but long ago", TempFile(running, 8), longAgo, true},
        {"this program", TempFile(getpid(), 9), {}, false},
        {"another file's", folderPath + "other.ini." + std::to_string(ended) + "-0.tmp", {}, false},
        {"no serial", path + "." + std::to_string(ended) + "-.tmp", {}, false},
        {"no writer", path + ".x-1.tmp", {}, false},
        {"no numbers", path + ".tmp", {}, false},
        {"another ending", TempFile(ended) + ".bak", {}, false},
        {"a symbolic link", TempFile(ended, 10),
         [](const std::string& file) {
             std::filesystem::remove(file);
             std::filesystem::create_symlink("zendrel.ini", file);
         },
         false},
        {"a folder", TempFile(ended, 11),
         [](const std::string& file) {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         },
         false},
    };
    for (const auto& c : cases) {
        test::WriteWholeFile(c.Name, "");
        if (c.Make) c.Make(c.Name);
    }
    int expected = 0;
    for (const auto& c : cases) expected += c.Removed ? 1 : 0;
    {
        const TKeyListLock lock(path, Patience);
        EXPECT_EQ(RemoveAbandonedSaves(path), expected);
    }
    for (const auto& c : cases) {
        std::error_code error;
        EXPECT_EQ(std::filesystem::symlink_status(c.Name, error).type() == std::filesystem::file_type::not_found,
                  c.Removed)
            << c.What;
    }
    EXPECT_TRUE(std::filesystem::exists(path));
}
#endif

}  // namespace
}  // namespace zendrel
