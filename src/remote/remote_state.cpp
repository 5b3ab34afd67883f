// Build order: the info texts, the port sequence answer (once, for every
// port), the four ports, the on-air object, the playlist window, the
// Button Box page, then the top level.
#include "remote/remote_state.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "paths/path_mapping.h"
#include "player/estimates.h"
#include "player/playlist_player.h"
#include "timed/timed_check.h"
#include "timed/timed_event.h"
#include "util/build_stamp.h"
#include "views/buttonbox/box_actions.h"
#include "views/buttonbox/box_cells.h"
#include "views/info/info_texts.h"

namespace vyr::remote {

namespace {

using json = nlohmann::json;
using app::AppState;

json seconds(double s) { return std::isfinite(s) ? json(s) : json(nullptr); }

json frames_to_seconds(uint64_t frames, uint32_t rate) { return seconds(double(frames) / double(rate)); }

std::string_view pane_word(app::PaneKind k) {
    switch (k) {
        case app::PaneKind::Playlist: return "playlist";
        case app::PaneKind::ButtonBox: return "buttons";
        case app::PaneKind::Database: return "database";
        case app::PaneKind::Production: return "production";
    }
    return "playlist";
}

bool deck_loading(const AppState& state, size_t deck) {
    if (state.decks[deck].loading) return true;
    const engine::DeckShare* share = state.output_set ? state.output_set->deck_share.get() : nullptr;
    return share && share->loading[deck].load(std::memory_order_acquire);
}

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

std::string port_title(const AppState& state, size_t p) {
    const engine::Deck& d = state.decks[p];
    if (d.error) return *d.error;
    if (d.cue) {
        for (const auto& e : d.cue->entries) {
            if (!ascii_iequal(e.key, "artist")) continue;
            if (!e.value.empty()) return e.value;
            break;
        }
    }
    if (deck_loading(state, p) && d.loading) return *d.loading;
    if (d.sound) {
        if (!d.sound->path.empty()) return d.sound->path.stem().string();
        return std::filesystem::path(d.sound->name).stem().string();
    }
    return "";
}

json port_json(const AppState& state, size_t p, std::optional<size_t> in_sequence) {
    const engine::Deck& d = state.decks[p];
    const engine::PlayControl* c = d.control();
    const bool loading = deck_loading(state, p);
    const bool playing = c && c->playing.load(std::memory_order_acquire);
    const bool fading = c && c->fading.load(std::memory_order_acquire);

    std::string status;
    if (d.ended) status = "ENDED";
    else if (loading) status = "LOADING";
    else if (d.error) status = "ERROR";
    else if (fading) status = "FADING";
    else if (playing) status = "ON AIR";
    else if (in_sequence == p) status = "NEXT";
    else if (d.sound) status = "READY";

    json seq_next = nullptr;
    if (state.ports.next[p] || !state.ports.lists[p].empty()) {
        seq_next = p + 1;
    } else {
        for (size_t k = 1; k < engine::kPortCount; ++k) {
            const size_t q = (p + k) % engine::kPortCount;
            if (!state.decks[q].ended && (state.decks[q].sound || deck_loading(state, q))) {
                seq_next = q + 1;
                break;
            }
        }
    }

    json list = json::array();
    for (const auto& e : portlist::port_list_entries(state.ports, p)) list.push_back(e.title);

    json pos = 0, dur = 0, next = nullptr;
    if (d.sound && c) {
        const uint32_t rate = d.sound->rate;
        pos = frames_to_seconds(c->position.load(std::memory_order_relaxed), rate);
        dur = frames_to_seconds(d.sound->frames, rate);
        const uint64_t segue = c->segue_frame.load(std::memory_order_relaxed);
        if (segue != kNone64) next = frames_to_seconds(segue, rate);
    }
    return json{
        {"title", port_title(state, p)},
        {"status", status},
        {"loaded", d.sound.has_value() && !loading},
        {"playing", playing},
        {"fading", fading},
        {"spent", d.ended},
        {"seq", state.port_seq_flags[p]},
        {"seq_next", seq_next},
        {"list", std::move(list)},
        {"queued", in_sequence == p},
        {"pos", pos},
        {"dur", dur},
        {"next", next},
        {"level", seconds(d.meter)},
    };
}

json on_air_json(const AppState& state, std::optional<size_t> deck) {
    if (!deck) return nullptr;
    const engine::Deck& d = state.decks[*deck];
    const engine::PlayControl* c = d.control();
    if (!d.sound || !c) return nullptr;
    const uint32_t rate = d.sound->rate;
    const uint64_t segue = c->segue_frame.load(std::memory_order_relaxed);
    std::optional<double> intro;
    const auto& playlist = state.player.playlist;
    if (d.playlist_item && playlist && *d.playlist_item < playlist->items.size()) {
        const auto& cue = playlist->items[*d.playlist_item].cue;
        if (cue && cue->intro) intro = cue->intro;
    }
    if (!intro && d.cue && d.cue->intro) intro = d.cue->intro;
    return json{
        {"pos", frames_to_seconds(c->position.load(std::memory_order_relaxed), rate)},
        {"dur", frames_to_seconds(d.sound->frames, rate)},
        {"next", segue == kNone64 ? json(nullptr) : frames_to_seconds(segue, rate)},
        {"intro", intro ? seconds(*intro) : json(nullptr)},
    };
}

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

json playlist_json(const AppState& state, const player::PlayerContext& ctx, std::optional<size_t> on_air_deck) {
    const auto& open = state.player.playlist;
    if (!open) return nullptr;
    const auto& items = open->items;
    std::optional<size_t> on_air_item;
    if (on_air_deck) on_air_item = state.decks[*on_air_deck].playlist_item;

    size_t current = 0;
    if (on_air_item) current = *on_air_item;
    else if (state.player.next_item) current = *state.player.next_item;
    const size_t start = std::min(current > 0 ? current - 1 : 0, items.size());
    const size_t count = std::min(kPlaylistWindow, items.size() - start);

    const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::time_point(std::chrono::nanoseconds(state.unix_ns())));
    // Only the window's rows need a start: the chain is walked until each
    // has its first (soonest) estimate, or, in a list that does not loop,
    // until the chain has passed the window.
    std::vector<std::optional<player::WallTime>> estimates(count);
    size_t found = 0;
    player::for_each_start_estimate(ctx, now, [&](const player::StartEstimate& e) {
        if (e.item >= start && e.item < start + count) {
            auto& slot = estimates[e.item - start];
            if (!slot) {
                slot = e.at;
                ++found;
            }
        } else if (!open->looping && e.item >= start + count) {
            return false;
        }
        return found < count;
    });
    const bool manual = state.player.playout_mode == player::PlayoutMode::Manual;

