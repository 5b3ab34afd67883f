// The snapshot is written straight as text, each object's keys in their
// sorted order: the Button Box page, the build, the info texts, the mode,
// the on-air object, the panes, the playlist window, the four ports.
#include "remote/remote_state.h"

#include <algorithm>
#include <cmath>

#include "paths/path_mapping.h"
#include "remote/json_text.h"
#include "player/estimates.h"
#include "player/playlist_player.h"
#include "timed/timed_check.h"
#include "timed/timed_event.h"
#include "util/build_stamp.h"
#include "control/box_actions.h"
#include "control/box_cells.h"
#include "control/info_texts.h"

namespace vyr::remote {

namespace {

// Room for a busy studio's snapshot (a full playlist window and box page).
constexpr size_t kUsualSnapshotBytes = 32 * 1024;
using app::AppState;

// Both operands become doubles before the division, so part seconds survive: 66150 frames at a
// rate of 44100 give 1.5, not 1.
double frames_to_seconds(uint64_t frames, uint32_t rate) { return double(frames) / double(rate); }

// The return after the switch catches a value outside the listed kinds, so the page still gets a
// word it knows.
std::string_view pane_word(app::PaneKind k) {
    switch (k) {
        case app::PaneKind::Playlist: return "playlist";
        case app::PaneKind::ButtonBox: return "buttons";
        case app::PaneKind::Database: return "database";
        case app::PaneKind::Production: return "production";
    }
    return "playlist";
}

// A load shows in two places: the deck's own `loading`, and a flag shared through the output set,
// read with acquire because it is an atomic another thread may set. With no output set, or no
// share in it, only the deck's own field counts. `deck` is not checked, so it must be a valid port
// index.
bool deck_loading(const AppState& state, size_t deck) {
    if (state.decks[deck].loading) return true;
    const engine::DeckShare* share = state.output_set ? state.output_set->deck_share.get() : nullptr;
    return share && share->loading[deck].load(std::memory_order_acquire);
}

// Folds only A to Z, whatever the locale: "Artist" equals "ARTIST", while bytes outside ASCII,
// such as UTF-8 letters, must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        char x = a[k], y = b[k];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The first text that applies wins: the deck's error, the cue's artist entry, the loading text,
// the sound's file name without its extension, and last an empty string. An error therefore hides
// the name of a sound that is still in the deck.
std::string port_title(const AppState& state, size_t p) {
    const engine::Deck& d = state.decks[p];
    if (d.error) return *d.error;
    if (d.cue) {
        for (const auto& e : d.cue->entries) {
            if (!ascii_iequal(e.key, "artist")) continue;
            if (!e.value.empty()) return e.value;
            // The first artist entry decides. If its value is empty the search ends here, later
            // artist entries are not tried, and the title comes from the steps below.
            break;
        }
    }
    // Only the deck's own field carries a text to show. When just the shared flag is set,
    // `d.loading` is empty and must not be dereferenced, so the title falls through to the sound's
    // name.
    if (deck_loading(state, p) && d.loading) return *d.loading;
    if (d.sound) {
        // A sound without a path is named by its `name`, cut the same way. Only the last extension
        // goes: "news.late.wav" becomes "news.late".
        if (!d.sound->path.empty()) return d.sound->path.stem().string();
        return std::filesystem::path(d.sound->name).stem().string();
    }
    return "";
}

// Writes one port's object. `in_sequence` is the port index that is next in sequence; an empty one
// equals no port, so then no port is queued. The control may be null, and playing and fading then
// count as false. Each flag is read once, so the status word and the booleans written below cannot
// contradict each other.
void write_port(JsonText& out, const AppState& state, size_t p, std::optional<size_t> in_sequence) {
    const engine::Deck& d = state.decks[p];
    const engine::PlayControl* c = d.control();
    const bool loading = deck_loading(state, p);
    const bool playing = c && c->playing.load(std::memory_order_acquire);
    const bool fading = c && c->fading.load(std::memory_order_acquire);

    std::string_view status;
    // Several of these can hold at once and the first one wins. A deck that is both fading and
    // playing says FADING, and the next port in sequence says LOADING until its load is done,
    // though `queued` is already true for it. An empty, idle deck keeps the empty status.
    if (d.ended) status = "ENDED";
    else if (loading) status = "LOADING";
    else if (d.error) status = "ERROR";
    else if (fading) status = "FADING";
    else if (playing) status = "ON AIR";
    else if (in_sequence == p) status = "NEXT";
    else if (d.sound) status = "READY";

    std::optional<size_t> seq_next;
    // The number sent counts ports from 1, while the indexes here count from 0. A port with a
    // `next` of its own or a non-empty list is followed by itself.
    if (state.ports.next[p] || !state.ports.lists[p].empty()) {
        seq_next = p + 1;
    } else {
        // Otherwise the other ports are tried in turn, starting after this one and wrapping round:
        // from index 2 of four that is 3, 0, 1. Starting `k` at 1 leaves the port itself out.
        for (size_t k = 1; k < engine::kPortCount; ++k) {
            const size_t q = (p + k) % engine::kPortCount;
            // A port still loading counts as able to follow, but an ended one does not, even
            // though its sound may still be there. If none fits, `seq_next` is sent as null.
            if (!state.decks[q].ended && (state.decks[q].sound || deck_loading(state, q))) {
                seq_next = q + 1;
                break;
            }
        }
    }

    // Without a sound the position and length are the whole number 0.
    std::optional<double> pos, dur, next;
    if (d.sound && c) {
        const uint32_t rate = d.sound->rate;
        pos = frames_to_seconds(c->position.load(std::memory_order_relaxed), rate);
        dur = frames_to_seconds(d.sound->frames, rate);
        const uint64_t segue = c->segue_frame.load(std::memory_order_relaxed);
        // kNone64 marks a missing segue. It has to be caught before the conversion, or it would go
        // out as an enormous number of seconds. A segue at frame 0 is a real one.
        if (segue != kNone64) next = frames_to_seconds(segue, rate);
    }
    const auto seconds_or_zero = [&](const std::optional<double>& v) {
        if (v) {
            out.number(*v);
        } else {
            out.unsigned_number(0);
        }
    };

    out.begin_object();
    out.key("dur");
    seconds_or_zero(dur);
    out.key("fading");
    out.boolean(fading);
    out.key("level");
    out.number(d.meter);
    out.key("list");
    out.begin_array();
    for (const auto& e : portlist::port_list_entries(state.ports, p)) out.string(e.title);
    out.end_array();
    out.key("loaded");
    // False while a load is under way, even if the deck still holds a sound; `pos` and `dur` then
    // still describe that sound.
    out.boolean(d.sound.has_value() && !loading);
    out.key("next");
    if (next) {
        out.number(*next);
    } else {
        out.null();
    }
    out.key("playing");
    out.boolean(playing);
    out.key("pos");
    seconds_or_zero(pos);
    out.key("queued");
    out.boolean(in_sequence == p);
    out.key("seq");
    out.boolean(state.port_seq_flags[p]);
    out.key("seq_next");
    if (seq_next) {
        out.unsigned_number(*seq_next);
    } else {
        out.null();
    }
    out.key("spent");
    out.boolean(d.ended);
    out.key("status");
    out.string(status);
    out.key("title");
    out.string(port_title(state, p));
    out.end_object();
}

// Writes null unless there is a deck that has both a sound and a control, so the fields below can
// use both without further checks.
void write_on_air(JsonText& out, const AppState& state, std::optional<size_t> deck) {
    const engine::Deck* d = deck ? &state.decks[*deck] : nullptr;
    const engine::PlayControl* c = d ? d->control() : nullptr;
    if (!d || !d->sound || !c) {
        out.null();
        return;
    }
    const uint32_t rate = d->sound->rate;
    const uint64_t segue = c->segue_frame.load(std::memory_order_relaxed);
    std::optional<double> intro;
    const auto& playlist = state.player.playlist;
    // `playlist_item` is an index into the open playlist, and operator[] does not check it, so one
    // past the end of the list must be caught here.
    if (d->playlist_item && playlist && *d->playlist_item < playlist->items.size()) {
        const auto& cue = playlist->items[*d->playlist_item].cue;
        if (cue && cue->intro) intro = cue->intro;
    }
    // The playlist item's intro takes precedence. The deck's own cue fills in when there is no
    // such item, when the item has no cue, or when its cue has no intro.
    if (!intro && d->cue && d->cue->intro) intro = d->cue->intro;
    out.begin_object();
    out.key("dur");
    out.number(frames_to_seconds(d->sound->frames, rate));
    out.key("intro");
    if (intro) {
        out.number(*intro);
    } else {
        out.null();
    }
    out.key("next");
    if (segue == kNone64) {
        out.null();
    } else {
        out.number(frames_to_seconds(segue, rate));
    }
    out.key("pos");
    out.number(frames_to_seconds(c->position.load(std::memory_order_relaxed), rate));
    out.end_object();
}

// These words cover the item's stored state only. "onair" is not among them: write_playlist sends
// it in place of this word for the row whose item is in the on-air deck.
std::string_view state_word(const playlist::ItemState& s) {
    using K = playlist::ItemState::Kind;
    switch (s.kind) {
        case K::Waiting: return "wait";
        case K::Loading: return "loading";
        case K::InPlayer: return "ready";
        case K::Played: return "played";
        case K::Skipped: return "skipped";
        case K::Failed: return "failed";
        case K::Note: return "note";
    }
    return "wait";
}

// Sends a window of at most kPlaylistWindow rows around the current item, or null with no playlist
// open. It first settles the window, then gathers start estimates for just those rows, then writes
// them.
void write_playlist(JsonText& out, const AppState& state, const player::PlayerContext& ctx,
                    std::optional<size_t> on_air_deck) {
    const auto& open = state.player.playlist;
    if (!open) {
        out.null();
        return;
    }
    const auto& items = open->items;
    std::optional<size_t> on_air_item;
    if (on_air_deck) on_air_item = state.decks[*on_air_deck].playlist_item;

    // The window follows the item on air, else the next item, else the top of the list.
    size_t current = 0;
    if (on_air_item) current = *on_air_item;
    else if (state.player.next_item) current = *state.player.next_item;
    // One row before the current one is kept in view: current item 7 gives a start of 6. Item 0
    // stays at 0 instead of wrapping below zero, and the cap at the list's size keeps the
    // subtraction on the next line from wrapping when the index lies past the end.
    const size_t start = std::min(current > 0 ? current - 1 : 0, items.size());
    const size_t count = std::min(kPlaylistWindow, items.size() - start);

    // The time comes from the state's own clock, not straight from the system's, and is cut to the
    // milliseconds the estimates are counted in.
    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::time_point(std::chrono::nanoseconds(state.unix_ns())));
    // Only the window's rows need a start: the chain is walked until each
    // has its first (soonest) estimate, or, in a list that does not loop,
    // until the chain has passed the window.
    std::vector<std::optional<player::WallTime>> estimates(count);
    size_t found = 0;
    player::for_each_start_estimate(ctx, now, [&](const player::StartEstimate& e) {
        if (e.item >= start && e.item < start + count) {
            // A looping list can reach the same row again. Only the first estimate is stored and
            // counted, so `found` equals `count` exactly when every row has one.
            auto& slot = estimates[e.item - start];
            if (!slot) {
                slot = e.at;
                ++found;
            }
        } else if (!open->looping && e.item >= start + count) {
            // A looping list must not stop here, since its chain may still come round to rows at
            // the top of the window.
            return false;
        }
        return found < count;
    });
    // In manual mode every row is sent with its stop flag set, whatever the item itself says.
    const bool manual = state.player.playout_mode == player::PlayoutMode::Manual;

