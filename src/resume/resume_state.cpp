// The resume document: building it from a ResumeState and reading it back.
//
//   small helpers ..... dates, floats, optional texts
//   resume_json ....... the document, every key always present
//   text and parsing .. compact text, parsing without exceptions
//   read_resume_state . the whole document back, leniently
#include "resume/resume_state.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "resume/resume_file.h"
#include "resume/json_lookup.h"

namespace vyr::resume {

using nlohmann::json;

using namespace json_lookup;

namespace {

json float_or_null(const std::optional<double>& value) {
    // A NaN or infinity becomes null in the document value itself, so it holds what its text will
    // say; JSON has no way to write either.
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

json text_or_null(const std::optional<std::string>& value) {
    if (!value) return nullptr;
    return *value;
}

// Every field is written even when the item has none. The extras go out as two-element arrays, the
// shape read_resume_raw_pairs accepts, so their order and repeated keys survive, which an object
// would not keep.
json item_json(const playlist::PlaylistItem& item) {
    json raw = json::array();
    for (const auto& [key, value] : item.raw) raw.push_back(json::array({key, value}));
    json fader = nullptr;
    // Only zero or not zero is kept, as in read_item: a fader of 5 is written as 1. read_item
    // takes the value only as an unsigned number, which is what the parser makes of 0 and 1.
    if (item.fader) fader = *item.fader == 0 ? 0 : 1;
    return json{
        {"duration", float_or_null(item.duration)},
        {"fad", item.fad},
        {"fader", fader},
        {"kind", text_or_null(item.kind)},
        {"path", item.path},
        {"played_start", text_or_null(item.played_start)},
        {"played_stop", text_or_null(item.played_stop)},
        {"raw", std::move(raw)},
        {"sched", text_or_null(item.sched)},
        {"state", std::string(playlist::resume_word(item.state))},
        {"stop", item.stop},
        {"title", item.title},
    };
}

// `list` gives every field but the items, which `items` holds.
json playlist_json(const playlist::Playlist& list, json items) {
    json source = nullptr;
    if (list.source) source = list.source->string();
    return json{
        {"format", std::string(playlist::format_word(list.format))},
        {"header", list.header},
        {"items", std::move(items)},
        {"looping", list.looping},
        {"name", list.name},
        {"next", list.next},
        {"source", std::move(source)},
    };
}

// The whole-list form, for a state that carries its own playlist. The snapshot save calls the
// other overload with null items and puts their text in afterwards.
json playlist_json(const playlist::Playlist& list) {
    json items = json::array();
    for (const auto& item : list.items) items.push_back(item_json(item));
    return playlist_json(list, std::move(items));
}

// An object's compact text with the member `key` given as text: `object`
// holds every other member (and `key`, whose value is not used), so the
// members come in the order the whole dump puts them.
std::string object_text_with(const json& object, std::string_view key, const std::string& text) {
    // With {"a":1,"items":null}, key "items" and text [2] this gives {"a":1,"items":[2]}. `text`
    // goes in as it is, so it must already be JSON, and a `key` that `object` lacks is silently
    // left out.
    std::string out = "{";
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Longer than the opening brace means a member has been written, so a comma is due.
        if (out.size() > 1) out += ',';
        out += compact_text(json(it.key()));
        out += ':';
        out += it.key() == key ? text : compact_text(it.value());
    }
    out += '}';
    return out;
}

bool is_pane_word(const std::string& word) {
    return word == kPanePlaylist || word == kPaneButtons || word == kPaneDatabase ||
           word == kPaneProduction;
}

}  // namespace

std::int64_t unix_seconds_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Years 0 to 9999 give the ten characters parse_iso_date insists on; a longer year would not read
// back.
std::string iso_date(const std::chrono::year_month_day& date) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::optional<std::chrono::year_month_day> parse_iso_date(std::string_view text) {
    // The length is tested first, so every index used below lies inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // At most four digits are read at a time, so the int cannot overflow. Signs and blanks are
    // refused because each character must be a digit.
    auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (!y || !m || !d) return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                                     std::chrono::day{static_cast<unsigned>(*d)}};
    // Digits alone do not make a date: "2026-02-30" gets this far and is turned down here.
    if (!date.ok()) return std::nullopt;
    return date;
}

