// The playlist player: see playlist_player.h.
//
//   helpers .................. deck terms, item states, outputs of faders
//   deck rules ............... on air, port sequence, Play
//   items .................... done marks, free deck, faders, loading, start
//   installing ............... set_playlist and the time-of-day variant
//   chaining ................. the on-air deck's segue link
//   texts .................... playlist_item_text
#include "player/playlist_player.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <fmt/format.h>

#include "paths/path_mapping.h"
#include "player/play_order.h"
#include "player/playlist_scan.h"
#include "schedule/keys.h"
#include "timed/timed_event.h"

namespace vyr::player {

using engine::kFirstPlaylistDeck;
using engine::kPlaylistDeckCount;
using playlist::ItemState;
using Kind = playlist::ItemState::Kind;

namespace {

constexpr size_t kLastPlaylistDeck = kFirstPlaylistDeck + kPlaylistDeckCount - 1;

bool loaded(const engine::Deck& d) { return d.sound.has_value(); }
bool loading(const engine::Deck& d) { return d.loading.has_value(); }
bool plays(const engine::Deck& d) { return d.playing(); }
bool fading(const engine::Deck& d) {
    return d.control() && d.control()->fading.load(std::memory_order_acquire);
}

bool in_progress(const ItemState& s) {
    return s.is(Kind::Waiting) || s.is(Kind::Loading) || s.is(Kind::InPlayer);
}

size_t item_count(const PlayerContext& ctx) {
    return ctx.player.playlist ? ctx.player.playlist->items.size() : 0;
}

// Returns a reference, so the fallback for a settings list that is too short has to be a static
// string that outlives the call.
const std::string& output_setting(const schedule::Settings& s, schedule::OutputKey key) {
    static const std::string empty;
    const size_t i = schedule::index_of(key);
    return i < s.outputs.size() ? s.outputs[i] : empty;
}

}  // namespace

std::string_view mode_label(PlayoutMode mode) {
    switch (mode) {
        case PlayoutMode::Auto: return "Auto";
        case PlayoutMode::LiveAssist: return "Live Assist";
        case PlayoutMode::Manual: return "Manual";
    }
    return "Live Assist";
}

portlist::PortContext PlayerContext::port_context() const {
    return portlist::PortContext{decks, loads, outputs, ports, paths_text,
                                 settings.skip_lead_in, box_notice, port_seq_flags};
}

// Played and Skipped rows count as playable here; `in_progress` is the narrower test that leaves
// them out.
bool is_playable(const ItemState& state) { return !state.is(Kind::Failed) && !state.is(Kind::Note); }

// --- deck rules -------------------------------------------------------------------

std::optional<size_t> on_air_playlist_deck(const PlayerContext& ctx) {
    // The first pass takes the deck started last among those that play without fading. With decks
    // started at 100 and 90, the one at 100 is on air whichever comes first in deck order.
    std::optional<size_t> best;
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d) {
        const engine::Deck& deck = ctx.decks[d];
        if (!loaded(deck) || !plays(deck) || fading(deck)) continue;
        if (!best) {
            best = d;
            continue;
        }
        const auto& a = ctx.decks[*best].started_at;
        const auto& b = deck.started_at;
        // A later deck wins ties and unknown times; a time beats no time.
        if (!a || (b && *b >= *a)) best = d;
    }
    if (best) return best;
    // Reached when each playing deck is fading out: the lowest one still counts as on air, so
    // callers do not see silence while a tail can be heard.
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d)
        if (loaded(ctx.decks[d]) && plays(ctx.decks[d])) return d;
    return std::nullopt;
}

std::optional<size_t> next_port_in_sequence(const PlayerContext& ctx) {
    // The lowest-numbered port that plays, is not fading and has not passed its segue frame leads
    // the sequence. Only that port is considered: if its sequence flag is off, the search does not
    // move on to another playing port.
    std::optional<size_t> first;
    for (size_t p = 0; p < engine::kPortCount; ++p) {
        const engine::Deck& d = ctx.decks[p];
        if (loaded(d) && plays(d) && !fading(d) && !d.control()->segue_passed.load(std::memory_order_acquire)) {
            first = p;
            break;
        }
    }
    if (!first || !ctx.port_seq_flags[*first]) return std::nullopt;
    const size_t p = *first;
    // A port with its own next sound or a list of its own carries on with that, so the
    // neighbouring port must not be started as well.
    if (ctx.ports.next[p] || !ctx.ports.lists[p].empty()) return std::nullopt;
    return port_after_in_sequence(ctx.decks, p, {});
}

