// The clock's settings file zendrel.ini: where it lives, and its keys read into and written from plain values.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/DInifile.h"

namespace zendrel {

inline constexpr char SettingsFileName[] = "zendrel.ini";

// What the file remembers; the defaults are the window's built-in state.
struct TSettings {
    int32_t Shard = 0;
    bool StayOnTop = false;
    bool SetTimeForCaption = false;                        // read only, never written
    int32_t FontColor = static_cast<int32_t>(0xFF000008);  // the system's window-text colour
    int32_t BackColor = static_cast<int32_t>(0xFF00000F);  // the system's button-face colour
    int32_t FormX = 210, FormY = 344;
    // With its leading dot. Empty, as built in, pings the label alone: the name is then found through
    // the system's search domains and hosts file.
    std::string PingSuffix;

    bool operator==(const TSettings&) const = default;
};

// The longest domain name, and so the longest ping suffix taken.
inline constexpr std::size_t MaxPingSuffixLength = 253;

// Applies the file's keys over settings: a key that is absent or whose value does not convert
// keeps the value settings has. False (settings untouched) when there is no file; throws
// TFileError when the file exists but cannot be read. A value refused for a reason worth telling
// (a ping suffix longer than a domain name can be) also keeps settings' value, and the reason,
// naming the path, goes to refused when given.
bool ReadSettingsFile(const std::string& path, TSettings& settings, std::string* refused = nullptr);

// What a save writes when the file may have changed since before: onDisk, what the file holds
// now, with every value that differs between before and now taken from now. So one program's
// changes win in the order they were made, and values it did not change are left to others.
TSettings WithChanges(TSettings onDisk, const TSettings& before, const TSettings& now);

// The lines of the file for settings: the six standard keys in signed decimal, then "PINGSUFFIX="
// only when there is a suffix, so that a file written from the built-in state keeps the six lines.
TKeyList SettingsLines(const TSettings& settings);

// Saves SettingsLines to path, creating its folder when missing. With before (what this program
// last read or wrote), what path holds now is read and only the changes from before to settings go
// over it (WithChanges); a file that cannot be read keeps nothing worth merging, and settings is
// written whole. The read and the write happen under the file's lock (TKeyListLock, waited for at
// most wait, or until giveUp turns true), so another program's save never comes between them; what
// earlier saves cut short left there goes first (RemoveAbandonedSaves). Throws TFileError on
// failure, leaving an existing file as it was.
void WriteSettingsFile(const std::string& path, const TSettings& settings,
                       const std::optional<TSettings>& before = std::nullopt,
                       std::chrono::milliseconds wait = SaveLockWait, const TSaveWatch& watch = {},
                       const std::atomic<bool>* giveUp = nullptr);

#ifndef _WIN32
// Where zendrel.ini lives, from facts already gathered: beside the executable when a file is there
// or that folder is writable, else in the user's configuration folder ($XDG_CONFIG_HOME when it is
// an absolute path, else home + "/.config") under "zendrel/". An installed copy (see
// IsInstallFolder) always uses the configuration folder.
// True for the folder of an installed program, which is no place for user data even when root can
// write there: anywhere under /usr, /bin or /sbin, or a folder named bin (every install prefix's,
// such as /opt/zendrel/bin or ~/.local/bin).
bool IsInstallFolder(const std::string& exeFolder);

std::string SettingsPath(const std::string& exeFolder, bool fileBesideExe, bool exeFolderWritable,
                         const std::string& xdgConfigHome, const std::string& home);
#endif

// SettingsPath for the running system: exeFolder (ending in the folder separator) is looked at,
// and XDG_CONFIG_HOME and HOME (or the user database) are read. On Windows the file is always
// exeFolder + "zendrel.ini".
std::string SettingsPath(const std::string& exeFolder);

}  // namespace zendrel
