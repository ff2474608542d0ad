// The clock's settings file zendrel.ini: where it lives, and its keys read into and written from plain values.
#include "settings/SettingsFile.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace zendrel {

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 text: the same bytes on POSIX, and UTF-16 on Windows whatever its code page.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The reverse of PathOf. From C++20 on u8string() gives char8_t text, which does not convert to
// std::string by itself, so the bytes are copied across unchanged.
std::string TextOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// When FindKeyInt has no number to give, value_or hands back the present value and the assignment
// changes nothing. The key is passed with its "=".
void ApplyInt(const TKeyList& list, const std::string& key, int32_t& value) {
    value = FindKeyInt(list, key).value_or(value);
}

// Any number but 0 turns the flag on, so 2 or -1 counts like 1. Without a number the flag is left
// alone.
void ApplyFlag(const TKeyList& list, const std::string& key, bool& value) {
    if (const std::optional<int32_t> read = FindKeyInt(list, key)) value = *read != 0;
}

#ifndef _WIN32
// A HOME that is set but empty counts as missing, and the user database is asked instead. With no
// entry there either, the result is an empty string, never a null pointer.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr ? user->pw_dir : "";
}
#endif

}  // namespace

bool ReadSettingsFile(const std::string& path, TSettings& settings, std::string* refused) {
    TKeyList list;
    if (!LoadKeyList(list, path)) return false;
    ApplyInt(list, "SHARD=", settings.Shard);
    ApplyFlag(list, "STAYONTOP=", settings.StayOnTop);
    ApplyFlag(list, "SETTIMEFORCAPTION=", settings.SetTimeForCaption);
    ApplyInt(list, "FONTCOLOR=", settings.FontColor);
    ApplyInt(list, "BACKCOLOR=", settings.BackColor);
    ApplyInt(list, "FORMX=", settings.FormX);
    ApplyInt(list, "FORMY=", settings.FormY);
    // The length is checked before anything is moved, so a refused suffix leaves PingSuffix as it
    // was: 253 bytes are taken, 254 are not. The keys above are applied either way.
    if (std::optional<std::string> suffix = FindKeyText(list, "PINGSUFFIX=")) {
        if (suffix->size() <= MaxPingSuffixLength)
            settings.PingSuffix = std::move(*suffix);
        else if (refused)
            *refused = "PINGSUFFIX= in " + path + " is ignored: it is " + std::to_string(suffix->size()) +
                       " bytes long, and a domain name has at most " + std::to_string(MaxPingSuffixLength) + " bytes";
    }
    return true;
}

// A three-way merge, field by field. With Shard 1 in before and 8 on disk, a now of 1 leaves 8
// standing, while a now of 2 gives 2.
TSettings WithChanges(TSettings onDisk, const TSettings& before, const TSettings& now) {
    // The auto member pointer lets one lambda serve numbers, flags and text. A field added to
    // TSettings needs its own line below, or a change to it is lost whenever a save merges.
    const auto take = [&](auto TSettings::* field) {
        if (before.*field != now.*field) onDisk.*field = now.*field;
    };
    take(&TSettings::Shard);
    take(&TSettings::StayOnTop);
    take(&TSettings::SetTimeForCaption);
    take(&TSettings::FontColor);
    take(&TSettings::BackColor);
    // The place is one value: half of another program's place is nobody's.
    if (before.FormX != now.FormX || before.FormY != now.FormY) {
        onDisk.FormX = now.FormX;
        onDisk.FormY = now.FormY;
    }
    // Clearing the suffix is a change like any other: the empty text replaces the one on disk, and
    // SettingsLines then leaves the line out.
    take(&TSettings::PingSuffix);
    return onDisk;
}

TKeyList SettingsLines(const TSettings& settings) {
    // Colours come out negative, as their top byte is 0xFF: 0xFF000008 is written as -16777208.
    TKeyList lines = {
        "SHARD=" + std::to_string(settings.Shard),         settings.StayOnTop ? "STAYONTOP=1" : "STAYONTOP=0",
        "FONTCOLOR=" + std::to_string(settings.FontColor), "BACKCOLOR=" + std::to_string(settings.BackColor),
        "FORMX=" + std::to_string(settings.FormX),         "FORMY=" + std::to_string(settings.FormY),
    };
    // A file written from the built-in state keeps the six standard lines.
    if (!settings.PingSuffix.empty()) lines.push_back("PINGSUFFIX=" + settings.PingSuffix);
    return lines;
}

