// Paths of the running program: its folder, where the settings file is looked for first.
#include "os/ExeFolder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace zendrel {

std::string AddBackslash(const std::string& path, char delim) {
    if (!path.empty() && path.back() == delim) return path;
    return path + delim;
}

namespace {
// A Shift-JIS lead byte: the byte after it is the second half of one character.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
}  // namespace

std::string FolderOf(const std::string& exePath, char delim) {
    // Windows paths end their folder at "\" or a drive's ":", and a "\" that is the second
    // byte of a double-byte character is no separator.
    const bool windowsPath = delim == '\\';
    std::size_t cut = 0;
    for (std::size_t i = 0; i < exePath.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(exePath[i]);
        if (windowsPath && IsLeadByte(c)) {
            ++i;
            continue;
        }
        if (c == static_cast<unsigned char>(delim) || (windowsPath && c == ':')) cut = i + 1;
    }
    return AddBackslash(exePath.substr(0, cut), delim);
}

std::string ExeFolder() {
#ifdef _WIN32
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return FolderOf(path);
#else
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return FolderOf(std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0));
#endif
}

}  // namespace zendrel
