/*
 * Reads a pls key list into entries and writes a playlist as one. The reader first collects the
 * File and Title lines into two lists of numbered texts, as the keys may come in any order, then
 * sorts the files and joins titles to them by number; a title without a file is dropped. The
 * writer numbers the tracks afresh from 1, so gaps in the numbers of a file read earlier close on
 * saving.
 */
#include "playlist/pls.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "legacy/text_decode.h"
#include "playlist/playlist_file.h"

namespace vyr::playlist {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

struct Numbered {
    std::uint32_t number;
    std::string text;
};

}  // namespace

std::vector<ReadEntry> read_pls(std::string_view text) {
    std::vector<Numbered> files;
    std::vector<Numbered> titles;
    for (std::string_view raw_line : legacy::split_lines(text)) {
        const std::string_view line = legacy::trim_unicode_space(raw_line);
        // The first "=" ends the key, so a path may hold more of them.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = ascii_lower(legacy::trim_unicode_space(line.substr(0, eq)));
        const std::string_view value = legacy::trim_unicode_space(line.substr(eq + 1));
        if (key.starts_with("file")) {
            // A key such as "FileName" has no number after "file" and is skipped.
            if (auto n = parse_u32(std::string_view(key).substr(4))) files.push_back({*n, std::string(value)});
        } else if (key.starts_with("title")) {
            if (auto n = parse_u32(std::string_view(key).substr(5))) titles.push_back({*n, std::string(value)});
        }
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    // The first title line of each number wins.
    std::unordered_map<std::uint32_t, std::string> title_of;
    for (Numbered& t : titles) title_of.emplace(t.number, std::move(t.text));
    std::vector<ReadEntry> entries;
    entries.reserve(files.size());
    for (Numbered& f : files) {
        ReadEntry e;
        e.path = std::move(f.text);
        // Copied, not moved, since two File lines with the same number share the title.
        if (auto title = title_of.find(f.number); title != title_of.end()) e.title = title->second;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string write_pls(const Playlist& playlist) {
    std::string out = "[playlist]\n";
    std::size_t n = 0;
    for (const PlaylistItem& item : playlist.items) {
        // The skip comes before the count: track, Note, track give File1, File2 and
        // NumberOfEntries=2.
        if (item.state.is(ItemState::Kind::Note)) continue;
        ++n;
        out += fmt::format("File{}={}\n", n, path_for_line(item.path, false));
        // Without a Title line the reader takes the title from the file name.
        if (const auto title = line_title(item)) out += fmt::format("Title{}={}\n", n, *title);
        if (item.duration) out += fmt::format("Length{}={}\n", n, round_seconds(*item.duration));
    }
    out += fmt::format("NumberOfEntries={}\nVersion=2\n", n);
    return out;
}

}  // namespace vyr::playlist
