// The order a playlist plays in: see play_order.h.
#include "player/play_order.h"

#include <algorithm>
#include <utility>

namespace vyr::player {

using Kind = playlist::ItemState::Kind;

namespace {

bool still_to_play(const playlist::ItemState& s) {
    return s.is(Kind::Waiting) || s.is(Kind::Loading) || s.is(Kind::InPlayer);
}
bool can_play(const playlist::ItemState& s) { return !s.is(Kind::Failed) && !s.is(Kind::Note); }

// A search this long is cheap enough to repeat; a longer one is worked out
// for every row once.
constexpr size_t kShortSearch = 64;

}  // namespace

void RowSet::add(size_t row) {
    // Slots fill in the order of adding, and the default comparison looks at that order too: {3,
    // 5} and {5, 3} count as different sets.
    if (has(row) || size_ == rows_.size()) return;
    rows_[size_++] = row;
}

bool RowSet::has(size_t row) const { return std::find(rows_.begin(), rows_.begin() + size_, row) != rows_.begin() + size_; }

bool deck_sounds(const engine::Deck& deck) { return deck.was_playing && deck.playing(); }

RowSet sounding_rows(const engine::Decks& decks) {
    RowSet out;
    for (size_t d = engine::kFirstPlaylistDeck; d < engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount; ++d)
        if (decks[d].playlist_item && deck_sounds(decks[d])) out.add(*decks[d].playlist_item);
    return out;
}

RowIndex::RowIndex(const playlist::ItemList& items, bool remember) : items_(&items), remember_(remember) {}

size_t RowIndex::to_play_from(size_t k) const { return search(k, true); }
size_t RowIndex::playable_from(size_t k) const { return search(k, false); }

size_t RowIndex::search(size_t k, bool to_play) const {
    const auto& items = std::as_const(*items_);
    const size_t n = items.size();
    if (k >= n) return n;
    auto& memo = to_play ? to_play_ : playable_;
    if (!memo.empty()) return memo[k];
    auto fits = [&](size_t i) { return to_play ? still_to_play(items[i].state) : can_play(items[i].state); };
    // With `remember`, only 64 rows are tried one by one: from k = 10 in 1000 rows that is rows 10
    // to 73. If none fits, the table below is built, and later calls are answered by a single
    // lookup.
    const size_t end = remember_ ? std::min(n, k + kShortSearch) : n;
    for (size_t i = k; i < end; ++i)
        if (fits(i)) return i;
    if (end == n) return n;
    // The extra entry at n holds n, so the backward fill has a neighbour to copy from at the last
    // row.
    memo.assign(n + 1, n);
    for (size_t i = n; i-- > 0;) memo[i] = fits(i) ? i : memo[i + 1];
    return memo[k];
}

std::optional<size_t> row_after(const playlist::Playlist& pl, size_t row, const Lap& lap, const RowIndex& index) {
    const size_t n = std::as_const(pl.items).size();
    // Keeps `row + 1` from wrapping round to row 0.
    if (row >= SIZE_MAX - 1) return std::nullopt;
    if (!pl.looping) {
        const size_t k = index.to_play_from(row + 1);
        return k < n ? std::optional<size_t>(k) : std::nullopt;
    }
    // 1. Later rows still to play in this lap.
    const size_t end = std::min(n, lap.to_play_end);
    // Asking the index again from k + 1 steps over rows that sound or are finished without testing
    // each row between.
    for (size_t k = index.to_play_from(row + 1); k < end; k = index.to_play_from(k + 1))
        if (!lap.sounding.has(k) && !lap.finished.has(k)) return k;
    // 2. and 3. Round by the top back to the row itself.
    std::optional<size_t> sounding;
    auto scan = [&](size_t from, size_t to) -> std::optional<size_t> {
        // `sounding` keeps the first sounding row met over both scans, so it is the fallback only
        // when neither finds a silent one.
        for (size_t k = index.playable_from(from); k < to; k = index.playable_from(k + 1)) {
            if (!lap.sounding.has(k)) return k;
            if (!sounding) sounding = k;
        }
        return std::nullopt;
    };
    if (auto k = scan(row + 1, n)) return k;
    // Includes the row itself. With 4 rows and row 2, the scans try 3, then 0, 1, 2; a removed row
    // past the end is clamped to n.
    if (auto k = scan(0, std::min(row + 1, n))) return k;
    return sounding;
}

std::optional<size_t> row_after(const playlist::Playlist& pl, size_t row, const Lap& lap) {
    return row_after(pl, row, lap, RowIndex(pl.items));
}

}  // namespace vyr::player
