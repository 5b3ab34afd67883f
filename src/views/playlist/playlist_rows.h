// The playlist's rows: only those in view are laid out and painted, each
// with its Fad handle and fader arrow, start, stop and edit buttons, start
// times, title and status, intro and length, and done mark; the pointer
// over them becomes RowAction records, the Fad-handle drag and the row
// menu. The view draws them inside its scroll area and applies the records
// afterwards. User-interface thread; the decisions live in row_logic.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "player/estimates.h"
#include "playlist/playlist.h"
#include "views/playlist/playlist_state.h"
#include "views/view_hooks.h"

namespace vyr::views {

// Estimated starts of the rows in view, looked up in the kept chain of
// starts (player::StartChain): a row that comes round again in a looping
// playlist keeps its first, soonest start, and only the rows drawn are
// looked up.
struct StartTimes {
    static constexpr int64_t kNone = INT64_MIN;
    size_t first = 0;
    std::vector<int64_t> unix_ms;  // rows first.. first + size(); kNone without an estimate

    bool has(size_t row) const { return row >= first && row - first < unix_ms.size() && unix_ms[row - first] != kNone; }
    int64_t at(size_t row) const { return unix_ms[row - first]; }
};

// The estimates of rows first..end - 1 into `out`, from `chain` (updated
// for this frame), which walks on as far as those rows need.
void estimate_visible_starts(StartTimes& out, player::StartChain& chain, const player::PlayerContext& ctx,
                             size_t first, size_t end);

// "%H:%M:%S" of a wall-clock time in the local time zone.
std::string local_clock_text(int64_t unix_ms);

// The rows the playing playlist decks hold: the one on air, and any still
// sounding under it.
std::array<std::optional<size_t>, engine::kPlaylistDeckCount> sounding_rows(const engine::Decks& decks);

// Everything the rows read in one frame.
// The fader each row in view plays on, when the two playlist faders go to
// different devices (`split`); entry 0 is row `first`.
struct RowFaders {
    bool split = false;
    size_t first = 0;
    std::vector<std::optional<uint8_t>> of;

    std::optional<uint8_t> at(size_t row) const {
        return row >= first && row - first < of.size() ? of[row - first] : std::nullopt;
    }
};

struct RowsInput {
    const playlist::Playlist* playlist = nullptr;
    Rect list;                 // the scroll area on screen (its width is the rows')
    Rect inner;                // the pane's inner rectangle: the column grid's X and W
    float scale = 1.0f;
    float row_height = 64.0f;  // 64 × scale
    float spacing = 4.0f;      // the toolkit's vertical item spacing
    std::optional<size_t> on_air_row;
    std::array<std::optional<size_t>, engine::kPlaylistDeckCount> sounding_rows{};  // see sounding_rows()
    std::optional<size_t> next_item;
    bool enabled = true;
    bool selection_held = false;
    bool pressed = false;      // the primary button went down this frame
    bool button_down = false;
    std::optional<ImVec2> pointer;
    const RowFaders* faders = nullptr;  // none: not split
    bool manual = false;
    // Fills `starts` (and `faders`) for the rows about to be drawn (called
    // once, with their first and end row).
    StartTimes* starts = nullptr;
    std::function<void(size_t first, size_t end)> estimate_rows;
    // For the row menu.
    bool playlist_open = false;
    bool looping = false;
    bool follow = false;
};

// What the rows change: the drag, the frame's actions and the playlist
// menu's choice made in a row menu.
struct RowsOutput {
    RowDrag& drag;
    std::vector<RowAction>& actions;
    std::optional<PlaylistMenuChoice>& choice;
};

// Inside the scroll area's child window: sets the content height, lays out
// and paints the rows in view, then scrolls while a dragged row rests near
// the top or bottom edge.
void playlist_rows(const RowsInput& in, RowsOutput out);

}  // namespace vyr::views
