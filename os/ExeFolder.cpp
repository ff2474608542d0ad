// Paths of the running program: its folder, where the settings file is looked for first.
#include "os/ExeFolder.h"

#ifdef _WIN32
#include <windows.h>

#include "os/WideText.h"
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace zendrel {

std::string AddBackslash(const std::string& path, char delim) {
    if (!path.empty() && path.back() == delim) return path;
    return path + delim;
}

std::string FolderOf(const std::string& exePath, char delim) {
    // Windows paths end their folder at "\" or a drive's ":". In UTF-8 no byte of a character
    // beyond ASCII is either, whatever the script.
    const bool windowsPath = delim == '\\';
    std::size_t cut = 0;
    for (std::size_t i = 0; i < exePath.size(); ++i)
        if (exePath[i] == delim || (windowsPath && exePath[i] == ':')) cut = i + 1;
    return AddBackslash(exePath.substr(0, cut), delim);
}

std::string ExeFolder() {
#ifdef _WIN32
    // Through the wide call, so a folder named in any script is found whatever the code page;
    // a path longer than MAX_PATH gets a longer buffer.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return FolderOf(Utf8Text(path));
#else
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return FolderOf(std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0));
#endif
}

}  // namespace zendrel