std::optional<size_t> port_after_in_sequence(const engine::Decks& decks, size_t p,
                                             const std::array<bool, engine::kPortCount>& passed_over) {
    if (p >= engine::kPortCount) return std::nullopt;
    // Tries the other ports once each, wrapping past the last one to port 0, and never comes back
    // to p itself. Empty, ended and passed-over ports are stepped over; the first port that holds
    // or is loading a sound settles the answer.
    for (size_t k = 1; k < engine::kPortCount; ++k) {
        const size_t q = (p + k) % engine::kPortCount;
        const engine::Deck& d = decks[q];
        if (d.ended || passed_over[q]) continue;
        // A port with its own sound on air is not started again: its
        // prepared next sound would sound over it.
        if (loaded(d)) return plays(d) ? std::nullopt : std::optional<size_t>(q);
        // A port still loading is returned like a loaded one, so the caller has to cope with a
        // sound that is not ready yet.
        if (loading(d)) return q;
    }
    return std::nullopt;
}

namespace {

void start_loaded_deck(PlayerContext& ctx, size_t deck) {
    engine::PlayControl* c = ctx.decks[deck].control();
    if (c) c->request_start(ctx.settings.skip_lead_in, ctx.now_ns);
}

}  // namespace

PlayOutcome press_deck_play(PlayerContext& ctx, size_t deck) {
    if (!engine::valid_deck(deck)) return PlayOutcome::Ignored;
    engine::Deck& d = ctx.decks[deck];
    engine::PlayControl* c = d.control();
    // A deck without a sound has no control, and an ended one is not started again from here; both
    // leave the press without effect.
    if (!c || d.ended) return PlayOutcome::Ignored;
    if (c->playing.load(std::memory_order_acquire)) {
        // A press during a fade cuts the sound off at once, whatever `when_playing` says. This
        // test has to come before the setting, or a second press would only ask for another fade.
        if (c->fading.load(std::memory_order_acquire)) {
            c->request_stop();
            return PlayOutcome::StopRequested;
        }
        if (ctx.settings.when_playing == "stop") {
            c->request_stop();
            return PlayOutcome::StopRequested;
        }
        // Fading is the default: any text other than "stop" and "restart" ends up here. With
        // "restart" the code falls through to the same start request that a silent deck gets.
        if (ctx.settings.when_playing != "restart") {
            c->request_fade(ctx.settings.fade_ms);
            return PlayOutcome::FadeRequested;
        }
    }
    start_loaded_deck(ctx, deck);
    return PlayOutcome::Started;
}

// --- items ----------------------------------------------------------------------------

std::optional<size_t> playlist_deck_of_item(const PlayerContext& ctx, size_t item) {
    // In a looping playlist a row can sound on one deck while its next turn is prepared on
    // another. Sounding decks are passed over so that the prepared one is found, not the turn that
    // is ending.
    const bool looping = ctx.player.playlist && ctx.player.playlist->looping;
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d) {
        const engine::Deck& deck = ctx.decks[d];
        if (looping && deck_sounds(deck)) continue;
        if (deck.playlist_item == item && (loaded(deck) || loading(deck))) return d;
    }
    return std::nullopt;
}

bool set_item_done(PlayerContext& ctx, size_t row, bool done) {
    if (!ctx.player.playlist || row >= item_count(ctx)) return false;
    // A row that is playing can't be marked either way. The check runs before anything is changed,
    // so a refused call leaves the deck and the state as they were.
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d) {
        const engine::Deck& deck = ctx.decks[d];
        if (deck.playlist_item == row && loaded(deck) && plays(deck)) return false;
    }
    playlist::PlaylistItem& item = ctx.player.playlist->items[row];
    if (!is_playable(item.state)) return false;
    const bool finished = item.state.is(Kind::Played) || item.state.is(Kind::Skipped);
    if (done) {
        if (finished) return false;
        // A deck that has the row loaded or loading is emptied first; otherwise it would stay
        // occupied by a row that is marked as done.
        if (auto d = playlist_deck_of_item(ctx, row)) engine::reset_deck(ctx.decks, ctx.share(), *d);
        item.state = ItemState::played();
        return true;
    }
    if (!finished) return false;
    item.state = ItemState::waiting();
    return true;
}

