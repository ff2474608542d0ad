// Loading and saving key list files on POSIX systems: plain reads, and a save through a synced
// temporary file renamed over the old one.
#include "settings/DInifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zendrel {

namespace {

[[noreturn]] void ThrowReadError(const std::string& path, int error) {
    throw TFileError("Cannot read " + path + ": " + std::strerror(error));
}

[[noreturn]] void ThrowSaveError(const std::string& path, const char* step, int error) {
    throw TFileError("Cannot save " + path + ": " + step + ": " + std::strerror(error));
}

// The temporary file of one save: closed, and removed unless it was renamed into place.
struct TPendingFile {
    std::string Path;
    int Fd = -1;
    bool Renamed = false;

    ~TPendingFile() {
        if (Fd >= 0) close(Fd);
        if (!Renamed) unlink(Path.c_str());
    }
};

// Creates a new, uniquely named file beside path with the usual permissions (0666 less the umask).
TPendingFile CreateBeside(const std::string& path) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0;; ++attempt) {
        std::string tempPath = path + "." + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp";
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return TPendingFile{std::move(tempPath), fd};
        if (errno != EEXIST || attempt == 100)
            ThrowSaveError(path, "cannot create a temporary file beside it", errno);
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
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool LoadKeyList(TKeyList& list, const std::string& path) {
    list.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        ThrowReadError(path, errno);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            const int error = errno;
            close(fd);
            ThrowReadError(path, error);
        }
    }
    close(fd);
    list = SplitKeyLines(text);
    return true;
}

void SaveKeyList(const TKeyList& list, const std::string& path) {
    std::string text;
    for (const std::string& line : list) text.append(line).append("\r\n");

    TPendingFile temp = CreateBeside(path);
    WriteAll(temp.Fd, text, path);
    // A replaced file keeps the permissions it had.
    struct stat old {};
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && fchmod(temp.Fd, old.st_mode & 07777) != 0)
        ThrowSaveError(path, "cannot give the temporary file the old file's permissions", errno);
    if (fsync(temp.Fd) != 0) ThrowSaveError(path, "cannot flush the temporary file to disk", errno);
    const int closed = close(temp.Fd);
    temp.Fd = -1;
    if (closed != 0) ThrowSaveError(path, "cannot close the temporary file", errno);
    if (rename(temp.Path.c_str(), path.c_str()) != 0)
        ThrowSaveError(path, "cannot rename the temporary file over it", errno);
    temp.Renamed = true;
    SyncFolderOf(path);
}

}  // namespace zendrel