void WriteSettingsFile(const std::string& path, const TSettings& settings, const std::optional<TSettings>& before,
                       std::chrono::milliseconds wait, const TSaveWatch& watch, const std::atomic<bool>* giveUp) {
    // A bare file name has an empty parent and needs no folder. create_directories also returns
    // false when the folder already exists, so only a set error code counts as failure.
    const fs::path folder = PathOf(path).parent_path();
    std::error_code error;
    if (!folder.empty() && !fs::create_directories(folder, error) && error)
        throw TFileError("Cannot save " + path + ": cannot create the folder " + TextOf(folder) + ": " +
                         error.message());
    // Held until the function returns, so it spans the clean-up, the read, the merge and the save.
    // Cleaning up before holding it could remove a save that another program still has under way.
    const TKeyListLock lock(path, wait, watch, giveUp);
    RemoveAbandonedSaves(path);
    TSettings merged = settings;
    if (before) {
        // The read starts from before, not from the defaults, so a key missing from the file looks
        // unchanged. If FORMX= is absent and before has 500, onDisk has 500 too, not the built-in
        // 210.
        TSettings onDisk = *before;
        bool read = false;
        try {
            read = ReadSettingsFile(path, onDisk);
        } catch (const TFileError&) {
            // A file that cannot be read keeps nothing worth merging: settings is written whole.
        }
        if (watch) watch(TSaveStep::Read);
        // Without a file, or after a failed read, merged is still the full copy of settings made
        // above.
        if (read) merged = WithChanges(onDisk, *before, settings);
        if (watch) watch(TSaveStep::Merged);
    }
    SaveKeyList(SettingsLines(merged), path, watch);
}

bool IsInstallFolder(const std::string& exeFolder) {
    // Resolves "." and ".." in the text alone, without following links: "/opt/../usr/games"
    // becomes "/usr/games".
    const fs::path folder = fs::path(exeFolder).lexically_normal();
    if (!folder.is_absolute()) return false;
    std::vector<std::string> names;
    // A trailing separator yields an empty last name. Skipping it makes "/opt/zendrel/bin/" end in
    // "bin", which the test of the last name needs.
    for (const fs::path& name : folder.relative_path())
        if (!name.empty()) names.push_back(name.string());
    // The root folder has no names, and front() and back() must not be called on an empty vector.
    if (names.empty()) return false;
    // Whole names are compared: "/usr/local/games" matches by its first, "/usr2/games" does not,
    // and "/opt/bin/zendrel" does not because bin is not last.
    return names.front() == "usr" || names.front() == "bin" || names.front() == "sbin" || names.back() == "bin";
}

#ifdef _WIN32
// On Windows the file always lives beside the program.
std::string SettingsPath(const std::string& exeFolder) { return exeFolder + SettingsFileName; }
#else
// Decides from its arguments without looking at the disk. A file already beside the program is
// used even when its folder is read-only, but neither fact matters for an install folder.
std::string SettingsPath(const std::string& exeFolder, bool fileBesideExe, bool exeFolderWritable,
                         const std::string& xdgConfigHome, const std::string& home) {
    if (!IsInstallFolder(exeFolder) && (fileBesideExe || exeFolderWritable))
        return (fs::path(exeFolder) / SettingsFileName).string();
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    const fs::path config = xdgConfigHome.starts_with('/') ? fs::path(xdgConfigHome) : fs::path(home) / ".config";
    return (config / "zendrel" / SettingsFileName).string();
}

std::string SettingsPath(const std::string& exeFolder) {
    const std::string beside = (fs::path(exeFolder) / SettingsFileName).string();
    // An empty folder means the current one, but access() fails on an empty path, so "." is asked
    // about instead.
    const std::string folder = exeFolder.empty() ? "." : exeFolder;
    const char* xdgConfigHome = std::getenv("XDG_CONFIG_HOME");
    return SettingsPath(exeFolder, access(beside.c_str(), F_OK) == 0, access(folder.c_str(), W_OK) == 0,
                        xdgConfigHome != nullptr ? xdgConfigHome : "", HomeFolder());
}
#endif

}  // namespace zendrel
