// Temporary folders for the settings tests, and the file-system faults they need made real even
// for root: read-only folders, unreadable files, full disks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zendrel::test {

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view text);

// A fresh folder (mode 0755) removed with its contents, and whatever was mounted on it, at the end.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
    // The names in the folder, sorted.
    std::vector<std::string> Entries() const;

    // Makes the folder unwritable for this process, contents kept: a read-only bind mount for root
    // (for whom file modes do not bind), mode 0555 otherwise. Returns why not, empty on success.
    std::string MakeReadOnly();
    // Mounts an empty tmpfs of the given size on the folder (needs root). Returns why not, empty on success.
    std::string MountTmpfs(std::size_t bytes);
    // Writes a filler file until the folder's file system is full. Returns why not, empty on success.
    std::string FillUp();

private:
    std::string path_;
    int mounts_ = 0;
};

// For its lifetime, this process reaches files as user "nobody" when it runs as root, so file
// modes bind; otherwise it changes nothing. Why() is empty when access is as intended.
class TFileAccessAsNobody {
public:
    TFileAccessAsNobody();
    ~TFileAccessAsNobody();
    TFileAccessAsNobody(const TFileAccessAsNobody&) = delete;
    TFileAccessAsNobody& operator=(const TFileAccessAsNobody&) = delete;
    const std::string& Why() const { return why_; }

private:
    bool switched_ = false;
    std::string why_;
};

// Sets or unsets an environment variable for its lifetime.
class TEnvironmentValue {
public:
    TEnvironmentValue(const char* name, const char* value);  // value nullptr unsets
    ~TEnvironmentValue();
    TEnvironmentValue(const TEnvironmentValue&) = delete;
    TEnvironmentValue& operator=(const TEnvironmentValue&) = delete;

private:
    std::string name_;
    bool had_;
    std::string old_;
};

}  // namespace zendrel::test