void toggle_item_done(PlayerContext& ctx, size_t row) {
    if (!ctx.player.playlist || row >= item_count(ctx)) return;
    const auto& items = ctx.player.playlist->items;
    if (items[row].state.is(Kind::Played) || items[row].state.is(Kind::Skipped)) {
        set_item_done(ctx, row, false);
        return;
    }
    // The next item moves on only when it was the very row just marked. The row is already Played
    // by then, so the search for its follower sees the new state.
    if (!set_item_done(ctx, row, true) || ctx.player.next_item != row) return;
    ctx.player.next_item = following_item(ctx, row);
}

std::optional<size_t> following_item(const PlayerContext& ctx, size_t row) {
    if (!ctx.player.playlist) return std::nullopt;
    // Only the sounding rows are passed; `finished` and `to_play_end` keep their defaults, because
    // a single step from the present goes by the states the items have now.
    return row_after(*ctx.player.playlist, row, Lap{.sounding = sounding_rows(ctx.decks)});
}

std::optional<size_t> free_playlist_deck(const PlayerContext& ctx, const std::vector<size_t>& keep) {
    // Empty decks are preferred. Only when there is none is a silent deck given up, and then only
    // if its item is not in `keep`. A playing deck is never handed out, so the result can be none.
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d)
        if (!loaded(ctx.decks[d]) && !loading(ctx.decks[d])) return d;
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d) {
        const engine::Deck& deck = ctx.decks[d];
        if (plays(deck)) continue;
        if (!deck.playlist_item || std::find(keep.begin(), keep.end(), *deck.playlist_item) == keep.end())
            return d;
    }
    return std::nullopt;
}

std::vector<std::optional<uint8_t>> fader_assignments(const PlayerContext& ctx) {
    return fader_assignments(ctx, 0, item_count(ctx));
}

std::vector<std::optional<uint8_t>> fader_assignments(const PlayerContext& ctx, size_t first, size_t end) {
    // The result covers rows first to end - 1 only, so entry 0 belongs to row `first`. Rows that
    // can't play get no fader unless both faders share one output, where they are left empty too.
    std::vector<std::optional<uint8_t>> out;
    if (!ctx.player.playlist) return out;
    const auto& items = ctx.player.playlist->items;
    end = std::min(end, items.size());
    if (first >= end) return out;
    const auto& a = output_setting(ctx.settings, schedule::OutputKey::PlA);
    const auto& b = output_setting(ctx.settings, schedule::OutputKey::PlB);
    out.resize(end - first);
    // With both faders on the same output there is nothing to alternate, so every playable row
    // gets fader 0.
    if (a == b) {
        for (size_t i = first; i < end; ++i)
            if (is_playable(items[i].state)) out[i - first] = 0;
        return out;
    }
    // Rows the walk below does not reach, such as those already played, show the fader stored in
    // the item.
    for (size_t i = first; i < end; ++i)
        if (is_playable(items[i].state)) out[i - first] = items[i].fader;

    size_t from = 0;
    uint8_t current = 0;
    std::optional<size_t> on_item;
    if (auto d = on_air_playlist_deck(ctx)) on_item = ctx.decks[*d].playlist_item;
    if (on_item && *on_item < items.size()) {
        from = *on_item + 1;
        // The row after the on-air item takes the opposite fader. With row 4 on air on fader 1 and
        // rows 5, 6 and 7 waiting, these get 0, 1, 0. An on-air item without a stored fader is
        // treated as if it were on fader 0.
        current = items[*on_item].fader ? uint8_t(1 - *items[*on_item].fader) : 1;
    } else if (ctx.player.next_item && *ctx.player.next_item < items.size()) {
        from = *ctx.player.next_item;
        current = 0;
        // With no usable on-air item, alternation continues from the nearest playable row above
        // the next item that has a fader; without one it starts at fader 0.
        for (size_t i = from; i-- > 0;)
            if (items[i].fader && is_playable(items[i].state)) {
                current = uint8_t(1 - *items[i].fader);
                break;
            }
    } else {
        return out;
    }
    // The walk begins at `from` even when the window starts later, because each row's fader
    // depends on the rows before it. Only the rows inside the window are written.
    for (size_t i = from; i < end; ++i) {
        const ItemState& s = items[i].state;
        // Played, skipped and unplayable rows do not flip the fader, so the rows that will follow
        // each other on air still alternate across them.
        if (!in_progress(s)) continue;
        // A row already on a deck is routed, so it keeps its fader and the alternation continues
        // from there. If it sits on 0 where 1 was due, the next row gets 1.
        if ((s.is(Kind::Loading) || s.is(Kind::InPlayer)) && items[i].fader) current = *items[i].fader;
        if (i >= first) out[i - first] = current;
        current = uint8_t(1 - current);
    }
    return out;
}

