// Sections: decoding and format choice; path resolution; the item step;
// loading; saving.
#include "playlist/playlist_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "legacy/text_decode.h"
#include "logformat/play_log.h"
#include "playlist/m3u.h"
#include "playlist/pls.h"
#include "playlist/text_format.h"
#include "util/safe_file.h"

namespace vyr::playlist {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:" followed by a separator.
bool has_drive_root(std::string_view p) {
    return p.size() >= 3 && is_letter(p[0]) && p[1] == ':' && is_sep(p[2]);
}

// Looser than has_drive_root: a bare "C:" counts too, because this test picks the separator for a
// base folder, and "C:" still has to get its backslash there.
bool is_windows_style(std::string_view p) {
    return (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') || p.starts_with("\\\\");
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works on bytes, not characters, so a UTF-8 sequence spread over several escapes comes together
// again in the output. Malformed escapes stay as they are: "%4" at the end and "%zz" both pass
// through unchanged.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Three characters must remain, counting the "%" itself, so that both digit reads stay
        // inside the text. For "%41" the digits give 4 * 16 + 1 = 65, "A"; the step of 2 plus the
        // loop's own then passes the whole escape.
        if (s[i] == '%' && s.size() - i >= 3) {
            const int hi = hex_value(s[i + 1]);
            const int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

// The file name part of a path text, split at either separator.
std::string_view file_name_of(std::string_view p) {
    const std::size_t cut = p.find_last_of("\\/");
    return cut == std::string_view::npos ? p : p.substr(cut + 1);
}

// The extension of a file name: after its last "."; none when the only "."
// is the first character or there is none.
std::string_view extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

// ---- Decoding and format choice ---------------------------------------------

std::string decode_playlist_text(std::string_view bytes) {
    bytes = legacy::strip_bom(bytes);
    // The choice covers the whole text: a single invalid sequence makes all of it read byte by
    // byte, including parts that were valid UTF-8.
    if (legacy::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // Codes 0x80 to 0xFF take two bytes each in UTF-8, so twice the input is the upper bound: 0xE9
    // becomes C3 A9.
    out.reserve(bytes.size() * 2);
    for (char c : bytes) legacy::append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

// The order of the tests decides. The opening marker outranks "log" and "pls", so a text-format
// playlist under such a name is still read as one. M3u takes whatever is left over, so detection
// can't fail.
PlaylistFormat detect_format(std::string_view file_name, std::string_view text) {
    const std::string ext = ascii_lower(extension_of(file_name_of(file_name)));
    if (ext == "pltxt") return PlaylistFormat::VyrText;
    if (legacy::trim_unicode_space(text).starts_with("[VYR PLAYLIST FORMAT")) return PlaylistFormat::VyrText;
    if (ext == "log") return PlaylistFormat::Log;
    if (ext == "pls") return PlaylistFormat::Pls;
    return PlaylistFormat::M3u;
}

// ---- Path resolution ----------------------------------------------------------

ResolvedPath resolve_entry_path(std::string_view entry_path, std::string_view base_folder,
                                bool audio_folder_set) {
    std::string p(entry_path);
    if (p.starts_with("file:///")) {
        // Dropping 8 characters takes the third slash as well, so a POSIX path needs it put back
        // below.
        std::string rest = percent_decode(std::string_view(p).substr(8));
        // This check has to follow the decoding, since "%00" becomes a NUL only there.
        if (rest.find('\0') != std::string::npos) {
            return {std::string(entry_path),
                    fmt::format("Invalid file name in playlist (it holds a NUL character): {}",
                                legacy::sanitize_utf8(entry_path))};
        }
        // Percent escapes can yield arbitrary bytes, even when the entry's own text was valid
        // UTF-8.
        rest = legacy::sanitize_utf8(rest);
        // "file:///C:/x" names a Windows drive and "file:///\\\\nas\\x" a
        // share; "file:///home/x" a POSIX path, whose leading "/" is part of it.
        const bool windows = has_drive_root(rest) || (rest.size() == 2 && is_letter(rest[0]) && rest[1] == ':') ||
                             rest.starts_with('\\');
        p = windows ? std::move(rest) : "/" + rest;
    }
    if (p.find('\0') != std::string::npos) {
        return {std::string(entry_path),
                fmt::format("Invalid file name in playlist (it holds a NUL character): {}",
                            legacy::sanitize_utf8(entry_path))};
    }
    if (has_drive_root(p) || p.starts_with("\\\\") || p.starts_with('/')) return {std::move(p), {}};
    // A separator makes a path relative to the playlist even with an audio folder set: "a.mp3"
    // then stays bare, while "sub/a.mp3" is joined.
    const bool bare = p.find_first_of("\\/") == std::string::npos;
    if (bare && audio_folder_set) return {std::move(p), {}};

    // An empty base becomes ".", which also keeps the base.back() calls below valid.
    std::string base(base_folder.empty() ? "." : base_folder);
    // The style of the base decides, not that of the entry: "C:\lists" and "a.mp3" give
    // "C:\lists\a.mp3", while "/lists" and "sub\a.mp3" give "/lists/sub/a.mp3".
    if (is_windows_style(base)) {
        if (!is_sep(base.back())) base.push_back('\\');
        return {base + p, {}};
    }
    // Joined onto a folder of this machine: Windows separators become "/".
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    if (!is_sep(base.back())) base.push_back('/');
    return {base + p, {}};
}

// ---- The item step ------------------------------------------------------------

PlaylistItem item_from_entry(ReadEntry entry, std::string_view base_folder, bool audio_folder_set) {
    PlaylistItem item;
    if (!entry.path) {
        // A Note has no file name to take a title from, so an absent title becomes a dash.
        const std::string text = entry.title.value_or("\u2014");
        auto [sched, title] = split_leading_time(text);
        item.sched = std::move(sched);
        item.title = std::move(title);
        item.kind = "NOTE";
        item.state = ItemState::note();
    } else {
        ResolvedPath resolved = resolve_entry_path(*entry.path, base_folder, audio_folder_set);
        item = new_playlist_item(std::move(resolved.path), std::move(entry.title), std::move(entry.kind));
        // A path that can't name a file still yields an item, in the failed state, so the row
        // stays in the list with its message.
        if (resolved.error) item.state = ItemState::failed(std::move(*resolved.error));
    }
    // Runs after both branches, so a schedule from a field of its own replaces one split off the
    // title.
    if (entry.sched) item.sched = std::move(entry.sched);
    item.raw = std::move(entry.raw);
    item.duration = entry.duration;
    if (entry.intro) {
        CueInfo cue;
        cue.intro = entry.intro;
        item.cue = std::move(cue);
    }
    return item;
}

// ---- Loading ------------------------------------------------------------------

Result<Playlist> load_playlist_file(const std::filesystem::path& path, const ReadContext& context) {
    // A FIFO or device (a hung share, /dev/zero) is refused before any read,
    // and a file far beyond any real playlist before it fills the memory.
    Result<std::string> bytes = read_file_bytes(path, kMaxPlaylistFileBytes);
    if (!bytes) return make_error(fmt::format("Can't read playlist: {}", bytes.error()));
    const std::string text = decode_playlist_text(*bytes);

    const std::string path_text = path.string();
    const std::size_t cut = path_text.find_last_of("\\/");
    std::string base_folder = cut == std::string::npos ? "." : path_text.substr(0, cut);
    if (base_folder.empty()) base_folder = "/";  // a file in the root folder
    // A view into path_text, which therefore has to outlive its uses down to the playlist's name.
    const std::string_view file_name = file_name_of(path_text);

    Playlist playlist;
    playlist.format = detect_format(file_name, text);
    std::vector<ReadEntry> entries;
    switch (playlist.format) {
        case PlaylistFormat::VyrText: {
            TextFormatRead read = read_text_format(text);
            entries = std::move(read.entries);
            playlist.header = std::move(read.header);
            break;
        }
        case PlaylistFormat::Log: {
            const logformat::LogSettings settings = logformat::read_log_settings(context.data_folder);
            entries = logformat::read_play_log(text, settings);
            break;
        }
        case PlaylistFormat::Pls: entries = read_pls(text); break;
        case PlaylistFormat::M3u: entries = read_m3u(text); break;
    }

    playlist.items.reserve(entries.size());
    // Only a waiting item counts as a track: a list of nothing but Notes and failed paths is
    // refused, although it parsed.
    bool any_waiting = false;
    for (ReadEntry& entry : entries) {
        playlist.items.push_back(item_from_entry(std::move(entry), base_folder, context.audio_folder_set));
        any_waiting = any_waiting || playlist.items.back().state.is(ItemState::Kind::Waiting);
    }
    if (!any_waiting) return make_error("Playlist has no tracks");

    playlist.name = legacy::sanitize_utf8(file_name);
    playlist.source = path;
    return playlist;
}

// ---- Saving -------------------------------------------------------------------

std::int64_t round_seconds(double seconds) {
    // Not-a-number compares false with both limits and would otherwise reach the cast, whose
    // result is undefined for it.
    if (std::isnan(seconds)) return 0;
    const double r = std::round(seconds);
    // The limit is 2^63, since the largest 64-bit integer, 2^63 - 1, has no exact double. The ">="
    // catches 2^63 itself, which the cast couldn't represent.
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::string one_line(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\n') c = ' ';
    }
    return out;
}

std::string path_for_line(std::string_view path, bool m3u) {
    const bool plain = legacy::trim_unicode_space(path).size() == path.size() &&
                       path.find('\n') == std::string_view::npos && !(m3u && path.starts_with('#'));
    if (plain) return std::string(path);
    // A relative path has no URL form that reads back as itself; it can at
    // least not break the file's lines.
    if (!has_drive_root(path) && !path.starts_with('/') && !path.starts_with("\\\\")) return one_line(path);
    std::string_view rest = path;
    if (rest.starts_with('/')) rest.remove_prefix(1);  // the reader puts it back
    std::string out = "file:///";
    for (char c : rest) {
        const auto b = static_cast<unsigned char>(c);
        // "%" itself has to be escaped, or a name holding "%41" would come back with an "A" in its
        // place. Bytes from 0x7F up are escaped one by one, and percent_decode joins them again.
        if (b <= 0x20 || b >= 0x7F || c == '%') {
            out += fmt::format("%{:02X}", b);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string title_with_sched(const PlaylistItem& item) {
    if (!item.sched || item.sched->empty()) return item.title;
    return fmt::format("{} {}", *item.sched, item.title);
}

std::optional<std::string> line_title(const PlaylistItem& item) {
    // Works by trial: the text goes through the split a reader applies, and is taken at once if
    // both parts come back equal. An item without a schedule but titled "07:30 News" fails that
    // trial, as the time would be split off.
    std::string text = one_line(title_with_sched(item));
    // What a reader makes of the line's title: trimmed, a leading time split off.
    auto [sched, title] = split_leading_time(legacy::trim_unicode_space(text));
    if (sched == item.sched && title == item.title) return text;
    // An item built from the path alone shows what a reload makes of an entry without a title.
    const PlaylistItem named = new_playlist_item(item.path);
    if (named.sched == item.sched && named.title == item.title) return std::nullopt;
    return text;  // no form reads back exactly; this one keeps the words
}

std::string playlist_text(const Playlist& playlist) {
    switch (playlist.format) {
        case PlaylistFormat::M3u: return write_m3u(playlist);
        case PlaylistFormat::Pls: return write_pls(playlist);
        case PlaylistFormat::Log: return logformat::write_play_log(playlist);
        case PlaylistFormat::VyrText: break;
    }
    return write_text_format(playlist);
}

Result<std::filesystem::path> save_playlist(const Playlist& playlist) {
    if (!playlist.source) return make_error("This playlist wasn't opened from a file");
    const std::filesystem::path& target = *playlist.source;

    // The whole text is built before any file is touched.
    const std::string lf_text = playlist_text(playlist);
    std::string text;
    text.reserve(lf_text.size() + lf_text.size() / 16);
    for (char c : lf_text) {
        if (c == '\n') text.push_back('\r');
        text.push_back(c);
    }

    std::error_code ec;
    // This overload reports trouble through ec instead of throwing. When the target doesn't exist
    // there is nothing to back up, and the save goes on.
    if (std::filesystem::exists(target, ec)) {
        // The suffix goes after the full name: "a.pls" gives "a.pls.bak". A failed backup returns
        // before replace_file, so the target stays as it was.
        std::filesystem::path backup = target;
        backup += ".bak";
        // Through a temporary file: a kill during the copy must not leave
        // a torn backup in place of the good one.
        if (Status copied = copy_file_safely(target, backup, FileAccess::Shared, kMaxPlaylistFileBytes); !copied)
            return make_error(fmt::format("Can't back up {}: {}", target.string(), copied.error()));
    }
    if (Status written = replace_file(target, text, "saving"); !written) return make_error(written.error());
    return target;
}

}  // namespace vyr::playlist
