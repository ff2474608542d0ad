// Loading and saving key list files on Windows: reads of settings-sized files only, and a save
// through a flushed temporary file moved over the old one. Paths are UTF-8, opened through the
// wide calls, so a folder named in any script works whatever the system's code page.
#include "settings/DInifile.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/SystemMessage.h"
#include "os/WideText.h"

namespace zendrel {

namespace {

// Loads, saves, locks and tidies key list files through Win32 handles. A load checks the file's
// kind and size before it reads, then hands the bytes to SplitKeyLines. A save takes its temporary
// file from CreateBeside, then writes, flushes, closes and moves it in that order; on an error the
// owning objects close and delete what was begun. SaveKeyList does not take the lock itself: the
// caller holds a TKeyListLock around its read, merge and save. RemoveAbandonedSaves knows litter
// by the name CreateBeside builds, so CreateBeside and TemporaryFileWriter must change together.
[[noreturn]] void ThrowReadError(const std::string& path, DWORD error) {
    throw TFileError("Cannot read " + path + ": " + SystemMessage(error));
}

[[noreturn]] void ThrowSaveError(const std::string& path, const char* step, DWORD error) {
    throw TFileError("Cannot save " + path + ": " + step + ": " + SystemMessage(error));
}

// Owns one file handle.
class TFileHandle {
public:
    explicit TFileHandle(HANDLE handle) : handle_(handle) {}
    ~TFileHandle() { Close(); }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Gives the handle up without closing it.
    HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // Closing twice counts as success. The handle is forgotten even when CloseHandle fails, so the
    // destructor never closes it again.
    BOOL Close() {
        const BOOL closed = handle_ == INVALID_HANDLE_VALUE || CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

// The temporary file of one save: closed, and deleted unless it was moved into place.
struct TPendingFile {
    TPendingFile(std::string path, HANDLE file) : Path(std::move(path)), File(file) {}
    ~TPendingFile() {
        // The handle was opened without sharing, so the file must be closed before DeleteFileW can
        // succeed.
        File.Close();
        if (!Moved) DeleteFileW(WideText(Path).c_str());
    }
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    std::string Path;
    TFileHandle File;
    bool Moved = false;
};

// CREATE_NEW fails when the name is taken, so an existing file is never overwritten and the next
// attempt uses the next serial. The process ID keeps running programs apart, the atomic serial the
// threads of one program: process 412 saving a.ini first tries a.ini.412-0.tmp. Any error other
// than an existing file, or the 101st taken name, ends in a TFileError.
std::unique_ptr<TPendingFile> CreateBeside(const std::string& path) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0;; ++attempt) {
        std::string tempPath =
            path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++) + ".tmp";
        HANDLE handle = CreateFileW(WideText(tempPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return std::make_unique<TPendingFile>(std::move(tempPath), handle);
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt == 100)
            ThrowSaveError(path, "cannot create a temporary file beside it", error);
    }
}

// The writer's process ID when name is that of a temporary file CreateBeside made for a file named
// base: base + "." + ID + "-" + serial + ".tmp", both numbers decimal.
std::optional<DWORD> TemporaryFileWriter(std::wstring_view name, std::wstring_view base) {
    // With base a.ini, the name a.ini.412-7.tmp shrinks to .412-7 and then to 412-7; the dash at
    // index 3 splits it into ID 412 and serial 7.
    if (!name.starts_with(base) || !name.ends_with(L".tmp")) return std::nullopt;
    name.remove_prefix(base.size());
    name.remove_suffix(4);
    if (!name.starts_with(L'.')) return std::nullopt;
    name.remove_prefix(1);
    const std::size_t dash = name.find(L'-');
    if (dash == std::wstring_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
    const auto digits = [](std::wstring_view text) {
        // The limit of ten digits keeps std::stoull below from overflowing, which would throw.
        return !text.empty() && text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    };
    if (!digits(name.substr(0, dash)) || !digits(name.substr(dash + 1))) return std::nullopt;
    const unsigned long long id = std::stoull(std::wstring(name.substr(0, dash)));
    // Ten digits can still exceed a DWORD: 4294967295 passes, 4294967296 does not.
    if (id == 0 || id > MAXDWORD) return std::nullopt;
    return static_cast<DWORD>(id);
}

bool ProcessRuns(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    // A process this user may not open still runs.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    // A process object becomes signalled when its process ends, so a wait of zero that times out
    // means it is still running.
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

}  // namespace

int RemoveAbandonedSaves(const std::string& path) {
    const std::wstring wide = WideText(path);
    const std::size_t slash = wide.find_last_of(L"\\/");
    // The folder keeps its separator because the search returns bare names, which are appended to
    // it for the deletion. A path without a folder leaves it empty, meaning the current directory.
    const std::wstring folder = slash == std::wstring::npos ? L"" : wide.substr(0, slash + 1);
    const std::wstring base = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
    WIN32_FIND_DATAW found{};
    // The wildcard only narrows the listing; TemporaryFileWriter decides which names really belong
    // to a save.
    HANDLE search = FindFirstFileW((wide + L".*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FILETIME nowFile{};
    GetSystemTimeAsFileTime(&nowFile);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // A FILETIME counts units of 100 nanoseconds, 10,000,000 to the second, so ten minutes are 600
    // * 10,000,000 = 6,000,000,000 ticks.
    const unsigned long long abandonedTicks =
        static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::seconds>(AbandonedSaveAge).count()) *
        10'000'000ULL;
    int removed = 0;
    do {
        const std::optional<DWORD> writer = TemporaryFileWriter(found.cFileName, base);
        if (!writer || (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            continue;
        // This program's own saves delete their files themselves; another running copy's may be in flight
        // (and while it is open, it cannot be deleted anyway).
        const bool writerRuns = *writer == GetCurrentProcessId() || ProcessRuns(*writer);
        // A file whose writer has ended goes at whatever age. A running ID protects it only up to
        // the age limit, because the system reuses IDs and an unrelated process may carry the
        // writer's.
        if (writerRuns && ticks(nowFile) - ticks(found.ftLastWriteTime) < abandonedTicks) continue;
        if (DeleteFileW((folder + found.cFileName).c_str())) ++removed;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return removed;
}

bool LoadKeyList(TKeyList& list, const std::string& path) {
    list.clear();
    TFileHandle file(CreateFileW(WideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        // A missing folder counts as a missing file; other errors throw, so that an unreadable
        // file is not mistaken for an absent one.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
        ThrowReadError(path, error);
    }
    // Only a file on disk of a settings file's size: a device or a pipe is no settings file.
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        throw TFileError("Cannot read " + path + ": it is not a regular file");
    const std::string tooLarge = "Cannot read " + path + ": larger than " + std::to_string(MaxKeyListBytes / 1024) +
                                 " KiB, which no settings file is";
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) ThrowReadError(path, GetLastError());
    // Exactly 262,144 bytes are still accepted, one more is refused before anything is read.
    if (static_cast<unsigned long long>(size.QuadPart) > MaxKeyListBytes) throw TFileError(tooLarge);
    std::string text;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) ThrowReadError(path, GetLastError());
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) break;
        text.append(buffer, got);
        // The file may grow while it is read.
        if (text.size() > MaxKeyListBytes) throw TFileError(tooLarge);
    }
    list = SplitKeyLines(text);
    return true;
}

void SaveKeyList(const TKeyList& list, const std::string& path, const TSaveWatch& watch) {
    std::string text;
    for (const std::string& line : list) text.append(line).append("\r\n");

    // Until Moved is set, each throw below destroys temp, which deletes the temporary file and
    // leaves path as it was.
    const std::unique_ptr<TPendingFile> temp = CreateBeside(path);
    DWORD written = 0;
    if (!WriteFile(temp->File.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size())
        ThrowSaveError(path, "cannot write the temporary file", GetLastError());
    // Flushing comes before the move, so that path never names a file whose text has not reached
    // the disk.
    if (!FlushFileBuffers(temp->File.get()))
        ThrowSaveError(path, "cannot flush the temporary file to disk", GetLastError());
    // The move needs the file closed, as its handle shares nothing.
    if (!temp->File.Close()) ThrowSaveError(path, "cannot close the temporary file", GetLastError());
    if (watch) watch(TSaveStep::Written);
    if (!MoveFileExW(WideText(temp->Path).c_str(), WideText(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ThrowSaveError(path, "cannot move the temporary file over it", GetLastError());
    // The temporary name is no longer this save's, so the destructor must not delete it.
    temp->Moved = true;
    if (watch) watch(TSaveStep::Renamed);
}

struct TKeyListLock::TLockFile {
    explicit TLockFile(HANDLE handle) : File(handle) {}
    // Runs only for a lock that was obtained, since the constructor creates this object after
    // locking. The range must match the one locked: one byte at offset 0. Unlocking explicitly
    // frees it at once, while the system may take its time over locks left on a closed handle.
    ~TLockFile() {
        OVERLAPPED whole{};
        UnlockFileEx(File.get(), 0, 1, 0, &whole);
    }
    TFileHandle File;
};

TKeyListLock::TKeyListLock(const std::string& path, std::chrono::milliseconds wait, const TSaveWatch& watch,
                           const std::atomic<bool>* giveUp) {
    const std::string lockPath = path + ".lock";
    // A reparse point (a symbolic link, a junction) is opened as itself, not followed, and then
    // refused; every sharing is allowed, since the lock and not the handle excludes.
    TFileHandle file(CreateFileW(WideText(lockPath).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) ThrowSaveError(path, ("cannot open its lock file " + lockPath).c_str(), GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information))
        ThrowSaveError(path, ("cannot open its lock file " + lockPath).c_str(), GetLastError());
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        throw TFileError("Cannot save " + path + ": its lock file " + lockPath + " is not a regular file");
    // The tick count runs on evenly when the system clock is set, so the wait is not stretched or
    // cut.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait.count());
    bool told = false;
    for (;;) {
        OVERLAPPED whole{};
        // The locked byte may lie beyond the end of the file, so an empty lock file serves.
        if (LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) break;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            ThrowSaveError(path, ("cannot lock " + lockPath).c_str(), error);
        // Checked only after a failed try, so even a wait of zero gets one chance at the lock.
        if (GetTickCount64() >= deadline)
            throw TFileError("Cannot save " + path + ": another program kept " + lockPath + " locked for over " +
                             std::to_string(wait.count()) + " ms");
        if (giveUp && giveUp->load())
            throw TFileError("Cannot save " + path + ": given up while another program kept " + lockPath + " locked");
        if (watch && !told) {
            told = true;
            watch(TSaveStep::Waiting);
        }
        // At 10 ms a round, the default wait of 2000 ms allows about 200 tries at most.
        Sleep(10);
    }
    // Release hands the handle over still open; if the local owner closed it, the lock would end
    // here.
    file_ = std::make_unique<TLockFile>(file.Release());
    if (watch) watch(TSaveStep::Locked);
}

// Defined here because destroying file_ needs the complete TLockFile, whose destructor unlocks and
// then closes.
TKeyListLock::~TKeyListLock() = default;

}  // namespace zendrel
