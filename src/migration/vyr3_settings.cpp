/*
 * Reads a VYR3 settings file into sections and draws from them the folder paths, the playlist name
 * pattern, the autoload choice and the clock format. Reading a file also checks each of its
 * folders on this computer and stores the answer, so judging a path later needs no disk. The
 * functions that take sections work on the parsed text alone and treat a missing section like a
 * missing key.
 */
#include "migration/vyr3_settings.h"

#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "legacy/text_decode.h"
#include "schedule/settings.h"
#include "util/safe_file.h"

namespace vyr::migration {

namespace fs = std::filesystem;

namespace {

// Null when either the section or the key is missing. The pointer leads into `sections` and is
// good only while they live unchanged.
const std::string* first_value(const std::vector<legacy::IniSection>& sections, std::string_view section,
                               std::string_view key) {
    const legacy::IniSection* s = legacy::find_section(sections, section);
    return s ? legacy::find_value(*s, key) : nullptr;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// `i` must not be past the end of `text`, or the unsigned subtraction wraps. `marker` must be
// lower case, since only the text is folded.
bool marker_at(std::string_view text, std::size_t i, std::string_view marker) {
    if (text.size() - i < marker.size()) return false;
    for (std::size_t k = 0; k < marker.size(); ++k)
        if (ascii_lower(text[i + k]) != marker[k]) return false;
    return true;
}

}  // namespace

std::vector<legacy::IniSection> vyr3_sections_from_bytes(std::string_view bytes) {
    // The mark goes before decoding: in a file that is otherwise
    // Windows-1252 its three bytes would decode as "ï»¿" and hide the first
    // header from the section reader.
    return legacy::parse_ini_sections(legacy::decode_legacy_text(legacy::strip_bom(bytes)));
}

std::string local_time_text(fs::file_time_type time) {
    // The file clock may count from another epoch, hence to_sys. Whole seconds convert to
    // system_clock's own time point whatever its tick, which a finer unit might not.
    const auto sys = std::chrono::time_point_cast<std::chrono::seconds>(fs::file_time_type::clock::to_sys(time));
    const std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", &tm);
    return std::string(buf, n);
}

Result<Vyr3SettingsFile> read_vyr3_settings_file(const fs::path& path) {
    Result<std::string> bytes = read_file_bytes(path, kMaxVyr3SettingsFileBytes);
    if (!bytes) return make_error(fmt::format("Can't read {}: {}", path.string(), bytes.error()));
    Vyr3SettingsFile file;
    file.path = path;
    file.sections = vyr3_sections_from_bytes(*bytes);
    // The file name says little, so this section decides whether the file is taken as VYR3's.
    if (!legacy::find_section(file.sections, "paths")) return make_error("Not a VYR3 settings file (no [PATHS])");
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    // A time that can't be read does not fail the file; it only goes without this text.
    if (!ec) file.modified = local_time_text(time);
    for (std::size_t row = 0; row < kVyr3FolderCount; ++row) {
        Vyr3PathValue& v = file.paths[row];
        v.value = vyr3_paths_value(file.sections, kVyr3Folders[row].vyr3_key);
        if (!v.value.empty()) {
            std::error_code dir_ec;
            // The error code form doesn't throw, so a missing drive or a malformed path simply
            // counts as not found here.
            v.found_here = fs::is_directory(fs::path(v.value), dir_ec) && !dir_ec;
        }
    }
    return file;
}

// A missing key and a blank value both give an empty string; callers can't tell them apart.
std::string vyr3_paths_value(const std::vector<legacy::IniSection>& sections, std::string_view key) {
    const std::string* v = first_value(sections, "paths", key);
    return v ? std::string(legacy::trim_unicode_space(*v)) : std::string();
}

std::string vyr3_pattern_from_text(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // "yyyy" has to be tried before "yy", or a four-digit year would come out as "%y%y".
        // "YYYY-MM-dd" becomes "%Y-%m-%d"; a lone "m" or "d" is copied as it is.
        if (marker_at(text, i, "yyyy")) {
            out += "%Y";
            i += 4;
        } else if (marker_at(text, i, "yy")) {
            out += "%y";
            i += 2;
        } else if (marker_at(text, i, "mm")) {
            out += "%m";
            i += 2;
        } else if (marker_at(text, i, "dd")) {
            out += "%d";
            i += 2;
        } else if (text[i] == '%') {
            // A percent sign starts a field in the pattern, so a literal one is doubled: "100%"
            // becomes "100%%".
            out += "%%";
            ++i;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::optional<std::string> vyr3_playlist_name_pattern(const std::vector<legacy::IniSection>& sections) {
    const std::string* v = first_value(sections, "playlist format", "Playlist Filename Format");
    if (!v) return std::nullopt;
    const std::string_view text = legacy::trim_unicode_space(*v);
    // A blank format counts as none, so no empty pattern is handed on.
    if (text.empty()) return std::nullopt;
    return vyr3_pattern_from_text(text);
}

bool vyr3_autoload(const std::vector<legacy::IniSection>& sections) {
    for (std::string_view key : {"Autoload Playlist On Startup", "Autoload Playlist at Midnight"}) {
        const std::string* v = first_value(sections, "options", key);
        // Either key is enough, and only the value "1" counts as on.
        if (v && legacy::trim_unicode_space(*v) == "1") return true;
    }
    return false;
}

std::optional<bool> vyr3_clock_24h(const std::vector<legacy::IniSection>& sections) {
    const std::string* v = first_value(sections, "options", "Clock Time Format");
    if (!v) return std::nullopt;
    std::string lower;
    for (char c : *v) lower += ascii_lower(c);
    // Any "am", in either case, means a 12-hour clock: "hh:mm AM/PM" gives false, "hh:mm" gives
    // true. A key that is present but empty also gives true; only a missing key gives none.
    return lower.find("am") == std::string::npos;
}

std::string_view path_state_text(PathState state) {
    switch (state) {
        case PathState::AsNow: return "as now";
        case PathState::NameNotFolder: return "a name, not a folder";
        case PathState::FoundHere: return "found here";
        case PathState::NotOnThisPc: return "not on this PC";
    }
    return {};
}

// The order of the tests matters. A value equal to the live one is "as now" even if its folder is
// missing here, and Root is settled before the disk answer, since it is a name. The comparison is
// exact, so a difference in case counts as a change. `row` is not checked and must be below
// kVyr3FolderCount.
PathState vyr3_path_state(std::size_t row, const Vyr3PathValue& value, std::span<const std::string> live_paths) {
    const schedule::PathKey key = kVyr3Folders[row].key;
    const std::optional<std::string> now = schedule::path_setting(live_paths, key);
    if (now && *now == value.value) return PathState::AsNow;
    if (key == schedule::PathKey::Root) return PathState::NameNotFolder;
    return value.found_here ? PathState::FoundHere : PathState::NotOnThisPc;
}

}  // namespace vyr::migration
