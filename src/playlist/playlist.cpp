/*
 * Builds playlist items from paths and titles, and changes the list's shape without losing track
 * of rows stored elsewhere. Items made here go through new_playlist_item, which derives the title
 * and splits off a leading time. Inserting and moving change the list first and then correct the
 * kept rows through for_each_kept; for a removal the caller erases the item and only the rows are
 * corrected here. The kept rows are reached through pointers, so the caller's own variables
 * change.
 */
#include "playlist/playlist.h"

#include <algorithm>
#include <cassert>

#include "legacy/text_decode.h"

namespace vyr::playlist {

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_time_head(std::string_view head) {
    // Two or three parts of exactly two ASCII digits, joined by ":".
    if (head.size() != 5 && head.size() != 8) return false;
    // Positions 2 and 5 must hold the colons, as in "07:30:15". "99:99" passes, since only the
    // shape counts, while "7:30" already failed on its length.
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (i % 3 == 2) {
            if (head[i] != ':') return false;
        } else if (!is_digit(head[i])) {
            return false;
        }
    }
    return true;
}

// A row equal to p moves too, because the inserted item takes that place and pushes the old one
// down.
void shift_up_from(std::optional<std::size_t>* row, std::size_t p) {
    if (row != nullptr && row->has_value() && **row >= p) ++**row;
}

void shift_after_remove(std::optional<std::size_t>* row, std::size_t removed) {
    if (row == nullptr || !row->has_value()) return;
    if (**row == removed) {
        row->reset();
    } else if (**row > removed) {
        --**row;
    }
}

// Calls `f` on every kept row, whichever member holds it.
template <typename F>
void for_each_kept(const KeptRows& rows, F&& f) {
    // Each row must be reachable through one member only: a row listed twice would be shifted
    // twice.
    if (rows.next_item != nullptr) f(*rows.next_item);
    for (auto* deck_row : rows.deck_rows)
        if (deck_row != nullptr) f(*deck_row);
    if (rows.detail_entry != nullptr) f(*rows.detail_entry);
    if (rows.scan_slots != nullptr)
        for (auto& slot : *rows.scan_slots) f(slot);
    for (auto* other : rows.others)
        if (other != nullptr) f(*other);
}

}  // namespace

std::string_view resume_word(const ItemState& state) {
    switch (state.kind) {
        case ItemState::Kind::Played: return "played";
        case ItemState::Kind::Skipped: return "skipped";
        case ItemState::Kind::Note: return "note";
        default: return "waiting";
    }
}

ItemState state_from_resume_word(std::string_view word) {
    if (word == "played") return ItemState::played();
    if (word == "skipped") return ItemState::skipped();
    if (word == "note") return ItemState::note();
    return ItemState::waiting();
}

std::string_view format_word(PlaylistFormat format) {
    switch (format) {
        case PlaylistFormat::M3u: return "m3u";
        case PlaylistFormat::Pls: return "pls";
        case PlaylistFormat::Log: return "log";
        case PlaylistFormat::VyrText: break;
    }
    return "vyr";
}

std::optional<PlaylistFormat> format_from_word(std::string_view word) {
    if (word == "vyr") return PlaylistFormat::VyrText;
    if (word == "m3u") return PlaylistFormat::M3u;
    if (word == "pls") return PlaylistFormat::Pls;
    if (word == "log") return PlaylistFormat::Log;
    return std::nullopt;
}

std::pair<std::optional<std::string>, std::string> split_leading_time(std::string_view text) {
    const std::size_t blank = text.find(' ');
    if (blank != std::string_view::npos) {
        const std::string_view head = text.substr(0, blank);
        const std::string_view rest = legacy::trim_unicode_space(text.substr(blank + 1));
        // A time with nothing behind it stays the title, so "07:30" alone gives no scheduled time
        // and the item is not left nameless. A text that starts with a blank has an empty head and
        // is also returned unchanged.
        if (is_time_head(head) && !rest.empty()) return {std::string(head), std::string(rest)};
    }
    return {std::nullopt, std::string(text)};
}

std::string title_from_path(std::string_view path) {
    std::string_view p = path;
    while (!p.empty() && is_sep(p.back())) p.remove_suffix(1);
    // Ends up just behind the last separator, or at 0 when there is none. With trailing separators
    // already gone, "music/set/" gives the name "set".
    std::size_t cut = p.size();
    while (cut > 0 && !is_sep(p[cut - 1])) --cut;
    std::string_view name = p.substr(cut);
    // A drive ("C:"), a root, "." and ".." name no file.
    const bool drive = cut == 0 && name.size() == 2 && is_ascii_letter(name[0]) && name[1] == ':';
    // These cases return the original path, not the shortened p, so "C:\" keeps its backslash.
    if (name.empty() || name == "." || name == ".." || drive) return legacy::sanitize_utf8(path);
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 starts a hidden file's name and is no extension. Only the last dot cuts:
    // "a.b.mp3" becomes "a.b".
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return legacy::sanitize_utf8(name);
}