json resume_json(const ResumeState& state) {
    json ports = json::array();
    for (const auto& port : state.ports) {
        if (!port) {
            // The null keeps the place. A port is known only by its position in the array, so with
            // just the third port loaded the array is [null, null, {...}, null].
            ports.push_back(nullptr);
            continue;
        }
        ports.push_back(json{{"file", port->file},
                             {"playing", port->playing},
                             {"pos", float_or_null(port->pos)},
                             {"spent", port->spent}});
    }
    json lists = json::array();
    for (const auto& list : state.port_lists) {
        json entries = json::array();
        for (const auto& entry : list) entries.push_back(json{{"file", entry.file}, {"label", entry.label}});
        lists.push_back(std::move(entries));
    }
    json on_air = nullptr;
    if (state.on_air) on_air = json{{"item", state.on_air->item}, {"pos", float_or_null(state.on_air->pos)}};
    json cursor = nullptr;
    if (state.cursor) cursor = *state.cursor;
    json daily = nullptr;
    if (state.daily_date) daily = iso_date(*state.daily_date);
    json seq = json::array();
    for (bool flag : state.seq) seq.push_back(flag);

    return json{
        {"build", state.build},
        {"cursor", std::move(cursor)},
        {"daily_date", std::move(daily)},
        {"left", state.left},
        {"mode", state.mode},
        {"on_air", std::move(on_air)},
        {"playlist", state.playlist ? playlist_json(*state.playlist) : json(nullptr)},
        {"port_lists", std::move(lists)},
        {"ports", std::move(ports)},
        {"right", state.right},
        {"saved", state.saved},
        {"seq", std::move(seq)},
    };
}

std::string compact_text(const json& value) {
    // Replacing bad bytes instead of throwing: a path that is not UTF-8 must
    // not cost the snapshot of everything else.
    try {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception&) {
        return {};
    }
}

std::string resume_text(const ResumeState& state) { return compact_text(resume_json(state)); }

// An item counts as unchanged when its pointer is the same; the contents are not compared. A
// changed item must therefore come as a new copy, or its old text is written again.
std::string PlaylistTexts::items_text(const PlaylistSnapshot& snapshot) {
    // A kept text is looked for in the same row first, then (rows inserted,
    // removed or moved) wherever the same copy stood last time.
    std::unordered_map<const playlist::PlaylistItem*, std::size_t> by_copy;
    // The index is built at the first row that does not match, so a save of an unchanged list
    // never pays for it.
    bool indexed = false;
    std::vector<std::string> texts;
    texts.reserve(snapshot.items.size());
    made_ = 0;
    for (std::size_t row = 0; row < snapshot.items.size(); ++row) {
        const auto& item = snapshot.items[row];
        std::optional<std::size_t> kept;
        if (row < items_.size() && items_[row] == item) {
            kept = row;
        } else if (!items_.empty()) {
            if (!indexed) {
                by_copy.reserve(items_.size());
                // Maps each copy to its row in the last call. For a copy that stood there twice,
                // emplace keeps the first row.
                for (std::size_t k = 0; k < items_.size(); ++k) by_copy.emplace(items_[k].get(), k);
                indexed = true;
            }
            // Example: after a, b, c the list is x, a, b, c. No row matches its old place, but a,
            // b and c are found here and only x is written out, so made_ ends at 1.
            if (auto it = by_copy.find(item.get()); it != by_copy.end()) kept = it->second;
        }
        if (kept) {
            // Moved, not copied, since texts_ is replaced below anyway. An empty text can also be
            // one whose dump failed last time; it is tried again here.
            texts.push_back(std::move(texts_[*kept]));
            // A copy twice in the list (never made so, but cheap to allow)
            // finds its text moved away: write it again.
            if (texts.back().empty()) texts.back() = compact_text(item_json(*item)), ++made_;
        } else {
            texts.push_back(compact_text(item_json(*item)));
            ++made_;
        }
    }
    std::string out = "[";
    // Two brackets, then each text with a comma, one more than needed: two texts of 10 reserve 24
    // for a result of 23. One allocation then does for a very long list.
    std::size_t size = 2;
    for (const auto& t : texts) size += t.size() + 1;
    out.reserve(size);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        out += texts[i];
    }
    out += ']';
    // Holding the copies keeps their addresses from being used again by
    // other items while their texts are kept.
    items_ = snapshot.items;
    // Replaced together with items_, and only after the loop has finished reading both: row k of
    // one must always belong to row k of the other.
    texts_ = std::move(texts);
    return out;
}

std::string resume_text(const ResumeState& state, const PlaylistSnapshot* playlist, PlaylistTexts* texts) {
    json doc = resume_json(state);
    // The key has to stay in the document, because object_text_with fills in only a member it
    // meets. The null is also the final value when no playlist is open; `texts` is then left as it
    // was.
    doc["playlist"] = nullptr;
    if (!playlist) return compact_text(doc);
    // The items' text is put together from the kept ones; the rest of the
    // document is dumped as always around it, so it comes out exactly as a
    // dump of the whole document would.
    PlaylistTexts once;
    // Without `texts` an empty keeper is used for this call alone, so every item is written out.
    const std::string items = (texts ? *texts : once).items_text(*playlist);
    // Built from the inside out: the items' text goes into the playlist object, and that text into
    // the document.
    const std::string list = object_text_with(playlist_json(playlist->head, json(nullptr)), "items", items);
    return object_text_with(doc, "playlist", list);
}