namespace {

// Routes a playlist deck to the output of fader 0 / 1.
void route_to_fader(PlayerContext& ctx, size_t deck, uint8_t fader) {
    if (!ctx.outputs) return;
    const auto key = fader == 0 ? schedule::OutputKey::PlA : schedule::OutputKey::PlB;
    size_t out = ctx.outputs->output_named(output_setting(ctx.settings, key));
    // The deck is never given an index past the end of a shorter output list; an index beyond it
    // becomes the last output.
    if (!ctx.outputs->outputs.empty()) out = std::min(out, ctx.outputs->outputs.size() - 1);
    ctx.outputs->set_deck_output(deck, out);
}

// A deck about to take another item gives its old one back to Waiting.
void release_deck_item(PlayerContext& ctx, size_t deck) {
    if (!ctx.player.playlist || !engine::valid_deck(deck)) return;
    const auto j = ctx.decks[deck].playlist_item;
    auto& items = ctx.player.playlist->items;
    // Only Loading and InPlayer go back to Waiting. A row already marked Played or Skipped keeps
    // its mark when its deck is reused.
    if (j && *j < items.size() && (items[*j].state.is(Kind::Loading) || items[*j].state.is(Kind::InPlayer)))
        items[*j].state = ItemState::waiting();
}

}  // namespace

void load_item_into_fader_deck(PlayerContext& ctx, size_t deck, size_t item) {
    if (!engine::is_playlist_deck(deck)) return;
    // Released before the faders are worked out, so that the old item counts as Waiting and its
    // stored fader no longer steers the alternation.
    release_deck_item(ctx, deck);
    if (!ctx.player.playlist || item >= item_count(ctx)) return;
    // The window of one row can't be empty, since `item` was checked against the item count above;
    // that makes `front()` valid. A row that can't play has no assignment and uses fader 0.
    const uint8_t fader = fader_assignments(ctx, item, item + 1).front().value_or(0);
    auto& it = ctx.player.playlist->items[item];
    const std::string path = paths::map_path(ctx.paths_text, it.path);
    route_to_fader(ctx, deck, fader);
    it.state = ItemState::loading(deck);
    // Stored with the item so that later calls of `fader_assignments` keep this row's fader and
    // continue from it.
    it.fader = fader;
    engine::load_deck(ctx.loads, ctx.decks, ctx.share(), deck, path, item);
}

void load_item_into_deck(PlayerContext& ctx, size_t deck, size_t item) {
    if (!ctx.player.playlist || item >= item_count(ctx) || !engine::valid_deck(deck)) return;
    auto& it = ctx.player.playlist->items[item];
    // Uses the fader already stored in the item instead of working out a new one, and leaves the
    // state of the deck's previous item alone, unlike `load_item_into_fader_deck`.
    route_to_fader(ctx, deck, it.fader.value_or(0));
    it.state = ItemState::loading(deck);
    engine::load_deck(ctx.loads, ctx.decks, ctx.share(), deck, paths::map_path(ctx.paths_text, it.path), item);
}

