/*
 * Turns m3u text into entries of path and title, and a playlist back into m3u text. Reading holds
 * the title of an #EXTINF line until the next path line takes it; other lines starting with "#"
 * leave it waiting. Writing puts out both lines for each item that is not a note.
 */
#include "playlist/m3u.h"

#include <fmt/format.h>

#include "legacy/text_decode.h"
#include "playlist/playlist_file.h"

namespace vyr::playlist {

std::vector<ReadEntry> read_m3u(std::string_view text) {
    std::vector<ReadEntry> entries;
    std::optional<std::string> pending_title;
    for (std::string_view raw_line : legacy::split_lines(text)) {
        const std::string_view line = legacy::trim_unicode_space(raw_line);
        if (line.empty()) continue;
        if (line.starts_with("#EXTINF:")) {
            // The seconds are not trusted: the file is probed for its length.
            pending_title.reset();
            // The search starts behind the 8 characters of "#EXTINF:" and only the first comma
            // splits, so "#EXTINF:215,Artist, Song" gives "Artist, Song".
            const std::size_t comma = line.find(',', 8);
            if (comma != std::string_view::npos) {
                const std::string_view title = legacy::trim_unicode_space(line.substr(comma + 1));
                if (!title.empty()) pending_title = std::string(title);
            }
            continue;
        }
        if (line.front() == '#') continue;
        ReadEntry e;
        e.path = std::string(line);
        e.title = std::move(pending_title);
        // A moved-from optional still holds a value, so without the reset the next path would get
        // a leftover title.
        pending_title.reset();
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string write_m3u(const Playlist& playlist) {
    std::string out = "#EXTM3U\n";
    for (const PlaylistItem& item : playlist.items) {
        if (item.state.is(ItemState::Kind::Note)) continue;
        // An item of unknown length is written with -1 seconds.
        const std::int64_t seconds = item.duration ? round_seconds(*item.duration) : -1;
        out += fmt::format("#EXTINF:{},{}\n{}\n", seconds, line_title(item).value_or(""),
                          path_for_line(item.path, true));
    }
    return out;
}

}  // namespace vyr::playlist