PlaylistItem new_playlist_item(std::string path, std::optional<std::string> title,
                               std::optional<std::string> kind) {
    PlaylistItem item;
    // The title must be taken from the path before the path is moved into the item below.
    std::string text = title ? std::move(*title) : title_from_path(path);
    auto [sched, rest] = split_leading_time(text);
    item.sched = std::move(sched);
    item.title = std::move(rest);
    item.path = std::move(path);
    item.kind = std::move(kind);
    return item;
}

Playlist playlist_from_entries(std::string name, const std::vector<PlaylistEntry>& entries) {
    Playlist pl;
    pl.name = std::move(name);
    pl.items.reserve(entries.size());
    for (const auto& e : entries) pl.items.push_back(new_playlist_item(e.path, e.label));
    return pl;
}

// Inserts first, then shifts the kept rows, then settles the next item. With the next item at row
// 2, inserting at 2 first shifts it to 3 and then sets it back to 2, so the new item plays first;
// inserting at 1 leaves it at 3, still on its old item.
std::size_t insert_item(Playlist& playlist, const KeptRows& rows, std::optional<std::size_t> row,
                        PlaylistItem item) {
    const std::size_t n = playlist.items.size();
    const std::size_t p = (row && *row <= n) ? *row : n;
    playlist.items.insert(playlist.items.begin() + static_cast<std::ptrdiff_t>(p), std::move(item));

    // This has to be decided before the shift, which would move a next row equal to p away from
    // it.
    const bool was_next = rows.next_item != nullptr &&
                          (!rows.next_item->has_value() || **rows.next_item == p);
    for_each_kept(rows, [p](std::optional<std::size_t>& r) { shift_up_from(&r, p); });
    if (was_next) *rows.next_item = p;
    return p;
}

// With no playlist open, row is ignored and the new item becomes row 0 of a fresh list. The
// install callback must leave a playlist in open before it returns, since the item is appended
// there right afterwards; without a callback the list is stored directly.
void insert_playlist_item(std::optional<Playlist>& open, const KeptRows& rows,
                          std::optional<std::size_t> row, PlaylistItem item,
                          const std::function<void(Playlist)>& install) {
    if (!open) {
        Playlist fresh = playlist_from_entries("Button Box", {});
        if (install) {
            install(std::move(fresh));
        } else {
            open = std::move(fresh);
        }
        assert(open.has_value());
        if (!open) open = playlist_from_entries("Button Box", {});
        open->items.push_back(std::move(item));
        if (rows.next_item != nullptr) *rows.next_item = 0;
        return;
    }
    insert_item(*open, rows, row, std::move(item));
}

// The decks are handled first, because whether one held the removed row can only be seen before
// its row is cleared. Removing row 2 with deck rows 2, 5 and none returns true, false, false and
// leaves none, 4 and none.
std::array<bool, 3> shift_indices_after_remove(const KeptRows& rows, std::size_t row) {
    std::array<bool, 3> reset{};
    for (std::size_t d = 0; d < rows.deck_rows.size(); ++d) {
        auto* deck_row = rows.deck_rows[d];
        reset[d] = deck_row != nullptr && deck_row->has_value() && **deck_row == row;
        shift_after_remove(deck_row, row);
    }
    KeptRows rest = rows;
    // The deck rows are already corrected; left in, they would be shifted a second time.
    rest.deck_rows = {};
    for_each_kept(rest, [row](std::optional<std::size_t>& r) { shift_after_remove(&r, row); });
    return reset;
}

std::optional<std::size_t> move_item(Playlist& playlist, const KeptRows& rows, std::size_t from,
                                     std::size_t to) {
    auto& items = playlist.items;
    if (from >= items.size()) return std::nullopt;
    // The check above guarantees at least one item, so the subtraction cannot wrap around.
    to = std::min(to, items.size() - 1);
    if (from == to) return std::nullopt;
    // Only the pointers between the two places move.
    items.move(from, to);
    // Moving row 1 to 3 turns kept row 1 into 3, 2 into 1 and 3 into 2; moving 3 to 1 turns 3 into
    // 1, 1 into 2 and 2 into 3. Rows outside that span stay as they are.
    for_each_kept(rows, [from, to](std::optional<std::size_t>& r) {
        if (!r) return;
        std::size_t& v = *r;
        if (v == from) {
            v = to;
        } else if (from < to && v > from && v <= to) {
            --v;
        } else if (to < from && v >= to && v < from) {
            ++v;
        }
    });
    return to;
}

PlaylistItem item_for_selection(std::string path, std::optional<std::string> title,
                                std::optional<CueInfo> cue,
                                const Result<std::optional<double>>& playable) {
    // The selection's title is split like any other, so a leading time in it ends up in sched.
    PlaylistItem item = new_playlist_item(std::move(path), std::move(title));
    item.cue = std::move(cue);
    if (playable.ok()) {
        // A successful check may still carry no duration; the item then stays Waiting with its
        // length unknown.
        item.duration = playable.value();
    } else {
        item.state = ItemState::failed(playable.error());
    }
    return item;
}

}  // namespace vyr::playlist