    json list = json::array();
    for (size_t n = start; n < start + count; ++n) {
        const playlist::PlaylistItem& item = items[n];
        const bool on_air = on_air_item == n;
        const auto& estimate = estimates[n - start];
        json start_text = nullptr;
        if (item.played_start && (on_air || item.state.is(playlist::ItemState::Kind::Played))) {
            start_text = *item.played_start;
        } else if (estimate) {
            const int64_t ns = int64_t(estimate->time_since_epoch().count()) * 1'000'000;
            start_text = timed::format_time_of_day(timed::local_moment_at(ns).second);
        } else if (item.sched) {
            start_text = *item.sched;
        }
        auto [intro_text, duration_text] = player::playlist_item_text(item);
        const bool failed = item.state.is(playlist::ItemState::Kind::Failed);
        list.push_back(json{
            {"n", n},
            {"title", item.title},
            {"start", std::move(start_text)},
            {"stop", (!on_air && item.played_stop) ? json(*item.played_stop) : json(nullptr)},
            {"predicted", estimate.has_value()},
            {"int", std::move(intro_text)},
            {"dur", std::move(duration_text)},
            {"state", on_air ? std::string_view("onair") : state_word(item.state)},
            {"error", failed ? json(item.state.error) : json(nullptr)},
            {"fad", item.fad},
            {"stop_flag", item.stop || manual},
            {"next", state.player.next_item == n && !on_air},
        });
    }
    return json{{"name", open->name}, {"count", items.size()}, {"items", std::move(list)}};
}

// The info panel's texts, as the panel itself shows them.
json remote_info_json(const AppState& state, double level) {
    const views::InfoTexts t = views::build_info_texts(state);
    return json{
        {"total", t.total},
        {"up", t.up},
        {"third", t.third},
        {"third_label", t.third_label},
        {"in_intro", t.in_intro},
        {"end_time", t.end_time},
        {"clock", t.clock},
        {"clock_label", t.clock_label},
        {"clock_red", t.clock_red},
        {"line1", t.line1},
        {"line2", t.line2},
        {"alert", t.alert},
        {"title", t.title.empty() ? json(nullptr) : json(t.title.front())},
        {"level", seconds(level)},
    };
}

std::string hex_colour(const buttonbox::Rgba& c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

std::string_view cell_kind_word(views::BoxCellKind k) {
    using K = views::BoxCellKind;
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

json cell_json(const AppState& state, const views::BoxCell& cell) {
    bool playing = false, fading = false, loading = false, selected = false;
    json left = nullptr, frac = nullptr;
    if (cell.kind == views::BoxCellKind::Audio) {
        if (const auto d = views::box_deck_for_path(state, cell.path)) {
            const engine::Deck& deck = state.decks[*d];
            if (const engine::PlayControl* c = deck.sound ? deck.control() : nullptr) {
                playing = c->playing.load(std::memory_order_acquire);
                fading = c->fading.load(std::memory_order_acquire);
                if (playing) {
                    const double rate = deck.sound->rate;
                    const uint64_t frames = deck.sound->frames;
                    const uint64_t at = c->position.load(std::memory_order_relaxed);
                    // A position at or past the end leaves nothing, never a
                    // count that wrapped round.
                    left = seconds(double(frames > at ? frames - at : 0) / rate);
                    frac = seconds((double(at) / rate) / std::max(double(frames) / rate, 0.001));
                }
            } else {
                loading = true;
            }
        }
        selected = state.selection && paths::same_path(cell.path, state.selection->path);
    }
    return json{
        {"kind", cell_kind_word(cell.kind)},
        {"caption", cell.caption},
        {"text", hex_colour(cell.look.text_colour)},
        {"c1", hex_colour(cell.look.colour1)},
        {"c2", hex_colour(cell.look.colour2)},
        {"shade", shade_word(cell.look.shade)},
        {"instant", cell.instant},
        {"playing", playing},
        {"fading", fading},
        {"loading", loading},
        {"selected", selected},
        {"left", std::move(left)},
        {"frac", std::move(frac)},
    };
}

// The Button Box page on show.
json remote_box_json(const AppState& state) {
    json cells = json::array();
    for (const views::BoxCell& cell : views::box_page_cells(state)) cells.push_back(cell_json(state, cell));
    return json{
        {"trail", views::box_trail(state, true)},
        {"cells", std::move(cells)},
        {"selected", state.selection ? json(state.selection->title) : json(nullptr)},
        {"status", state.box_notice.empty() ? json(nullptr) : json(state.box_notice)},
    };
}

double highest_level(const AppState& state) {
    double level = 0.0;
    for (const auto& d : state.decks)
        if (!std::isnan(d.meter)) level = std::max(level, double(d.meter));
    return level;
}

}  // namespace

json build_remote_state(const AppState& state) {
    // The context type holds mutable references for the operations that
    // change decks; everything called with it here only reads.
    auto& writable = const_cast<AppState&>(state);
    const player::PlayerContext ctx = app::player_context(writable);

    json info = remote_info_json(state, highest_level(state));
    const std::optional<size_t> in_sequence = player::next_port_in_sequence(ctx);
    json ports = json::array();
    for (size_t p = 0; p < engine::kPortCount; ++p) ports.push_back(port_json(state, p, in_sequence));
    const std::optional<size_t> on_air_deck = player::on_air_playlist_deck(ctx);
    json on_air = on_air_json(state, on_air_deck);
    json playlist = playlist_json(state, ctx, on_air_deck);
    json box = remote_box_json(state);

    return json{
        {"t", "state"},
        {"build", kBuildStamp},
        {"mode", player::mode_label(state.player.playout_mode)},
        {"monitor", state.settings.remote_monitor_only},
        {"panes", json{{"left", pane_word(state.left_pane)}, {"right", pane_word(state.right_pane)}}},
        {"info", std::move(info)},
        {"on_air", std::move(on_air)},
        {"ports", std::move(ports)},
        {"playlist", std::move(playlist)},
        {"box", std::move(box)},
    };
}

std::string remote_state_text(const AppState& state) {
    return build_remote_state(state).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vyr::remote
