// The playlist player: plays the open playlist on the three playlist decks
// (4, 5, 6), alternating its items between the two playlist faders, plus
// the two rules every deck shares: the Play button and the port sequence.
//
//   PlayoutMode, TimedStart, PlayerState .. what the application keeps
//   PlayerContext .......................... the pieces an operation acts on
//   deck rules ............................. on_air_playlist_deck,
//                                            next_port_in_sequence,
//                                            press_deck_play
//   items .................................. done marks, free deck, faders,
//                                            loading, starting at a row
//   installing ............................. set_playlist,
//                                            set_playlist_from_current_time
//   chaining ............................... the segue link of the on-air deck
//   texts .................................. playlist_item_text
//
// Everything runs on the user-interface thread; decks change only through
// their PlayControl and the DeckShare, and through load_deck / reset_deck.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/deck.h"
#include "engine/deck_loader.h"
#include "engine/outputs.h"
#include "playlist/playlist.h"
#include "portlist/port_lists.h"
#include "schedule/settings.h"

namespace vyr::player {

class PlaylistScanner;

enum class PlayoutMode { Auto, LiveAssist, Manual };
// "Auto", "Live Assist", "Manual".
std::string_view mode_label(PlayoutMode mode);

// The playlist's pending start: none, as soon as the next item is loaded,
// or at a local time of day (seconds after midnight).
struct TimedStart {
    enum class Kind { None, Now, At };
    Kind kind = Kind::None;
    uint32_t seconds_of_day = 0;
    bool operator==(const TimedStart&) const = default;
};

// What the application state keeps for the playlist player.
struct PlayerState {
    std::optional<playlist::Playlist> playlist;
    std::optional<size_t> next_item;
    PlayoutMode playout_mode = PlayoutMode::LiveAssist;
    TimedStart timed_start;
    // Set by start_playlist_at: when a playlist deck next begins to play,
    // the frame loop fades the other playing playlist decks.
    bool fade_others_on_start = false;
    uint64_t playlist_generation = 0;
    // For each scan job index, the item's current row (none once removed).
    std::vector<std::optional<size_t>> scan_index_map;
    std::string daily_status;
    std::optional<std::string> playlist_error;
    std::optional<size_t> detail_entry;  // the track detail window's item
};

// The pieces of the application state the operations use. `outputs` is
// null while no output is open; `scanner` may be null (no scans started).
struct PlayerContext {
    engine::Decks& decks;
    engine::DeckLoads& loads;
    engine::OutputSet* outputs;
    PlayerState& player;
    portlist::PortLists& ports;
    const schedule::Settings& settings;
    std::string_view paths_text;
    std::array<bool, engine::kPortCount> port_seq_flags{};
    PlaylistScanner* scanner = nullptr;
    std::string* box_notice = nullptr;
    // The monotonic clock (ns since start) for request times; 0 = unknown.
    uint64_t now_ns = 0;
    // Called by set_playlist once the new playlist is in place, for state
    // outside the player that belonged to the old one (may be empty).
    std::function<void()> playlist_installed;

