// Sections: characters and columns; settings; reading; writing.
#include "logformat/play_log.h"

#include <algorithm>

#include <fmt/format.h>

#include "legacy/ini_sections.h"
#include "legacy/text_decode.h"
#include "migration/vyr3_settings.h"
#include "playlist/playlist_file.h"
#include "util/safe_file.h"

namespace vyr::logformat {

using playlist::ReadEntry;

namespace {

// ---- Characters and columns ---------------------------------------------------

// Byte offsets of every character of UTF-8 text, plus the end.
std::vector<std::size_t> char_offsets(std::string_view s) {
    std::vector<std::size_t> offsets;
    offsets.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Every byte that is not a continuation byte starts a character, so the bytes C3 A9 21
        // give the offsets 0, 2 and 3. The list is always one longer than the character count, and
        // callers subtract that one.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) offsets.push_back(i);
    }
    offsets.push_back(s.size());
    return offsets;
}

// The first `width` characters of `text`, padded with blanks to `width`.
std::string fit(std::string_view text, std::size_t width) {
    // Width is counted in characters and not bytes, so accented letters neither shift the columns
    // after them nor get cut in half.
    const auto offsets = char_offsets(text);
    const std::size_t chars = offsets.size() - 1;
    std::string out(text.substr(0, offsets[std::min(chars, width)]));
    if (chars < width) out.append(width - chars, ' ');
    return out;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Runs of blanks give no empty words. The words are views into `line`.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_ascii_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_ascii_space(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// ---- Settings -------------------------------------------------------------------

void read_log_column(const legacy::IniSection& section, std::string_view field, LogColumn& column) {
    const std::string* start = legacy::find_value(section, fmt::format("Music {} Start", field));
    const std::string* length = legacy::find_value(section, fmt::format("Music {} Length", field));
    // A column is replaced only as a pair: if either number is missing, unreadable or 0, the
    // caller's default start and width both stay.
    if (start == nullptr || length == nullptr) return;
    const auto s = playlist::parse_u32(legacy::trim_unicode_space(*start));
    const auto w = playlist::parse_u32(legacy::trim_unicode_space(*length));
    if (!s || !w || *s == 0 || *w == 0) return;
    column = LogColumn{*s, *w};
}

// The order of both arrays is tied to LogSettings::folders: one index picks the name, the letter
// and the folder, so a change to one needs the same change in the others.
constexpr std::array<std::string_view, 4> kCategoryNames = {"Music", "Jingle", "Liner", "Advert"};
constexpr std::array<char, 4> kCategoryLetters = {'M', 'J', 'L', 'A'};

}  // namespace

LogSettings log_settings_from_text(std::string_view text) {
    LogSettings settings;
    const auto sections = legacy::parse_ini_sections(text);
    const legacy::IniSection* section = legacy::find_section(sections, "log import");
    if (section == nullptr) return settings;
    read_log_column(*section, "Artist", settings.artist);
    read_log_column(*section, "Title", settings.title);
    read_log_column(*section, "FileName", settings.file_name);
    for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
        const std::string* folder = legacy::find_value(*section, fmt::format("{} Path", kCategoryNames[i]));
        if (folder == nullptr) continue;
        const std::string_view trimmed = legacy::trim_unicode_space(*folder);
        // A blank path leaves the folder unset. read_play_log depends on this, as it calls back()
        // on a folder that is set.
        if (!trimmed.empty()) settings.folders[i] = std::string(trimmed);
    }
    return settings;
}

LogSettings read_log_settings(const std::optional<std::filesystem::path>& data_folder) {
    if (!data_folder) return {};
    const Result<std::string> bytes = read_file(*data_folder / "VYR3 settings" / "Config.Cfg", migration::kMaxVyr3SettingsFileBytes);
    // A failed read is not reported; the log is then read with the default columns and no folders.
    if (!bytes) return {};
    // Decoding comes before parsing because the parser trims its keys as UTF-8.
    return log_settings_from_text(legacy::decode_legacy_text(*bytes));
}

std::string cut_log_column(std::string_view line, std::size_t start, std::size_t width) {
    // Turns the 1-based column into a 0-based index; the max keeps a start of 0 from wrapping
    // round.
    const std::size_t first = std::max<std::size_t>(start, 1) - 1;
    const auto offsets = char_offsets(line);
    const std::size_t chars = offsets.size() - 1;
    if (chars <= first) return {};
    // Clipping against what is left avoids adding two large numbers from the settings. Start 12
    // and width 40 on a line of 20 characters give first 11 and last 11 + 9 = 20.
    const std::size_t last = first + std::min(width, chars - first);
    return std::string(legacy::trim_unicode_space(line.substr(offsets[first], offsets[last] - offsets[first])));
}

std::optional<double> parse_log_duration(std::string_view text) {
    double parts[3];
    std::size_t count = 0;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t colon = text.find(':', pos);
        // Reached with three parts stored only when another colon followed the third, so this
        // refuses a fourth part before it could overrun the array.
        if (count == 3) return std::nullopt;
        const auto value = playlist::parse_decimal(legacy::trim_unicode_space(
            text.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos)));
        if (!value) return std::nullopt;
        parts[count++] = *value;
        if (colon == std::string_view::npos) break;
        pos = colon + 1;
    }
    // "3:45" gives 225 and "1:02:03" gives 3723. A lone number gives none, which keeps
    // read_play_log from taking an intro such as "12" for a length.
    if (count == 2) return parts[0] * 60 + parts[1];
    if (count == 3) return parts[0] * 3600 + parts[1] * 60 + parts[2];
    return std::nullopt;
}