    out.begin_object();
    out.key("count");
    // The length of the whole list, not the number of rows sent. Together with each row's `n`, its
    // index in the whole list, it tells where the window lies.
    out.unsigned_number(items.size());
    out.key("items");
    out.begin_array();
    for (size_t n = start; n < start + count; ++n) {
        const playlist::PlaylistItem& item = items[n];
        const bool on_air = on_air_item == n;
        const auto& estimate = estimates[n - start];
        std::optional<std::string> start_text;
        // A start that really happened goes before an estimate, and an estimate before the
        // scheduled text. A `played_start` on an item that is neither on air nor played is passed
        // over.
        if (item.played_start && (on_air || item.state.is(playlist::ItemState::Kind::Played))) {
            start_text = *item.played_start;
        } else if (estimate) {
            // Milliseconds to nanoseconds: 1500 becomes 1500000000. The widening to 64 bits comes
            // before the multiplication.
            const int64_t ns = int64_t(estimate->time_since_epoch().count()) * 1'000'000;
            start_text = timed::format_time_of_day(timed::local_moment_at(ns).second);
        } else if (item.sched) {
            start_text = *item.sched;
        }
        const auto [intro_text, duration_text] = player::playlist_item_text(item);
        const bool failed = item.state.is(playlist::ItemState::Kind::Failed);
        out.begin_object();
        out.key("dur");
        out.string(duration_text);
        out.key("error");
        if (failed) {
            out.string(item.state.error);
        } else {
            out.null();
        }
        out.key("fad");
        out.boolean(item.fad);
        out.key("int");
        out.string(intro_text);
        out.key("n");
        out.unsigned_number(n);
        out.key("next");
        // An item that is both on air and next is shown only as on air.
        out.boolean(state.player.next_item == n && !on_air);
        out.key("predicted");
        out.boolean(estimate.has_value());
        out.key("start");
        out.optional_string(start_text);
        out.key("state");
        out.string(on_air ? std::string_view("onair") : state_word(item.state));
        out.key("stop");
        // The row on air has not stopped yet, so a stop time it may hold is left out.
        out.optional_string(on_air ? std::nullopt : item.played_stop);
        out.key("stop_flag");
        out.boolean(item.stop || manual);
        out.key("title");
        out.string(item.title);
        out.end_object();
    }
    out.end_array();
    out.key("name");
    out.string(open->name);
    out.end_object();
}

// The info panel's texts, as the panel itself shows them.
void write_info(JsonText& out, const AppState& state, double level) {
    const control::InfoTexts t = control::build_info_texts(state);
    out.begin_object();
    out.key("alert");
    out.boolean(t.alert);
    out.key("clock");
    out.string(t.clock);
    out.key("clock_label");
    out.string(t.clock_label);
    out.key("clock_red");
    out.boolean(t.clock_red);
    out.key("end_time");
    out.string(t.end_time);
    out.key("in_intro");
    out.boolean(t.in_intro);
    out.key("level");
    out.number(level);
    out.key("line1");
    out.string(t.line1);
    out.key("line2");
    out.string(t.line2);
    out.key("third");
    out.string(t.third);
    out.key("third_label");
    out.string(t.third_label);
    out.key("title");
    // Only the first title is sent. The check is needed because front() on an empty container is
    // undefined.
    if (t.title.empty()) {
        out.null();
    } else {
        out.string(t.title.front());
    }
    out.key("total");
    out.string(t.total);
    out.key("up");
    out.string(t.up);
    out.end_object();
}

// Six lower-case hex digits after a '#': r 255, g 128, b 0 give "#ff8000". Each component must lie
// within 0 to 255, or its high digit would index past the table.
void write_colour(JsonText& out, const buttonbox::Rgba& c) {
    constexpr char kDigits[] = "0123456789abcdef";
    const char text[7] = {'#', kDigits[c.r >> 4], kDigits[c.r & 15], kDigits[c.g >> 4], kDigits[c.g & 15],
                          kDigits[c.b >> 4], kDigits[c.b & 15]};
    // The array has no terminating zero, so the length must be passed along; sizeof gives exactly
    // the seven characters.
    out.string(std::string_view(text, sizeof text));
}

std::string_view cell_kind_word(control::BoxCellKind k) {
    using K = control::BoxCellKind;
    switch (k) {
        case K::Empty: return "empty";
        case K::Audio: return "audio";
        case K::Box: return "box";
        case K::Folder: return "folder";
        case K::Up: return "up";
        case K::Prev: return "prev";
        case K::Next: return "next";
    }
    return "empty";
}

std::string_view shade_word(buttonbox::Shade s) {
    switch (s) {
        case buttonbox::Shade::Solid: return "solid";
        case buttonbox::Shade::LeftRight: return "lr";
        case buttonbox::Shade::TopBottom: return "tb";
    }
    return "tb";
}

// Only an audio cell can be playing, fading, loading or selected; other kinds send false for these
// and null for `left` and `frac`. An audio cell finds its deck by path, and with no deck for it
// just `selected` can be true.
void write_cell(JsonText& out, const AppState& state, const control::BoxCell& cell) {
    bool playing = false, fading = false, loading = false, selected = false;
    std::optional<double> left, frac;
    if (cell.kind == control::BoxCellKind::Audio) {
        if (const auto d = control::box_deck_for_path(state, cell.path)) {
            const engine::Deck& deck = state.decks[*d];
            if (const engine::PlayControl* c = deck.sound ? deck.control() : nullptr) {
                playing = c->playing.load(std::memory_order_acquire);
                fading = c->fading.load(std::memory_order_acquire);
                // Time left and the part played exist only while the deck plays. With 441000
                // frames at 44100 and the position at 110250, `left` is 7.5 and `frac` 0.25.
                if (playing) {
                    const double rate = deck.sound->rate;
                    const uint64_t frames = deck.sound->frames;
                    const uint64_t at = c->position.load(std::memory_order_relaxed);
                    // A position at or past the end leaves nothing, never a
                    // count that wrapped round.
                    left = double(frames > at ? frames - at : 0) / rate;
                    // The floor of 0.001 seconds keeps a sound of no length from dividing by zero.
                    frac = (double(at) / rate) / std::max(double(frames) / rate, 0.001);
                }
            } else {
                // A deck is assigned to this path but has no sound or no control yet, which the
                // page sees as loading.
                loading = true;
            }
        }
        selected = state.selection && paths::same_path(cell.path, state.selection->path);
    }
    const auto number_or_null = [&](const std::optional<double>& v) {
        if (v) {
            out.number(*v);
        } else {
            out.null();
        }
    };
    out.begin_object();
    out.key("c1");
    write_colour(out, cell.look.colour1);
    out.key("c2");
    write_colour(out, cell.look.colour2);
    out.key("caption");
    out.string(cell.caption);
    out.key("fading");
    out.boolean(fading);
    out.key("frac");
    number_or_null(frac);
    out.key("instant");
    out.boolean(cell.instant);
    out.key("kind");
    out.string(cell_kind_word(cell.kind));
    out.key("left");
    number_or_null(left);
    out.key("loading");
    out.boolean(loading);
    out.key("playing");
    out.boolean(playing);
    out.key("selected");
    out.boolean(selected);
    out.key("shade");
    out.string(shade_word(cell.look.shade));
    out.key("text");
    write_colour(out, cell.look.text_colour);
    out.end_object();
}

// The Button Box page on show.
void write_box(JsonText& out, const AppState& state) {
    out.begin_object();
    out.key("cells");
    out.begin_array();
    for (const control::BoxCell& cell : control::box_page_cells(state)) write_cell(out, state, cell);
    out.end_array();
    out.key("selected");
    // Taken from the selection itself, not from the cells, so the title is sent even when the
    // selected entry is not on the page shown.
    if (state.selection) {
        out.string(state.selection->title);
    } else {
        out.null();
    }
    out.key("status");
    if (state.box_notice.empty()) {
        out.null();
    } else {
        out.string(state.box_notice);
    }
    out.key("trail");
    out.string(control::box_trail(state, true));
    out.end_object();
}

// Starts from 0, so the result is never negative and is 0 when no deck has a usable meter. Meters
// of 0.2, not-a-number and 0.7 give 0.7.
double highest_level(const AppState& state) {
    double level = 0.0;
    for (const auto& d : state.decks)
        if (!std::isnan(d.meter)) level = std::max(level, double(d.meter));
    return level;
}

}  // namespace

