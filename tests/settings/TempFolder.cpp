// Temporary folders for the settings tests, and the file-system faults they need made real even
// for root: read-only folders, unreadable files, full disks.
#include "tests/settings/TempFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace zendrel::test {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must be called right after the failing call, before another one can change
// it.
std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// Mounts made after this are seen by this process only and vanish with it.
std::string EnterPrivateMounts() {
    // A static, so the namespace is entered once per process and later callers get the same
    // answer, a failure included.
    static const std::string why = [] {
        if (unshare(CLONE_NEWNS) != 0) return Reason("cannot enter a private mount namespace");
        // A new namespace may still share mount events with the old one. Without this step, the
        // tests' mounts could spread to the rest of the system.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return Reason("cannot make the mounts private");
        return std::string();
    }();
    return why;
}

}  // namespace

TTempFolder::TTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zendrel-settings-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(Reason("test cannot create " + pattern));
    path_ = pattern;
    // mkdtemp gives access to the owner alone; this lets TFileAccessAsNobody reach the folder too.
    chmod(path_.c_str(), 0755);
}

TTempFolder::~TTempFolder() {
    // Mounts come off before the removal, which a read-only mount would block. MNT_DETACH works
    // even while a file in it is open.
    for (; mounts_ > 0; --mounts_) umount2(path_.c_str(), MNT_DETACH);
    chmod(path_.c_str(), 0755);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TTempFolder::MakeReadOnly() {
    // Root passes over file modes, so chmod would not stop it; a read-only mount does.
    if (geteuid() == 0) {
        if (std::string why = EnterPrivateMounts(); !why.empty()) return why;
        if (mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return Reason("cannot bind-mount " + path_);
        // Counted before the next step, so the destructor removes the mount even if making it
        // read-only fails.
        ++mounts_;
        // A separate call because Linux ignores MS_RDONLY when a bind mount is first made.
        if (mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return Reason("cannot make the bind mount of " + path_ + " read-only");
    } else if (chmod(path_.c_str(), 0555) != 0) {
        return Reason("cannot take write access from " + path_);
    }
    if (access(path_.c_str(), W_OK) == 0) return path_ + " stays writable for this process";
    return {};
}

std::string TTempFolder::MountTmpfs(std::size_t bytes) {
    if (geteuid() != 0) return "mounting a small tmpfs needs root";
    if (std::string why = EnterPrivateMounts(); !why.empty()) return why;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return Reason("cannot mount a tmpfs on " + path_);
    ++mounts_;
    return {};
}

std::string TTempFolder::FillUp() {
    const std::string filler = File("filler");
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Reason("cannot create " + filler);
    // Bounded, so a mount that did not happen cannot fill a real disk.
    const std::string block(4096, 'f');
    // This answer stands if the loop reaches its bound of 64 MiB, or 16384 full blocks, without an
    // error.
    std::string why = filler + " did not fill the folder's file system";
    for (std::size_t total = 0; total < (64u << 20);) {
        const ssize_t written = write(fd, block.data(), block.size());
        if (written < 0) {
            // A full disk is the aim, so ENOSPC gives the empty string that means success.
            why = errno == ENOSPC ? std::string() : Reason("cannot write " + filler);
            break;
        }
        total += static_cast<std::size_t>(written);
    }
    close(fd);
    return why;
}

TFileAccessAsNobody::TFileAccessAsNobody() {
    // Other users are already held to file modes, so nothing is switched.
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
    // Leaving file-system uid 0 drops the capabilities that let root past file modes.
    setfsgid(gid);
    setfsuid(uid);
    switched_ = true;
    // setfsuid reports no errors and returns the previous ID, so a second call is needed to see
    // whether the first took effect.
    if (static_cast<uid_t>(setfsuid(uid)) != uid) why_ = "cannot reach files as user nobody";
}

TFileAccessAsNobody::~TFileAccessAsNobody() {
    if (!switched_) return;
    // The file-system IDs belong to the thread, so the object must be destroyed on the thread that
    // made it.
    setfsuid(0);
    setfsgid(0);
}

TEnvironmentValue::TEnvironmentValue(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied, because the pointer from getenv may not outlive the change below. had_ keeps an
    // empty variable apart from one that was not set.
    if (had_) old_ = old;
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

TEnvironmentValue::~TEnvironmentValue() {
    if (had_) {
        setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

}  // namespace zendrel::test