std::optional<json> parse_resume_text(std::string_view text) {
    json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // Only a failed parse gives none. The text "null" is valid JSON and comes back as a null
    // value.
    if (value.is_discarded()) return std::nullopt;
    return value;
}

ResumeState read_resume_state(const json& doc) {
    ResumeState state;

    if (const json* saved = member(doc, "saved")) {
        // is_number_integer is true for unsigned numbers too, hence the second test. The parser
        // stores -5 as signed, taken here, and 1700000000 as unsigned, taken below.
        // 9223372036854775808 passes neither branch and leaves 0.
        if (saved->is_number_integer() && !saved->is_number_unsigned()) {
            state.saved = saved->get<std::int64_t>();
        } else if (saved->is_number_unsigned() &&
                   saved->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            state.saved = static_cast<std::int64_t>(saved->get<std::uint64_t>());
        }
    }
    state.build = text_at(doc, "build").value_or("");

    // A null playlist leaves none open, while an empty object still gives a playlist, made of
    // defaults.
    if (const json* list = member(doc, "playlist"); list && list->is_object()) {
        playlist::Playlist pl;
        if (const json* items = member(*list, "items")) pl.items = read_resume_items(*items);
        pl.name = text_at(*list, "name").value_or("");
        if (auto source = text_at(*list, "source")) pl.source = std::filesystem::path(*source);
        if (auto word = text_at(*list, "format")) {
            // An unknown word falls back to VyrText; a missing one leaves the default of a new
            // Playlist.
            pl.format = playlist::format_from_word(*word).value_or(playlist::PlaylistFormat::VyrText);
        }
        if (const json* header = member(*list, "header"); header && header->is_array()) {
            for (const auto& line : *header) {
                if (line.is_string()) pl.header.push_back(line.get<std::string>());
            }
        }
        pl.looping = bool_at(*list, "looping").value_or(false);
        pl.next = index_at(*list, "next").value_or(0);
        state.playlist = std::move(pl);
    }
    // The row numbers (`next`, `cursor` and the item on air) are taken as read; this function does
    // not compare them with the number of items.
    state.cursor = index_at(doc, "cursor");

    if (const json* on_air = member(doc, "on_air")) {
        // The row decides: without it there is no item on air, whereas a missing position still
        // keeps the item.
        if (auto item = index_at(*on_air, "item")) state.on_air = ResumeOnAir{*item, number_at(*on_air, "pos")};
    }

    auto mode = text_at(doc, "mode").value_or("");
    // The words must match exactly; anything else, a missing mode included, becomes Live Assist.
    state.mode = mode == kModeAuto ? kModeAuto : mode == kModeManual ? kModeManual : kModeLiveAssist;

    auto left = text_at(doc, "left"), right = text_at(doc, "right");
    // Both panes or neither: a good left word with an unknown right one leaves the default pair,
    // playlist and buttons, rather than a mix of stored and default.
    if (left && right && is_pane_word(*left) && is_pane_word(*right)) {
        state.left = *left;
        state.right = *right;
    }

    if (const json* seq = member(doc, "seq"); seq && seq->is_array()) {
        // Entries past the fourth are ignored, and a shorter array leaves the remaining flags
        // false.
        for (std::size_t i = 0; i < kResumePorts && i < seq->size(); ++i) {
            // The type is tested first because get<bool> throws on any other type.
            state.seq[i] = (*seq)[i].is_boolean() && (*seq)[i].get<bool>();
        }
    }

    if (const json* ports = member(doc, "ports"); ports && ports->is_array()) {
        for (std::size_t i = 0; i < kResumePorts && i < ports->size(); ++i) {
            const json& port = (*ports)[i];
            auto file = text_at(port, "file");
            // Skipping still advances `i`, so the ports after an empty one keep their own numbers.
            if (!file) continue;
            state.ports[i] = ResumePort{*file, bool_at(port, "playing").value_or(false),
                                        number_at(port, "pos"), bool_at(port, "spent").value_or(false)};
        }
    }

    if (const json* lists = member(doc, "port_lists"); lists && lists->is_array()) {
        for (std::size_t i = 0; i < kResumePorts && i < lists->size(); ++i) {
            state.port_lists[i] = read_resume_port_list((*lists)[i], kResumePortListLimit);
        }
    }

    // A text that is not a real date gives none, the same as a missing key.
    if (auto date = text_at(doc, "daily_date")) state.daily_date = parse_iso_date(*date);
    return state;
}

}  // namespace vyr::resume
