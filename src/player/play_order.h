// The order a playlist plays in: which row follows a row. The start edge,
// the chaining step, the done mark, the start estimates, the info panel and
// the remote all ask this one rule, so that what is shown as coming is what
// plays. Read-only; user-interface thread.
//
// A playlist that does not loop plays its rows still to play (Waiting,
// Loading, InPlayer) downwards and ends after the last one.
//
// A looping playlist plays its rows in order, lap after lap:
//   1. the first later row still to play that is not sounding;
//   2. else the walk comes round: from the row after this one, round by
//      the top back to this one, the first row that can play (neither
//      Failed nor a Note; Played and Skipped rows count) and is not
//      sounding;
//   3. else the first row that can play in that same order although it
//      sounds: the row itself in a loop of one, the other row in a loop of
//      two (its tail has ended by the time it is due).
// A row sounds while a playlist deck plays it, on air or fading out: the
// previous item's tail must not come next again while the new one starts.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/deck.h"
#include "playlist/playlist.h"

namespace vyr::player {

// A handful of rows: the rows the playlist decks sound, two more for a
// walk ahead. Adding past its room is ignored (three decks never need it).
class RowSet {
public:
    void add(size_t row);
    bool has(size_t row) const;
    bool operator==(const RowSet&) const = default;

private:
    std::array<size_t, 8> rows_{};
    size_t size_ = 0;
};

// A playlist deck that the frame loop has seen start and whose sound still
// plays (on air or fading out).
bool deck_sounds(const engine::Deck& deck);
// The rows of the playlist decks that sound.
RowSet sounding_rows(const engine::Decks& decks);

// What besides the rows' states decides what follows a row.
struct Lap {
    RowSet sounding;  // never next, unless nothing else can play
    RowSet finished;  // not still to play this lap whatever their state says
    // Rows at and after this one have had their turn this lap (a walk
    // ahead that came round); SIZE_MAX: none.
    size_t to_play_end = SIZE_MAX;
};

// Answers "the first row at or after k that is still to play / can play"
// over a playlist's items. A walk over many steps gives `remember` so that
// once a search runs long the answers are worked out for every row, once:
// past a long run of played rows every step would search across it again.
// The items must not change while it is in use.
class RowIndex {
public:
    explicit RowIndex(const playlist::ItemList& items, bool remember = false);
    // The item count when there is no such row.
    size_t to_play_from(size_t k) const;
    size_t playable_from(size_t k) const;

private:
    size_t search(size_t k, bool to_play) const;
    const playlist::ItemList* items_;
    bool remember_;
    mutable std::vector<size_t> to_play_;  // per row, once worked out
    mutable std::vector<size_t> playable_;
};

// The row that plays after `row` by the rule above, or none. `row` may lie
// past the last row (a row that was removed).
std::optional<size_t> row_after(const playlist::Playlist& pl, size_t row, const Lap& lap, const RowIndex& index);
std::optional<size_t> row_after(const playlist::Playlist& pl, size_t row, const Lap& lap);

}  // namespace vyr::player