bool start_playlist_at(PlayerContext& ctx, size_t row) {
    if (!ctx.player.playlist) return false;
    const auto& items = ctx.player.playlist->items;
    std::optional<size_t> found;
    // Starts at the first row from `row` on that can play, Played and Skipped rows included.
    // Failed rows and notes are passed over, and there is no wrap to the top even when the
    // playlist loops.
    for (size_t i = row; i < items.size(); ++i)
        if (is_playable(items[i].state)) {
            found = i;
            break;
        }
    if (!found) return false;
    const size_t i = *found;
    bool any_playing = false;
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d) {
        const engine::Deck& deck = ctx.decks[d];
        if (!loaded(deck) || !plays(deck)) continue;
        // The row is already sounding: nothing has been changed yet, so the player's next item and
        // timed start stay as they were.
        if (deck.playlist_item == i) return false;
        any_playing = true;
    }
    // Set before a deck is chosen, so the row stays the next item even when no deck is free and
    // the call returns false. Any waiting timed start is dropped, since this start replaces it.
    ctx.player.next_item = i;
    ctx.player.timed_start = {};
    ctx.player.fade_others_on_start = any_playing;
    // A deck that already holds the row is used as it is: a loaded one starts at once, a loading
    // one is flagged to start when its sound arrives.
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d) {
        const engine::Deck& deck = ctx.decks[d];
        if (deck.playlist_item != i) continue;
        if (loaded(deck)) {
            start_loaded_deck(ctx, d);
            return true;
        }
        if (loading(deck)) {
            if (!ctx.share()) return false;
            ctx.share()->start_when_loaded[d].store(true, std::memory_order_release);
            return true;
        }
    }
    const auto d = free_playlist_deck(ctx, {i});
    if (!d) return false;
    // No deck held the row, so it is loaded now. True then means that the start is arranged, not
    // that the sound can already be heard.
    load_item_into_fader_deck(ctx, *d, i);
    if (!ctx.share()) return false;
    ctx.share()->start_when_loaded[*d].store(true, std::memory_order_release);
    return true;
}

// --- installing ---------------------------------------------------------------------------

void set_playlist(PlayerContext& ctx, playlist::Playlist pl, bool keep_on_air) {
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d) {
        engine::Deck& deck = ctx.decks[d];
        if (keep_on_air && loaded(deck) && plays(deck)) {
            // With `keep_on_air` a playing deck keeps its link only if it is row 0, which then
            // means row 0 of the new playlist. Any other row number came from the old playlist and
            // would point at an unrelated item.
            if (deck.playlist_item != size_t{0}) deck.playlist_item.reset();
        } else {
            engine::reset_deck(ctx.decks, ctx.share(), d);
        }
    }
    PlayerState& st = ctx.player;
    st.timed_start = {};
    st.fade_others_on_start = false;
    const size_t n = pl.items.size();
    st.scan_index_map.assign(n, std::nullopt);
    // Each row starts out mapped to itself, so scan positions and rows agree right after the
    // install.
    for (size_t i = 0; i < n; ++i) st.scan_index_map[i] = i;
    st.detail_entry.reset();
    st.playlist_error.reset();
    ++st.playlist_generation;
    st.next_item.reset();
    // A start row past the end is clamped to n, which leaves no next item. Rows above the start
    // row are not considered.
    for (size_t i = std::min<uint64_t>(pl.next, n); i < n; ++i)
        if (is_playable(pl.items[i].state)) {
            st.next_item = i;
            break;
        }
    // Items from the start row on are scanned first: they play first. The
    // workers map the paths; a long playlist's install copies each path once.
    if (ctx.scanner) {
        ScanList list;
        list.jobs.reserve(n);
        list.mappings = paths::path_mappings(ctx.paths_text);
        const size_t s = std::min<uint64_t>(pl.next, n);
        auto add = [&](size_t i) {
            const auto& it = std::as_const(pl.items)[i];
            // Rows already in a player and notes get no scan job. Each job carries its row number,
            // as the list order differs from the playlist's.
            if (it.state.is(Kind::InPlayer) || it.state.is(Kind::Note)) return;
            list.jobs.push_back({i, it.path});
        };
        // With 5 rows and a start row of 3, the jobs are queued as 3, 4, 0, 1, 2.
        for (size_t i = s; i < n; ++i) add(i);
        for (size_t i = 0; i < s; ++i) add(i);
        ctx.scanner->start(st.playlist_generation, std::move(list));
    }
    // Moved in only now, because the steps above still read `pl`. The callback comes last so that
    // it finds the new playlist and the player state in place.
    st.playlist = std::move(pl);
    if (ctx.playlist_installed) ctx.playlist_installed();
}

std::optional<uint32_t> parse_time_of_day(std::string_view t) {
    // The timed events' reader: the same times must count in a playlist as
    // in the events, one-digit hours ("7:05:00") included.
    return timed::parse_time_of_day(t);
}

