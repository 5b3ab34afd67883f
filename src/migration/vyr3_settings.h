// The earlier program's settings file, "Config.Cfg".
//
// VYR3 kept its folders in a "[PATHS]" section and a few options in
// "[playlist format]" and "[options]". We read the file whole, keep every
// section for later look-ups, and map sixteen of its folder keys onto our
// own path keys. Section and key names match without regard to ASCII case;
// of two sections or keys of one name, the first wins.
//
//   read_vyr3_settings_file ...... the reader (any thread; the search runs it)
//   vyr3_playlist_name_pattern ... "YYYY-MM-DD" style names as a date pattern
//   vyr3_autoload / vyr3_clock_24h the two options taken over
//   vyr3_path_state .............. how a found folder compares with ours
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "legacy/ini_sections.h"
#include "schedule/keys.h"
#include "util/result.h"

namespace vyr::migration {

inline constexpr std::size_t kVyr3FolderCount = 16;

// One row of the folder table: our path key and the key VYR3 wrote.
struct Vyr3Folder {
    schedule::PathKey key;
    std::string_view vyr3_key;
};

inline constexpr std::array<Vyr3Folder, kVyr3FolderCount> kVyr3Folders{{
    {schedule::PathKey::Playlist, "Playlist Path"},
    {schedule::PathKey::Adlog, "Adlog Path"},
    {schedule::PathKey::Ripper, "Ripper Path"},
    {schedule::PathKey::Voicetracks, "Voicetrack Path"},
    {schedule::PathKey::Users, "User Path"},
    {schedule::PathKey::Log, "Output Log Path"},
    {schedule::PathKey::Record, "Record Path"},
    {schedule::PathKey::Timer, "Timer Path"},
    {schedule::PathKey::Macro, "Macro Path"},
    {schedule::PathKey::Filler, "Filler Path"},
    {schedule::PathKey::Prod, "Production Path"},
    {schedule::PathKey::Dvt, "DVT Path"},
    {schedule::PathKey::Script, "Script Path"},
    {schedule::PathKey::Graphics, "Graphics Path"},
    {schedule::PathKey::Vtimport, "Import VT Path"},
    {schedule::PathKey::Root, "Root Dir"},
}};

// Where VYR3 kept its ".but" files; offered as a place to search.
inline constexpr std::string_view kVyr3ButtonBoxKey = "Button Box Path";

struct Vyr3PathValue {
    std::string value;        // trimmed; empty when missing or blank
    bool found_here = false;  // names an existing folder on this machine
};

struct Vyr3SettingsFile {
    std::filesystem::path path;
    std::string modified;  // "%d/%m/%Y %H:%M" local time; empty when unknown
    std::vector<legacy::IniSection> sections;
    std::array<Vyr3PathValue, kVyr3FolderCount> paths;
};

// The largest "Config.Cfg" read: a real one is a few kilobytes, and a disk
// search must not end in an out-of-memory on something else of that name.
inline constexpr std::size_t kMaxVyr3SettingsFileBytes = std::size_t{16} << 20;

// Errors: "Can't read {}: {}" (a file larger than kMaxVyr3SettingsFileBytes
// included), "Not a VYR3 settings file (no [PATHS])".
Result<Vyr3SettingsFile> read_vyr3_settings_file(const std::filesystem::path& path);

// The file's bytes as sections: a byte-order mark is dropped before the
// bytes are decoded, so a file saved "UTF-8 with BOM" by a Windows editor,
// or one with a mark in front of Windows-1252 text, still has its
// "[PATHS]" header as the first line.
std::vector<legacy::IniSection> vyr3_sections_from_bytes(std::string_view bytes);

// "dd-mm-yyyy" markers as strftime fields ("%d-%m-%Y"); none when the file
// has no non-blank "Playlist Filename Format".
std::optional<std::string> vyr3_playlist_name_pattern(const std::vector<legacy::IniSection>& sections);

// The marker conversion alone: "yyyy", "yy", "mm", "dd" in any case; a "%"
// is doubled; everything else is copied as written.
std::string vyr3_pattern_from_text(std::string_view text);

// Either autoload option set to exactly "1".
bool vyr3_autoload(const std::vector<legacy::IniSection>& sections);

// 24-hour unless the clock format mentions "am"; none without the key.
std::optional<bool> vyr3_clock_24h(const std::vector<legacy::IniSection>& sections);

// The trimmed value of `key` in the first "[PATHS]" section; empty when
// there is none.
std::string vyr3_paths_value(const std::vector<legacy::IniSection>& sections, std::string_view key);

enum class PathState { AsNow, NameNotFolder, FoundHere, NotOnThisPc };

// "as now", "a name, not a folder", "found here", "not on this PC".
std::string_view path_state_text(PathState state);

// How row `row`'s non-empty value compares with `live_paths` (the settings
// in force, not the window's edited copy) and with this machine.
PathState vyr3_path_state(std::size_t row, const Vyr3PathValue& value, std::span<const std::string> live_paths);

// A file time as local "%d/%m/%Y %H:%M"; empty when it can't be converted.
std::string local_time_text(std::filesystem::file_time_type time);

}  // namespace vyr::migration
