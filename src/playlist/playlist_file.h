// Loading and saving playlist files in every supported format.
//
// Shared by all formats: reading the whole file, text decoding (UTF-8 when
// valid, else ISO-8859-1; a UTF-8 byte-order mark skipped), choosing the
// format, turning each entry into an item (with the resolution of its file
// path) and safe replacement on save (a ".bak" copy of the old file, then
// the new text through a "saving" file). The grammar of each format lives
// in text_format.h, m3u.h, pls.h and logformat/play_log.h. Both operations
// run synchronously on the caller's thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "playlist/playlist.h"
#include "playlist/read_entry.h"
#include "util/result.h"

namespace vyr::playlist {

// What reading depends on outside the file.
struct ReadContext {
    // Whether an audio folder is set: a bare file name then stays bare and
    // is looked for there when opened; otherwise it is joined to the
    // playlist's folder.
    bool audio_folder_set = false;
    // The data folder whose "VYR3 settings/Config.Cfg" gives the play log's
    // columns; none = the default columns.
    std::optional<std::filesystem::path> data_folder;
};

// The context of this process: the audio folder and data folder in force.
ReadContext process_read_context();

// The largest playlist file read: far beyond any real playlist (some
// 80,000 entries), small enough that reading one cannot exhaust memory.
inline constexpr std::size_t kMaxPlaylistFileBytes = std::size_t{16} << 20;

// Reads a playlist file. It installs nothing; callers hand the result on.
// Only a regular file is read; a FIFO or device is refused without waiting
// on it. Any thread (the program reads playlists on a worker).
// Errors: "Can't read playlist: {}", "Playlist has no tracks".
Result<Playlist> load_playlist_file(const std::filesystem::path& path, const ReadContext& context);
Result<Playlist> load_playlist_file(const std::filesystem::path& path);

// Writes a playlist back to the file it came from, in its format, with
// CR LF line ends; returns that path. Errors: "This playlist wasn't opened
// from a file", "Can't back up {}: {}", "Can't save {}: {}".
Result<std::filesystem::path> save_playlist(const Playlist& playlist);

// ---- The shared steps, exposed for tests and for other readers ----------

// The file's bytes as text: a leading UTF-8 byte-order mark skipped, then
// UTF-8 when valid, else every byte as the character of the same code.
std::string decode_playlist_text(std::string_view bytes);

// The format of a file by its name and decoded text.
PlaylistFormat detect_format(std::string_view file_name, std::string_view text);

// The file text a playlist is saved as (LF line ends; save_playlist turns
// them into CR LF).
std::string playlist_text(const Playlist& playlist);

// An entry's file path made usable: "file:///" URLs decoded, relative paths
// joined to `base_folder`. `error` is set when the path cannot name a file
// (a NUL character, which no file name may hold); the path is then the
// entry's text unchanged.
struct ResolvedPath {
    std::string path;
    std::optional<std::string> error;
};
ResolvedPath resolve_entry_path(std::string_view entry_path, std::string_view base_folder,
                                bool audio_folder_set);

// One entry turned into an item (Note rows included).
PlaylistItem item_from_entry(ReadEntry entry, std::string_view base_folder, bool audio_folder_set);

// A title with its scheduled time put back in front ("07:30 News"), so that
// formats without a field of their own for it keep the schedule.
std::string title_with_sched(const PlaylistItem& item);

// The title an m3u or pls line carries for `item`: `title_with_sched` on
// one line, or none when that text would not read back as the item's
// schedule and title (blanks round it, or a leading time that the reader
// would split off) but the file name gives exactly them. The writer then
// leaves the title out and the reader takes it from the file name again,
// so a save and a reload never add a scheduled time to an item.
std::optional<std::string> line_title(const PlaylistItem& item);

// The forms in which line-based writers put texts on a line. A title or
// path with a line break would split into lines of its own (and an m3u
// line read as a path); `one_line` turns CR and LF into blanks.
std::string one_line(std::string_view text);
// An absolute path the readers would not get back from a plain line (white
// space at either end, a line break, or in m3u a comment's "#" in front) is
// written as a "file:///" URL with such bytes percent-encoded; a relative
// one only loses its line breaks; any other path is written as is.
std::string path_for_line(std::string_view path, bool m3u);

// Rounds seconds to a whole number, halves away from zero; not-a-number
// gives 0 and values beyond the 64-bit range saturate.
std::int64_t round_seconds(double seconds);

}  // namespace vyr::playlist