// Builds the whole snapshot in one pass. It takes no lock, and apart from the decks' atomics it
// reads plain fields, so nothing else may change `state` while it runs.
std::string remote_state_text(const AppState& state) {
    // The context type holds mutable references for the operations that
    // change decks; everything called with it here only reads.
    auto& writable = const_cast<AppState&>(state);
    const player::PlayerContext ctx = app::player_context(writable);
    // Found once and handed to both the on-air object and the playlist, so the two always speak of
    // the same deck.
    const std::optional<size_t> on_air_deck = player::on_air_playlist_deck(ctx);

    // Keys in sorted order, at every level.
    JsonText out(kUsualSnapshotBytes);
    out.begin_object();
    out.key("box");
    write_box(out, state);
    out.key("build");
    out.string(kBuildStamp);
    out.key("info");
    write_info(out, state, highest_level(state));
    out.key("mode");
    out.string(player::mode_label(state.player.playout_mode));
    out.key("monitor");
    out.boolean(state.settings.remote_monitor_only);
    out.key("on_air");
    write_on_air(out, state, on_air_deck);
    out.key("panes");
    out.begin_object();
    out.key("left");
    out.string(pane_word(state.left_pane));
    out.key("right");
    out.string(pane_word(state.right_pane));
    out.end_object();
    out.key("playlist");
    write_playlist(out, state, ctx, on_air_deck);
    out.key("ports");
    out.begin_array();
    // Worked out once before the loop, so at most one port is marked as queued.
    const std::optional<size_t> in_sequence = player::next_port_in_sequence(ctx);
    for (size_t p = 0; p < engine::kPortCount; ++p) write_port(out, state, p, in_sequence);
    out.end_array();
    out.key("t");
    out.string("state");
    out.end_object();
    return out.take();
}

// Parses the very text that remote_state_text writes, so the two forms cannot drift apart. It
// costs a second pass over the snapshot, and parse throws if the text is not valid JSON.
nlohmann::json build_remote_state(const AppState& state) { return nlohmann::json::parse(remote_state_text(state)); }

}  // namespace vyr::remote
