// Text files of key=value lines: loading them as a list of lines, looking up values, saving them safely.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zendrel {

using TKeyList = std::vector<std::string>;

// A key list file that exists but cannot be read, or cannot be saved. The message names the path
// and the system's reason.
class TFileError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The lines of a text: breaks at CR, LF or CR LF (LF CR is two breaks), a last line without a break
// counts, and a NUL ends the text.
TKeyList SplitKeyLines(std::string_view text);

// The most a key list file may hold: no settings file comes near it, and anything larger is
// not one (a device, a file put there to exhaust memory).
inline constexpr std::size_t MaxKeyListBytes = 256 * 1024;

// Empties list and loads the lines of the file at path into it. False (list empty) when there is
// no file; throws TFileError when the file exists but cannot be read, and when what stands at
// path is not a regular file of at most MaxKeyListBytes (on POSIX systems a symbolic link, a
// FIFO or a device is refused without being opened for reading or waited on).
bool LoadKeyList(TKeyList& list, const std::string& path);

// The value of the first line that begins with key (the key's case ignored), nullopt when no line
// does or when that line's value is not an integer. Later lines with the same key never count.
std::optional<int32_t> FindKeyInt(const TKeyList& list, const std::string& key);

// The rest of the first line that begins with key (the key's case ignored), nullopt when none does.
std::optional<std::string> FindKeyText(const TKeyList& list, const std::string& key);

// The steps of a locked save, each told as it ends to whoever watches it (tests that interleave
// two saves): Waiting when another program held the lock at the first try.
enum class TSaveStep { Waiting, Locked, Read, Merged, Written, Renamed };
using TSaveWatch = std::function<void(TSaveStep)>;

// Writes the lines, each ending in CR LF, to a temporary file in path's folder, syncs it to disk
// and renames it over path, so that path holds either its old or its new text, never a torn one.
// Throws TFileError naming path on any failure; an existing file then stays as it was and no
// temporary file is left behind. A regular file replaced keeps its permission bits, but never the
// setuid, setgid or sticky bit, and nothing is taken from what a symbolic link points to.
void SaveKeyList(const TKeyList& list, const std::string& path, const TSaveWatch& watch = {});

// How old a temporary file of a save must be before it is taken for litter whoever wrote it: no
// save takes a fraction of this, whatever its disk.
inline constexpr std::chrono::minutes AbandonedSaveAge{10};

// Removes the temporary files that saves of path cut short left beside it (a kill or a crash
// between their creation and their rename): only names of SaveKeyList's own pattern, and only those
// whose writer is no longer running or that are older than AbandonedSaveAge, so that another
// running copy's save in flight is never touched. Call while holding path's TKeyListLock. Returns
// how many it removed; a file that cannot be removed stays, and nothing is thrown.
int RemoveAbandonedSaves(const std::string& path);

// How long a save waits for another program's save of the same file: far longer than any save
// takes, short enough for a program that is being ended.
inline constexpr std::chrono::milliseconds SaveLockWait{2000};

// An exclusive advisory lock on path + ".lock", held for the object's life, so that the
// read-merge-write of two programs saving the same file never overlap. The lock file is created
// when missing and kept (removing it would let a third program lock a new file while a second
// still waits on the old one). Only a regular file is taken: a symbolic link is not followed, and
// a FIFO or a device is refused. Throws TFileError naming path when the lock file cannot be opened,
// the lock is not had within wait, or giveUp turns true while it waits. The lock ends with the
// program, however it ends.
class TKeyListLock {
public:
    TKeyListLock(const std::string& path, std::chrono::milliseconds wait, const TSaveWatch& watch = {},
                 const std::atomic<bool>* giveUp = nullptr);
    ~TKeyListLock();
    TKeyListLock(const TKeyListLock&) = delete;
    TKeyListLock& operator=(const TKeyListLock&) = delete;

private:
    struct TLockFile;
    std::unique_ptr<TLockFile> file_;
};

}  // namespace zendrel
