// Loading and saving key list files on POSIX systems: guarded reads, and a save through a synced
// temporary file renamed over the old one.
#include "settings/DInifile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "os/UniqueFd.h"

namespace zendrel {

namespace {

[[noreturn]] void ThrowReadError(const std::string& path, int error) {
    throw TFileError("Cannot read " + path + ": " + std::strerror(error));
}

[[noreturn]] void ThrowSaveError(const std::string& path, const char* step, int error) {
    throw TFileError("Cannot save " + path + ": " + step + ": " + std::strerror(error));
}

// The temporary file of one save: closed, and removed unless it was renamed into place. Never copied
// nor moved (a save makes it in place), so that only one owner ever removes it.
class TPendingFile {
public:
    TPendingFile(std::string path, TUniqueFd file) : path_(std::move(path)), file_(std::move(file)) {}
    ~TPendingFile() {
        file_.reset();
        if (!renamed_) unlink(path_.c_str());
    }
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    const std::string& Path() const { return path_; }
    int Fd() const { return file_.get(); }
    // Closes the file now, as close does.
    int Close() { return file_.Close(); }
    void MarkRenamed() { renamed_ = true; }

private:
    std::string path_;
    TUniqueFd file_;
    bool renamed_ = false;
};

// Creates a new, uniquely named file beside path with the usual permissions (0666 less the umask).
TPendingFile CreateBeside(const std::string& path) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0;; ++attempt) {
        std::string tempPath = path + "." + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp";
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return TPendingFile(std::move(tempPath), TUniqueFd(fd));
        if (errno != EEXIST || attempt == 100) ThrowSaveError(path, "cannot create a temporary file beside it", errno);
    }
}

void WriteAll(int fd, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            ThrowSaveError(path, "cannot write the temporary file", errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Makes the rename itself survive a crash. The new file is in place by then, so a folder that
// cannot be synced does not make the save fail.
void SyncFolderOf(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const TUniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) return;
    fsync(folderFd.get());
}

// The writer's process ID when name is that of a temporary file CreateBeside made for a file named
// base: base + "." + PID + "-" + serial + ".tmp", both numbers decimal.
std::optional<pid_t> TemporaryFileWriter(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.ends_with(".tmp")) return std::nullopt;
    name.remove_prefix(base.size());
    name.remove_suffix(4);
    if (!name.starts_with('.')) return std::nullopt;
    name.remove_prefix(1);
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
    pid_t pid = 0;
    const auto [pidEnd, pidError] = std::from_chars(name.data(), name.data() + dash, pid);
    unsigned long long serial = 0;
    const auto [serialEnd, serialError] = std::from_chars(name.data() + dash + 1, name.data() + name.size(), serial);
    if (pidError != std::errc() || pidEnd != name.data() + dash || pid <= 0 || serialError != std::errc() ||
        serialEnd != name.data() + name.size())
        return std::nullopt;
    return pid;
}

// Whether a process with this ID runs on this system; one that another user runs counts.
bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

int RemoveAbandonedSaves(const std::string& path) {
    const std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const std::string base = target.filename().string();
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, closedir);
    const int folderFd = dirfd(listing);
    const std::time_t now = std::time(nullptr);
    const auto abandonedAge = std::chrono::duration_cast<std::chrono::seconds>(AbandonedSaveAge).count();
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::optional<pid_t> writer = TemporaryFileWriter(entry->d_name, base);
        if (!writer) continue;
        struct stat status{};
        // Only regular files, and only as themselves: a link of that name is no save's.
        if (fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
        // This program's own saves remove their files themselves; another running copy's may be in flight.
        const bool writerRuns = *writer == getpid() || ProcessRuns(*writer);
        if (writerRuns && now - status.st_mtime < abandonedAge) continue;
        if (unlinkat(folderFd, entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

bool LoadKeyList(TKeyList& list, const std::string& path) {
    list.clear();
    // Without blocking (a FIFO would wait for a writer) and without following a symbolic link
    // (it could point anywhere, a device included): only a regular file is a settings file.
    const TUniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    const int fd = file.get();
    if (!file) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        if (errno == ELOOP) throw TFileError("Cannot read " + path + ": it is a symbolic link, not a regular file");
        ThrowReadError(path, errno);
    }
    struct stat status{};
    if (fstat(fd, &status) != 0) ThrowReadError(path, errno);
    if (!S_ISREG(status.st_mode)) throw TFileError("Cannot read " + path + ": it is not a regular file");
    const std::string tooLarge = "Cannot read " + path + ": larger than " + std::to_string(MaxKeyListBytes / 1024) +
                                 " KiB, which no settings file is";
    if (static_cast<std::uintmax_t>(status.st_size) > MaxKeyListBytes) throw TFileError(tooLarge);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
            // The file may grow while it is read.
            if (text.size() > MaxKeyListBytes) throw TFileError(tooLarge);
        } else if (errno != EINTR) {
            ThrowReadError(path, errno);
        }
    }
    list = SplitKeyLines(text);
    return true;
}

