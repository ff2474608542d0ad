// Temporary folders for the tests on Windows. The file-system faults that need POSIX mounts or
// file modes are not made here: the tests that need them skip with the reason.
#include "tests/settings/TempFolder.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zendrel::test {

namespace fs = std::filesystem;

// Each try takes the next serial, which is static and never reused, so two folders of one process
// get different names. In process 4120 the first two are "zendrel-settings-4120-0" and
// "zendrel-settings-4120-1". GetTempPathA ends its answer with a backslash, so the name is
// appended directly.
TTempFolder::TTempFolder() {
    char base[MAX_PATH + 1] = {};
    if (GetTempPathA(sizeof base, base) == 0) throw std::runtime_error("test cannot find the temporary folder");
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = std::string(base) + "zendrel-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(serial++);
        // Creating fails when the name already exists, so success means the folder is new and the
        // destructor may remove it with its contents.
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error(std::string("test cannot create a folder in ") + base);
}

TTempFolder::~TTempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TTempFolder::MakeReadOnly() { return "Windows folders cannot be made unwritable by mode"; }

std::string TTempFolder::MountTmpfs(std::size_t) { return "Windows has no tmpfs to mount"; }

std::string TTempFolder::FillUp() { return "filling a Windows disk is not done in tests"; }

TFileAccessAsNobody::TFileAccessAsNobody() : why_("Windows has no user nobody to reach files as") {}

TFileAccessAsNobody::~TFileAccessAsNobody() = default;

TEnvironmentValue::TEnvironmentValue(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied before _putenv_s runs, since a change to the environment may invalidate the pointer
    // getenv returned.
    if (had_) old_ = old;
    // On Windows an empty value removes the variable, which is how nullptr unsets it here and how
    // the destructor restores one that was not set before.
    _putenv_s(name, value != nullptr ? value : "");
}

TEnvironmentValue::~TEnvironmentValue() { _putenv_s(name_.c_str(), had_ ? old_.c_str() : ""); }

}  // namespace zendrel::test