void set_playlist_from_current_time(PlayerContext& ctx, playlist::Playlist pl, double now_s) {
    if (!ctx.settings.time_start || pl.items.empty()) return set_playlist(ctx, std::move(pl), false);
    struct Entry {
        size_t row;
        uint32_t at;
    };
    std::vector<Entry> timed;
    for (size_t i = 0; i < pl.items.size(); ++i) {
        const auto& it = pl.items[i];
        // Only waiting rows with a readable time take part; a row whose time can't be parsed is
        // treated as having none.
        if (!it.state.is(Kind::Waiting) || !it.sched) continue;
        if (auto t = parse_time_of_day(*it.sched)) timed.push_back({i, *t});
    }
    if (timed.empty()) return set_playlist(ctx, std::move(pl), false);
    auto skip_before = [&](size_t row) {
        // Waiting rows above the start become Skipped, so the playlist does not count them as
        // still to play. Setting `pl.next` makes `set_playlist` scan from the start row first.
        for (size_t i = 0; i < row; ++i)
            if (pl.items[i].state.is(Kind::Waiting)) pl.items[i].state = ItemState::skipped();
        pl.next = row;
    };
    // Brings the clock into one day, the range the entries are compared in: 90000 s becomes 3600
    // s, and a negative time becomes 0.
    const double now = std::fmod(std::max(now_s, 0.0), 86400.0);
    if (now < timed.front().at) {
        const Entry e = timed.front();
        skip_before(e.row);
        set_playlist(ctx, std::move(pl), false);
        // Both fields are set after `set_playlist`, which clears the timed start and picks the
        // next item itself; set earlier, they would be lost.
        ctx.player.next_item = e.row;
        ctx.player.timed_start = {TimedStart::Kind::At, e.at};
        return;
    }
    // Takes the last entry in row order whose time has come. With 08:00, 09:00 and 10:00 at 09:30,
    // k is 1 and the 09:00 row starts now. Entry 0 is a valid default, since its time is not later
    // than `now` here.
    size_t k = 0;
    for (size_t j = 0; j < timed.size(); ++j)
        if (timed[j].at <= now) k = j;
    const Entry e = timed[k];
    const bool last = k + 1 == timed.size();
    // Ten minutes after the last entry, modulo a day as the times are.
    const double late = std::fmod(now - e.at + 86400.0, 86400.0);
    // An entry with another one after it starts however late it is. The last entry has a limit:
    // due at 36000 s, it still starts at 36500 s (500 late) but not at 36700 s (700 late).
    if (!last || late <= 600.0) {
        skip_before(e.row);
        set_playlist(ctx, std::move(pl), false);
        ctx.player.next_item = e.row;
        ctx.player.timed_start = {TimedStart::Kind::Now, 0};
        return;
    }
    set_playlist(ctx, std::move(pl), false);
    // Written after the install. No rows are skipped and no timed start is set in this case, so
    // the playlist is ready from its own start row.
    ctx.player.daily_status = "All of this playlist's times have passed: press Start to play it anyway";
}

// --- chaining -----------------------------------------------------------------------------

namespace {

// The deck automatic playout starts when the deck `from` passes its segue
// frame, `next` being the item that follows `from`'s item: the rules of
// chain_target, with `from` in place of the on-air deck.
std::optional<size_t> chain_from(const PlayerContext& ctx, size_t from, std::optional<size_t> next) {
    if (!ctx.player.playlist || !next) return std::nullopt;
    const auto& items = ctx.player.playlist->items;
    const auto o = ctx.decks[from].playlist_item;
    const size_t n = *next;
    // A sound on air that plays no item of this playlist (kept from the
    // previous one) is not part of the sequence. A looping playlist of one
    // row follows its row with itself, on another deck.
    if (!o || *o >= items.size() || n >= items.size()) return std::nullopt;
    if (*o == n && !ctx.player.playlist->looping) return std::nullopt;
    if (ctx.player.playout_mode == PlayoutMode::Manual) return std::nullopt;
    // The stop mark that counts is the one on the item being left, not on the item to come, and it
    // holds the chain only in Live Assist.
    if (ctx.player.playout_mode == PlayoutMode::LiveAssist && items[*o].stop) return std::nullopt;
    // A Played item counts: a looping playlist comes round to it again.
    if (items[n].fad || !is_playable(items[n].state)) return std::nullopt;
    const bool looping = ctx.player.playlist->looping;
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d) {
        // `from` is excluded because a loop of one row needs a second deck for its next turn. In a
        // looping playlist, a sounding deck that holds the row is on an earlier turn and is no
        // target.
        if (d == from || (looping && deck_sounds(ctx.decks[d]))) continue;
        if (ctx.decks[d].playlist_item == n && (loaded(ctx.decks[d]) || loading(ctx.decks[d]))) return d;
    }
    return std::nullopt;
}

}  // namespace

