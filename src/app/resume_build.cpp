#include "app/resume_build.h"

#include <algorithm>
#include <cmath>

#include "app/resume_apply.h"
#include "portlist/port_lists.h"
#include "util/build_stamp.h"

namespace vyr::app {

namespace {

// A deck's published position in seconds; none while it holds no sound or
// when the quotient is not a finite number.
std::optional<double> position_seconds(const engine::Deck& deck) {
    const engine::PlayControl* control = deck.control();
    if (!control) return std::nullopt;
    const double seconds = double(control->position.load(std::memory_order_relaxed)) / double(deck.sound->rate);
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

int64_t whole_unix_seconds(int64_t unix_ns) {
    int64_t s = unix_ns / 1'000'000'000;
    if (unix_ns % 1'000'000'000 < 0) --s;  // before 1970: round down, not toward zero
    return s;
}

}  // namespace

std::string_view pane_word(PaneKind pane) {
    switch (pane) {
        case PaneKind::Playlist: return resume::kPanePlaylist;
        case PaneKind::ButtonBox: return resume::kPaneButtons;
        case PaneKind::Database: return resume::kPaneDatabase;
        case PaneKind::Production: return resume::kPaneProduction;
    }
    return resume::kPanePlaylist;
}

std::optional<PaneKind> pane_from_word(std::string_view word) {
    if (word == resume::kPanePlaylist) return PaneKind::Playlist;
    if (word == resume::kPaneButtons) return PaneKind::ButtonBox;
    if (word == resume::kPaneDatabase) return PaneKind::Database;
    if (word == resume::kPaneProduction) return PaneKind::Production;
    return std::nullopt;
}

resume::ResumeState build_resume_state(const AppState& state) {
    resume::ResumeState doc = build_resume_state_but_playlist(state);
    doc.playlist = state.player.playlist;
    return doc;
}

resume::ResumeState build_resume_state_but_playlist(const AppState& state) {
    resume::ResumeState doc;
    const int64_t unix_ns = state.unix_ns();
    doc.saved = whole_unix_seconds(unix_ns);
    // The document keeps its save time in whole seconds, and a restart adds
    // the seconds since then to each playing position. A position taken
    // part of a second after that whole second would put the restarted
    // sound that much ahead (up to a second of programme skipped), so a
    // playing position is written as it stood at the whole second.
    const double past_second = double(unix_ns - doc.saved * 1'000'000'000) / 1e9;
    auto at_saved_second = [past_second](const engine::Deck& deck) {
        auto pos = position_seconds(deck);
        if (pos && deck.playing()) *pos = std::max(0.0, *pos - past_second);
        return pos;
    };
    doc.build = kBuildStamp;
    if (state.player.next_item) doc.cursor = *state.player.next_item;

    // The player's context wants a mutable state for the operations that
    // change it; finding the deck on air only reads.
    const player::PlayerContext ctx = player_context(const_cast<AppState&>(state));
    if (auto on_air = player::on_air_playlist_deck(ctx)) {
        const engine::Deck& deck = state.decks[*on_air];
        if (deck.sound && deck.playlist_item) doc.on_air = resume::ResumeOnAir{*deck.playlist_item, at_saved_second(deck)};
    }

    doc.mode = std::string(player::mode_label(state.player.playout_mode));
    doc.left = std::string(pane_word(state.left_pane));
    doc.right = std::string(pane_word(state.right_pane));
    for (size_t p = 0; p < resume::kResumePorts; ++p) {
        doc.seq[p] = state.port_seq_flags[p];
        const engine::Deck& deck = state.decks[p];
        if (deck.path) doc.ports[p] = resume::ResumePort{deck.path->string(), deck.playing(), at_saved_second(deck), deck.ended};
        for (const auto& entry : portlist::port_list_entries(state.ports, p))
            doc.port_lists[p].push_back({entry.path, entry.title});
    }
    // A sound put back after a crash is on its way to its deck until its
    // load is in, and neither plays nor has a position yet. A crash in that
    // time must not forget that it was on air: the document carries it as
    // it will start, its position moved on by the seconds since the
    // document it came from.
    for (const ResumeStart& start : state.resume_starts) {
        if (!engine::valid_deck(start.deck) || !resume_start_holds(start, state.decks[start.deck])) continue;
        const double since = double(std::max<int64_t>(0, doc.saved - start.saved));
        if (start.item) {
            if (!doc.on_air) doc.on_air = resume::ResumeOnAir{*start.item, start.position + since};
        } else if (start.deck < resume::kResumePorts && doc.ports[start.deck]) {
            resume::ResumePort& port = *doc.ports[start.deck];
            if (std::isnan(start.position)) {
                port.spent = true;
            } else {
                port.playing = true;
                port.pos = start.position + since;
            }
        }
    }
    doc.daily_date = state.daily_date;
    return doc;
}

nlohmann::json build_resume_json(const AppState& state) { return resume::resume_json(build_resume_state(state)); }

}  // namespace vyr::app