void SaveKeyList(const TKeyList& list, const std::string& path, const TSaveWatch& watch) {
    std::string text;
    for (const std::string& line : list) text.append(line).append("\r\n");

    TPendingFile temp = CreateBeside(path);
    WriteAll(temp.Fd(), text, path);
    // A replaced regular file keeps its permission bits, never a setuid, setgid or sticky bit;
    // a symbolic link gives nothing of its target's.
    struct stat old{};
    if (lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && fchmod(temp.Fd(), old.st_mode & 0777) != 0)
        ThrowSaveError(path, "cannot give the temporary file the old file's permissions", errno);
    if (fsync(temp.Fd()) != 0) ThrowSaveError(path, "cannot flush the temporary file to disk", errno);
    if (temp.Close() != 0) ThrowSaveError(path, "cannot close the temporary file", errno);
    if (watch) watch(TSaveStep::Written);
    if (rename(temp.Path().c_str(), path.c_str()) != 0)
        ThrowSaveError(path, "cannot rename the temporary file over it", errno);
    temp.MarkRenamed();
    SyncFolderOf(path);
    if (watch) watch(TSaveStep::Renamed);
}

struct TKeyListLock::TLockFile {
    TUniqueFd Fd;
};

TKeyListLock::TKeyListLock(const std::string& path, std::chrono::milliseconds wait, const TSaveWatch& watch,
                           const std::atomic<bool>* giveUp) {
    const std::string lockPath = path + ".lock";
    // Read-only is enough for the lock, and lets a lock file made by another user serve; without
    // blocking on a FIFO, following a link or taking a terminal.
    TUniqueFd fd(open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd) {
        if (errno == ELOOP)
            throw TFileError("Cannot save " + path + ": its lock file " + lockPath +
                             " is a symbolic link, not a regular file");
        ThrowSaveError(path, ("cannot open its lock file " + lockPath).c_str(), errno);
    }
    struct stat status{};
    if (fstat(fd.get(), &status) != 0) ThrowSaveError(path, ("cannot open its lock file " + lockPath).c_str(), errno);
    if (!S_ISREG(status.st_mode))
        throw TFileError("Cannot save " + path + ": its lock file " + lockPath + " is not a regular file");
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool told = false;
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) ThrowSaveError(path, ("cannot lock " + lockPath).c_str(), errno);
        if (std::chrono::steady_clock::now() >= deadline)
            throw TFileError("Cannot save " + path + ": another program kept " + lockPath + " locked for over " +
                             std::to_string(wait.count()) + " ms");
        if (giveUp && giveUp->load())
            throw TFileError("Cannot save " + path + ": given up while another program kept " + lockPath + " locked");
        if (watch && !std::exchange(told, true)) watch(TSaveStep::Waiting);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    file_ = std::make_unique<TLockFile>(TLockFile{std::move(fd)});
    if (watch) watch(TSaveStep::Locked);
}

// Closing the file ends the lock.
TKeyListLock::~TKeyListLock() = default;

}  // namespace zendrel
