/*
 * Reads and writes the text format of "[ITEM n]" blocks with key=value lines. The reader keeps the
 * lines before the first block as the header, gathers each block's keys both as raw pairs and as
 * known fields, then sorts the blocks by number and turns them into entries. The writer puts the
 * header back, numbers the items from 1 in list order and prefers an item's raw pairs to its
 * fields, so keys unknown here survive a load and a save.
 */
#include "playlist/text_format.h"

#include <algorithm>

#include <fmt/format.h>

#include "legacy/ini_sections.h"
#include "legacy/text_decode.h"
#include "playlist/playlist_file.h"

namespace vyr::playlist {

namespace {

using legacy::trim_unicode_space;

// An empty string stands for a key that is absent or has no value; raw keeps the key lines in file
// order, repeats included.
struct Block {
    std::uint32_t number = 0;
    std::string artist, title, file_name, type, sched, total;
    RawPairs raw;
};

// The right end of a value loses white space (a stray blank after a path
// or title is an editor's, not the user's); the left end keeps it.
std::string_view trim_end(std::string_view s) {
    const std::string_view t = trim_unicode_space(s);
    if (t.empty()) return {};
    // For "  a b " the trimmed part starts at offset 2 with length 3, so the first 5 characters
    // stay, left blanks included.
    return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

// The block number of a section line, or none when it opens no block.
std::optional<std::uint32_t> block_number(std::string_view trimmed) {
    // The length check keeps size() - 6 from wrapping round. "[ITEM 12]" has 9 characters, so 3
    // are taken from offset 5, " 12", which gives 12.
    if (trimmed.size() < 6 || trimmed.substr(1, 4) != "ITEM") return std::nullopt;
    return parse_u32(trim_unicode_space(trimmed.substr(5, trimmed.size() - 6)));
}

}  // namespace

// Takes seconds, minutes:seconds or hours:minutes:seconds: "3:25" gives 3 * 60 + 25 = 205 and
// "1:02:03" gives 3723. A zero total gives none.
std::optional<double> parse_total_duration(std::string_view text) {
    const std::size_t digit = text.find_first_of("0123456789");
    if (digit == std::string_view::npos) return std::nullopt;
    text.remove_prefix(digit);
    double parts[3];
    std::size_t count = 0;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t colon = text.find(':', pos);
        const std::string_view part =
            text.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
        // Checked before the store, so a fourth part never lands beyond the array.
        if (count == 3) return std::nullopt;
        const auto value = parse_decimal(trim_unicode_space(part));
        if (!value) return std::nullopt;
        parts[count++] = *value;
        if (colon == std::string_view::npos) break;
        pos = colon + 1;
    }
    double seconds = parts[0];
    if (count == 2) seconds = parts[0] * 60 + parts[1];
    if (count == 3) seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    if (!(seconds > 0)) return std::nullopt;
    return seconds;
}

TextFormatRead read_text_format(std::string_view text) {
    TextFormatRead result;
    std::vector<Block> blocks;
    bool header_done = false;
    for (std::string_view line : legacy::split_lines(text)) {
        const std::string_view trimmed = trim_unicode_space(line);
        if (!header_done) {
            if (trimmed.starts_with("[ITEM")) {
                header_done = true;
            } else {
                result.header.emplace_back(line);
            }
        }
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            if (auto n = block_number(trimmed)) {
                blocks.push_back(Block{});
                blocks.back().number = *n;
            }
            continue;
        }
        if (blocks.empty()) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        Block& block = blocks.back();
        const std::string_view key = trim_unicode_space(line.substr(0, eq));
        const std::string_view value = line.substr(eq + 1);
        // The raw value keeps its left blanks for rewriting, while the field below is trimmed at
        // both ends.
        block.raw.emplace_back(std::string(key), std::string(trim_end(value)));
        const std::string field_value(trim_unicode_space(value));
        if (legacy::ascii_iequals(key, "title")) {
            block.title = field_value;
        } else if (legacy::ascii_iequals(key, "artist")) {
            block.artist = field_value;
        } else if (legacy::ascii_iequals(key, "filename")) {
            block.file_name = field_value;
        } else if (legacy::ascii_iequals(key, "pltype")) {
            block.type = ascii_upper(field_value);
        } else if (legacy::ascii_iequals(key, "sched time")) {
            block.sched = field_value;
        } else if (legacy::ascii_iequals(key, "tot dur")) {
            block.total = field_value;
        }
    }
    // write_text_format puts a blank line before each block; without this trim the header would
    // gain one with each load and save.
    while (!result.header.empty() && trim_unicode_space(result.header.back()).empty()) {
        result.header.pop_back();
    }

    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.number < b.number; });
    result.entries.reserve(blocks.size());
    for (Block& b : blocks) {
        ReadEntry e;
        if (!b.artist.empty() && !b.title.empty()) {
            e.title = fmt::format("{} \u2013 {}", b.artist, b.title);
        } else if (!b.artist.empty()) {
            e.title = std::move(b.artist);
        } else if (!b.title.empty()) {
            e.title = std::move(b.title);
        }
        // An entry without a path becomes a Note in item_from_entry, so a NOTE block leaves its
        // file name out here, though raw still holds it.
        if (b.type != "NOTE" && !b.file_name.empty()) e.path = std::move(b.file_name);
        if (!b.type.empty()) e.kind = std::move(b.type);
        // The writer puts "00:00:00" for no schedule, so it is read back as none.
        if (!b.sched.empty() && b.sched != "00:00:00") e.sched = std::move(b.sched);
        e.duration = parse_total_duration(b.total);
        e.raw = std::move(b.raw);
        result.entries.push_back(std::move(e));
    }
    return result;
}

std::string write_text_format(const Playlist& playlist) {
    std::string out;
    if (playlist.header.empty()) {
        // detect_format looks for this opening, so the file is recognised even under another
        // extension.
        out += "[VYR PLAYLIST FORMAT 1]\n=\n";
    } else {
        for (const auto& line : playlist.header) {
            out += line;
            out += '\n';
        }
    }
    std::size_t n = 0;
    for (const PlaylistItem& item : playlist.items) {
        out += fmt::format("\n[ITEM {}]\n", ++n);
        if (!item.raw.empty()) {
            for (const auto& [key, value] : item.raw) out += fmt::format("{}={}\n", key, value);
            continue;
        }
        out += fmt::format("Title={}\n", one_line(item.title));
        out += fmt::format("Filename={}\n", path_for_line(item.path, false));
        out += fmt::format("Sched Time={}\n", one_line(item.sched.value_or("00:00:00")));
        if (item.duration) {
            // Minutes aren't capped at 59: 3723 seconds become "62:03", which parse_total_duration
            // reads as 62 * 60 + 3 = 3723. A negative duration is written as "0:00".
            const std::int64_t s = std::max<std::int64_t>(round_seconds(*item.duration), 0);
            out += fmt::format("Tot Dur={}:{:02}\n", s / 60, s % 60);
        }
        out += fmt::format("PlType={}\n", one_line(item.kind.value_or("MUSIC")));
    }
    return out;
}

}  // namespace vyr::playlist