// ---- Reading ----------------------------------------------------------------------

std::vector<ReadEntry> read_play_log(std::string_view text, const LogSettings& settings) {
    // Each accepted line is read in two ways: artist, title, category and file name by column from
    // the front, and length, ending and intro by word from the back. Notes leave early with only a
    // time and a title.
    std::vector<ReadEntry> entries;
    for (std::string_view line : legacy::split_lines(text)) {
        if (line.empty()) continue;
        // An entry needs a letter and a blank at its start; other lines give no entry.
        if (line.size() < 2 || !is_ascii_letter(line[0]) || line[1] != ' ') continue;
        // Clearing bit 0x20 turns an ASCII letter into upper case, so "m" is handled as "M". The
        // test above guarantees a letter.
        const char letter = static_cast<char>(line[0] & ~0x20);

        ReadEntry e;
        const auto offsets = char_offsets(line);
        // The time fills characters 3 to 10, offsets 2 up to 10; a shorter line is still read, but
        // without a time.
        if (offsets.size() - 1 >= 10) {
            // The column is padded: "07:30   " must read as "07:30", or the
            // time would never parse as a time of day.
            const std::string_view sched =
                legacy::trim_unicode_space(line.substr(offsets[2], offsets[10] - offsets[2]));
            // The program writes "00:00:00" for an item without a scheduled
            // time; reading it as midnight would schedule every such item.
            if (parse_log_duration(sched) && sched != "00:00:00") e.sched = std::string(sched);
        }
        // The untouched line is stored before any parsing, under the key write_play_log searches
        // for to give it back unchanged.
        e.raw.emplace_back("LOG", std::string(line));

        if (letter == 'N') {
            const std::size_t chars = offsets.size() - 1;
            // A note's title starts at the 12th character and runs to the end of the line, beyond
            // the width of any column.
            e.title = chars >= 12 ? std::string(legacy::trim_unicode_space(line.substr(offsets[11]))) : std::string();
            entries.push_back(std::move(e));
            continue;
        }

        // The tail is peeled off from the right, and a word is removed only when it is recognised,
        // so an absent field does not hide the one before it. A line ending in "12 C 03:45" gives
        // length 225, ending "C" and intro 12.
        std::vector<std::string_view> words = split_words(line);
        if (!words.empty()) {
            if (auto d = parse_log_duration(words.back())) {
                // An item of unknown length is written as "00:00"; a length
                // of 0 would stop the file's own length from being probed.
                if (*d > 0) e.duration = d;
                // Removed even when the length is 0, or "00:00" would stand in the way of the
                // ending and the intro.
                words.pop_back();
            }
        }
        std::optional<std::string> ending;
        if (!words.empty() && words.back().size() == 1 && is_ascii_letter(words.back()[0])) {
            ending = std::string(words.back());
            words.pop_back();
        }
        // At most three digits keeps the sum at 999 or less, so it cannot overflow. An intro of 0
        // is left unset.
        if (!words.empty() && words.back().size() <= 3 &&
            std::all_of(words.back().begin(), words.back().end(), [](char c) { return c >= '0' && c <= '9'; })) {
            int intro = 0;
            for (char c : words.back()) intro = intro * 10 + (c - '0');
            if (intro > 0) e.intro = intro;
        }

        const std::string artist = cut_log_column(line, settings.artist.start, settings.artist.width);
        const std::string title = cut_log_column(line, settings.title.start, settings.title.width);
        const std::string category = cut_log_column(line, kCategoryColumn.start, kCategoryColumn.width);
        const std::string file_name = cut_log_column(line, settings.file_name.start, settings.file_name.width);

        if (!file_name.empty()) {
            // A letter outside the four categories has no folder, so its file name is used as it
            // stands. The conditional yields a temporary copy, which the reference keeps alive to
            // the end of this block.
            const auto slot = std::find(kCategoryLetters.begin(), kCategoryLetters.end(), letter);
            const auto& folder = slot == kCategoryLetters.end()
                                     ? std::optional<std::string>()
                                     : settings.folders[static_cast<std::size_t>(slot - kCategoryLetters.begin())];
            if (folder) {
                // Adds a backslash only where the folder does not already end in a separator of
                // either kind.
                const bool ends_sep = folder->back() == '\\' || folder->back() == '/';
                e.path = *folder + (ends_sep ? "" : "\\") + file_name;
            } else {
                e.path = file_name;
            }
        }
        // With both parts present they are joined by " - ", the same mark write_play_log splits
        // at; with one missing, the other stands alone without a dash.
        if (!artist.empty() && !title.empty()) {
            e.title = fmt::format("{} - {}", artist, title);
        } else {
            e.title = artist.empty() ? title : artist;
        }
        switch (letter) {
            case 'J': e.kind = "JINGLE"; break;
            case 'L': e.kind = "LINER"; break;
            case 'A': e.kind = "ADVERT"; break;
            // Any other letter counts as music, although only "M" gets the music folder.
            default: e.kind = "MUSIC"; break;
        }
        if (!category.empty()) e.raw.emplace_back("Category", category);
        if (ending) e.raw.emplace_back("Ending", *ending);
        entries.push_back(std::move(e));
    }
    return entries;
}