std::optional<size_t> chain_target(const PlayerContext& ctx) {
    if (!ctx.player.playlist || !ctx.player.next_item) return std::nullopt;
    const auto on = on_air_playlist_deck(ctx);
    if (!on) return std::nullopt;
    return chain_from(ctx, *on, ctx.player.next_item);
}

std::optional<StandbyLink> standby_link(const PlayerContext& ctx) {
    if (!ctx.player.playlist || !ctx.player.next_item) return std::nullopt;
    // Looks one step past the on-air deck. With row 4 on air, row 5 next on deck B and row 6 on
    // deck C, the link is from B to C, so B can hand over as soon as it plays.
    const auto from = playlist_deck_of_item(ctx, *ctx.player.next_item);
    if (!from) return std::nullopt;
    const auto after = following_item(ctx, *ctx.player.next_item);
    if (!after) return std::nullopt;
    const auto to = chain_from(ctx, *from, after);
    if (!to) return std::nullopt;
    return StandbyLink{*from, *to, *after};
}

void update_playlist_link(PlayerContext& ctx) {
    engine::DeckShare* share = ctx.share();
    if (!share) return;
    std::array<uint64_t, kPlaylistDeckCount> links;
    // Starts with no link for each deck. Since the loop at the end writes all of them, a link that
    // no longer holds is cleared on the next call.
    links.fill(engine::kNoDeck);
    // The deck of the next item is linked ahead of its start: a sound that
    // passes its segue frame (or plays whole) before the frame loop has
    // seen it start still hands over, however late that frame comes.
    if (const auto standby = standby_link(ctx)) links[standby->from - kFirstPlaylistDeck] = standby->to;
    // Written after the standby link, so the on-air deck's target wins if both concern the same
    // deck.
    if (const auto on = on_air_playlist_deck(ctx))
        if (const auto target = chain_target(ctx)) links[*on - kFirstPlaylistDeck] = *target;
    for (size_t d = kFirstPlaylistDeck; d <= kLastPlaylistDeck; ++d)
        share->set_next_deck(d, links[d - kFirstPlaylistDeck]);
}

// --- texts ----------------------------------------------------------------------------------

std::pair<std::string, std::string> playlist_item_text(const playlist::PlaylistItem& item) {
    // Opening text, intro time and ending text are joined without separators, each only if
    // present. An intro of 75.9 s is cut to whole seconds and shown as "1:15".
    std::string intro;
    if (item.cue) {
        if (item.cue->opening) intro += *item.cue->opening;
        if (item.cue->intro) {
            // Negative and non-finite values become 0, because converting them to an unsigned
            // integer would be undefined.
            const double v = std::isfinite(*item.cue->intro) ? std::max(0.0, *item.cue->intro) : 0.0;
            const uint64_t s = uint64_t(v);
            intro += fmt::format("{}:{:02}", s / 60, s % 60);
        }
        if (item.cue->ending) intro += *item.cue->ending;
    }
    // Counts from the start of the sound to the Auto Out Point, without subtracting the Auto Start
    // Point as `item_length_seconds` does. The shown length can therefore be longer than the time
    // the item plays.
    std::optional<double> len = item.cue && item.cue->auto_out_point ? item.cue->auto_out_point : item.duration;
    std::string length;
    if (len) {
        const double v = std::isfinite(*len) ? std::max(0.0, *len) : 0.0;
        // Works in whole tenths, rounded down, so the display never shows more than the real
        // length: 83.47 s gives 834 tenths, which is "1:23.4".
        const uint64_t t = uint64_t(std::floor(v * 10));
        length = fmt::format("{}:{:02}.{}", t / 600, (t / 10) % 60, t % 10);
    }
    return {intro, length};
}

}  // namespace vyr::player
