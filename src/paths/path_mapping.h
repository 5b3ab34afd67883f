// Path mapping: translating the paths that playlists, Button Box files and
// resume files give (often written on another machine, e.g. on Windows as
// "D:\Music\a.mp3" or "\\NAS\Audio\b.wav") into paths on this machine, with
// the lines of "vyr_paths.txt": "path as playlists give it => path here".
//
// Comparison ignores ASCII letter case and the kind of separator ("\" or
// "/"); the first matching line wins; a match must end at a separator.
// Pure functions: the caller passes the mapping text it holds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::paths {

inline constexpr std::string_view kPathsFileName = "vyr_paths.txt";

// The text used when "vyr_paths.txt" is missing or unreadable: three
// comment lines that map nothing.
inline constexpr std::string_view kDefaultPathsText =
    "# One mapping per line:   playlist path => path on this machine\n"
    "# Example for a Raspberry Pi:\n"
    "# D:\\WAV_Audio => /home/pi/WAV_Audio\n";

struct PathMapping {
    std::string from;  // as playlists give it; never empty
    std::string to;    // on this machine; never empty

    bool operator==(const PathMapping&) const = default;
};

// The mapping lines in file order; comment, blank and malformed lines
// (no "=>", an empty side) are skipped.
std::vector<PathMapping> path_mappings(std::string_view mapping_text);

// "\" becomes "/" and A-Z become a-z; every other byte is kept, so the key
// has the byte length of the input and positions carry over.
std::string path_match_key(std::string_view text);

// Applies the first mapping that matches `path`; without a match the path
// comes back as given. When the target is a POSIX path, the "\" separators
// of the carried-over rest become "/" so the result opens on Linux.
std::string map_path(std::string_view mapping_text, std::string_view path);
// The same with the mappings already read: a caller mapping a whole
// playlist reads the text once, not once per item.
std::string map_path(const std::vector<PathMapping>& mappings, std::string_view path);

// Whether two path texts name the same file as paths: component by
// component with exact case, "\\" and "/" both separators, repeated
// separators counting as one, and both absolute (leading separator) or
// both not.
bool same_path(std::string_view a, std::string_view b);

// Reads "vyr_paths.txt" from `folder`; kDefaultPathsText when it is
// missing, unreadable or not valid UTF-8.
std::string read_paths_text(const std::filesystem::path& folder);

// The same for start-up, with the reason "Can't read {}: {}" when the file
// exists but could not be used (a missing file is no problem).
// A mapping file is a few lines; one larger than this is not read.
inline constexpr std::size_t kMaxPathsFileBytes = std::size_t{16} << 20;

struct PathsRead {
    std::string text;
    std::optional<std::string> problem;
};
PathsRead read_paths_file(const std::filesystem::path& folder);

}  // namespace vyr::paths