// ---- Writing ----------------------------------------------------------------------

std::string write_play_log(const playlist::Playlist& playlist) {
    std::string out;
    for (const playlist::PlaylistItem& item : playlist.items) {
        const auto log_line = std::find_if(item.raw.begin(), item.raw.end(),
                                           [](const auto& pair) { return pair.first == "LOG"; });
        // An item that still carries its line is written from that line alone; its title, path,
        // times and kind are not consulted.
        if (log_line != item.raw.end()) {
            out += log_line->second;
            out += '\n';
            continue;
        }
        const std::string sched = playlist::one_line(item.sched.value_or("00:00:00"));
        const std::string item_title = playlist::one_line(item.title);
        const std::string path = playlist::one_line(item.path);
        if (item.state.is(playlist::ItemState::Kind::Note)) {
            // Padded like the other lines: the reader takes the title from
            // the 12th character on, and "HH:MM" would otherwise cut it.
            out += fmt::format("N {} {}\n", fit(sched, 8), item_title);
            continue;
        }
        // The starting value covers every kind not tested below, so an unknown kind is written as
        // "L", while a missing kind becomes "M".
        char letter = 'L';
        if (!item.kind || *item.kind == "MUSIC") {
            letter = 'M';
        } else if (*item.kind == "JINGLE") {
            letter = 'J';
        } else if (*item.kind == "ADVERT") {
            letter = 'A';
        }
        // Both are views into `item_title`, which has to stay unchanged until the line is
        // formatted.
        std::string_view artist;
        std::string_view title = item_title;
        // Only the first " - " splits: "A - B - C" gives artist "A" and title "B - C". Without one
        // the artist column is blank.
        if (const std::size_t dash = title.find(" - "); dash != std::string_view::npos) {
            artist = title.substr(0, dash);
            title = title.substr(dash + 3);
        }
        // A missing or negative length is written as 00:00, which the reader takes as unknown.
        const std::int64_t seconds =
            item.duration ? std::max<std::int64_t>(playlist::round_seconds(*item.duration), 0) : 0;
        // With the single blanks between them, these widths put the artist at column 12, the title
        // at 53, the category at 104 and the path at 125, the defaults in LogSettings and
        // kCategoryColumn. Changing a width moves all that follows. Minutes are not carried into
        // hours: 3725 seconds is written as "62:05", which reads back as 3725.
        out += fmt::format("{} {} {} {} {} {} 00    {:02}:{:02}\n", letter, fit(sched, 8), fit(artist, 40),
                           fit(title, 50), std::string(20, ' '), fit(path, 90), seconds / 60, seconds % 60);
    }
    return out;
}

}  // namespace vyr::logformat