    engine::DeckShare* share() const { return outputs ? outputs->deck_share.get() : nullptr; }
    portlist::PortContext port_context() const;
};

// --- deck rules ----------------------------------------------------------------

// The playlist deck on air: among those playing and not fading, the one
// started last (ties and unknown times go to the higher deck); else the
// first playing one (fading); else none.
std::optional<size_t> on_air_playlist_deck(const PlayerContext& ctx);

// The port that follows the first playing port in sequence, or none.
std::optional<size_t> next_port_in_sequence(const PlayerContext& ctx);
// The port that port `p` hands over to: of p+1, p+2, p+3 (wrapping), ended
// ports and those in `passed_over` are passed over, as are empty ones; the
// first port found that holds a sound decides (itself when idle, none when
// it plays), and a loading one is the answer. None when every port was
// passed over.
std::optional<size_t> port_after_in_sequence(const engine::Decks& decks, size_t p,
                                             const std::array<bool, engine::kPortCount>& passed_over);

// What Play did, so callers (timed commands, remote) can say so.
enum class PlayOutcome { Ignored, Started, FadeRequested, StopRequested };
// Play on deck 0-14 (another index is ignored): fade, stop or restart a
// playing deck as `when_playing` says (a fading one stops), else start it.
PlayOutcome press_deck_play(PlayerContext& ctx, size_t deck);

// --- items ---------------------------------------------------------------------

bool is_playable(const playlist::ItemState& state);

// The first playlist deck linked to `item` that is loaded or loading. In a
// looping playlist a deck that sounds the item does not count: the item's
// next turn needs a deck of its own (a loop of one, a tail still fading).
std::optional<size_t> playlist_deck_of_item(const PlayerContext& ctx, size_t item);
// Marks an item done (Played) or not (back to Waiting); true when it changed.
bool set_item_done(PlayerContext& ctx, size_t row, bool done);
void toggle_item_done(PlayerContext& ctx, size_t row);
// The item that plays after `row`, by the playlist's order (play_order.h)
// with the rows the playlist decks sound now; none with no playlist open.
std::optional<size_t> following_item(const PlayerContext& ctx, size_t row);

// A playlist deck to load into: the first empty one, else one that is not
// playing and holds no item of `keep`.
std::optional<size_t> free_playlist_deck(const PlayerContext& ctx, const std::vector<size_t>& keep);

// One entry per item: none, or fader 0 / 1 it will play on.
std::vector<std::optional<uint8_t>> fader_assignments(const PlayerContext& ctx);

// The same for the rows from `first` to before `end` only (entry 0 is row
// `first`; `end` is capped at the item count). The alternation is counted
// from the item on air (or the next item) up to `end`, so the rows near
// the item on air cost the same in any length of playlist.
std::vector<std::optional<uint8_t>> fader_assignments(const PlayerContext& ctx, size_t first, size_t end);

void load_item_into_fader_deck(PlayerContext& ctx, size_t deck, size_t item);
void load_item_into_deck(PlayerContext& ctx, size_t deck, size_t item);

// Starts the playlist at the first playable item at or after `row`; true
// when an item was started or set to start when loaded.
bool start_playlist_at(PlayerContext& ctx, size_t row);

// --- installing ------------------------------------------------------------------

// Installs `playlist`, keeping playing playlist decks when `keep_on_air`,
// and queues its scan jobs.
void set_playlist(PlayerContext& ctx, playlist::Playlist playlist, bool keep_on_air);
// Installs `playlist` at its entry for the local time of day (seconds after
// midnight) when the `time_start` setting is on.
void set_playlist_from_current_time(PlayerContext& ctx, playlist::Playlist playlist, double local_seconds_of_day);
// "%H:%M:%S", else "%H:%M" (one or two digits per field, hours 0-23), as
// seconds after midnight.
std::optional<uint32_t> parse_time_of_day(std::string_view text);

// --- chaining ----------------------------------------------------------------------

// The playlist deck that automatic playout would start at the on-air deck's
// segue frame: the other deck holding the next item when that item is
// neither Failed nor a Note and lacks the Fad flag, in Auto, or in Live
// Assist when the on-air item has no Stop flag; none unless the on-air deck
// plays an item of the playlist. The frame loop writes it as the on-air
// deck's link.
std::optional<size_t> chain_target(const PlayerContext& ctx);
// The deck that holds the next item, linked ahead of its start to the deck
// holding the item after it, by the same rules as chain_target with that
// deck on air. None when those rules link nothing.
struct StandbyLink {
    size_t from;
    size_t to;
    size_t item;  // the item `to` holds
};
std::optional<StandbyLink> standby_link(const PlayerContext& ctx);
// Writes chain_target as the on-air deck's link and standby_link as the
// next item's deck's link; every other playlist deck's link is cleared.
void update_playlist_link(PlayerContext& ctx);

// --- texts ---------------------------------------------------------------------------

// (intro text, length text) of an item.
std::pair<std::string, std::string> playlist_item_text(const playlist::PlaylistItem& item);

}  // namespace vyr::player
