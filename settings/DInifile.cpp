// Text files of key=value lines: loading them as a list of lines, looking up values, saving them safely.
#include "settings/DInifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace zendrel {

namespace {

// Keys are ASCII, so the comparison upper-cases ASCII letters only and does not change with the
// user's locale.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithKey(const std::string& line, const std::string& key) {
    return line.size() >= key.size() &&
           std::equal(key.begin(), key.end(), line.begin(),
                      [](char k, char l) { return UpperAscii(k) == UpperAscii(l); });
}

const std::string* FindKeyLine(const TKeyList& list, const std::string& key) {
    const auto line = std::find_if(list.begin(), list.end(),
                                   [&](const std::string& l) { return StartsWithKey(l, key); });
    return line == list.end() ? nullptr : &*line;
}

// Blanks, an optional sign, then decimal digits within the signed 32-bit range, or up to 32 bits of
// hexadecimal after "$", "x", "X", "0x" or "0X" taken as two's complement; nothing may follow.
std::optional<int32_t> KeyValueToInt(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        base = 16;
        text.remove_prefix(1);
    }
    // from_chars into an unsigned type takes digits only: no sign, no blank, no prefix.
    uint64_t magnitude = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
    if (error != std::errc() || stop != end) return std::nullopt;
    const uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 2147483648u : 2147483647u;
    if (magnitude > limit) return std::nullopt;
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
}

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

TKeyList SplitKeyLines(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    TKeyList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t stop = std::min(text.find_first_of("\r\n", start), text.size());
        lines.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
        if (stop + 1 < text.size() && text[stop] == '\r' && text[stop + 1] == '\n') ++start;
    }
    return lines;
}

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

std::optional<int32_t> FindKeyInt(const TKeyList& list, const std::string& key) {
    const std::string* line = FindKeyLine(list, key);
    if (line == nullptr) return std::nullopt;
    return KeyValueToInt(std::string_view(*line).substr(key.size()));
}

std::optional<std::string> FindKeyText(const TKeyList& list, const std::string& key) {
    const std::string* line = FindKeyLine(list, key);
    if (line == nullptr) return std::nullopt;
    return line->substr(key.size());
}

int32_t ReadKeyInt(const TKeyList& list, const std::string& key) { return FindKeyInt(list, key).value_or(0); }

void FreeKeyList(std::unique_ptr<TKeyList>& list) { list.reset(); }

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
