// The playlist rows' decisions, apart from any drawing: the column grid,
// which action a click or right-click asks for, the Fad-handle drag (press,
// move, release) and the range of rows in view. The rows call these with
// the pointer they read from the toolkit; tests call them with numbers.
//
//   columns ......... the eight columns as fractions of the inner width
//   clicks .......... primary click table, right-click in the Done cell
//   texts ........... status line and start column by how the row plays
//   hover text ...... when a row's hover text shows
//   drag ............ start, move, release of the Fad-handle gesture
//   visible range ... first and end row of a scroll view
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playlist/playlist.h"
#include "views/playlist/playlist_state.h"

namespace vyr::views {

// --- columns ----------------------------------------------------------------

enum class Column : std::uint8_t { Fad, Start, Stop, Times, Title, IntDur, Edit, Done };
inline constexpr size_t kColumnCount = 8;

// Where each column starts and ends, as fractions of the inner width W; the
// running sums of the header's widths 0.05, 0.10, 0.10, 0.135, 0.335, 0.10,
// 0.10 and 0.08.
inline constexpr std::array<float, kColumnCount + 1> kColumnEdges = {0.0f,  0.05f, 0.15f, 0.25f, 0.385f,
                                                                     0.72f, 0.82f, 0.92f, 1.0f};

// The column under x for a grid that starts at `left` and is `width` wide.
// Right of the last column counts as the times column (a click there acts
// as one on the times, title or length); left of the grid is none.
std::optional<Column> column_at(float x, float left, float width);

// --- clicks -----------------------------------------------------------------

// What a primary click (`clicks` = 2 for a double click) on a row asks for.
// With a selection held every column inserts it before the row; otherwise
// Notes take no clicks and the Fad cell leaves its flag to the drag.
std::optional<RowAction> click_action(Column column, size_t row, bool selection_held, bool note,
                                      bool on_air, int clicks);

// A secondary click or long touch in the Done column marks the rows above
// done instead of opening the row menu.
bool right_click_marks_above(float x, float left, float width);

// --- texts ------------------------------------------------------------------

// How a row stands towards the decks: on air, or still sounding without
// being on air (a track whose next item came in at an early segue point
// plays on under it), or neither.
struct RowPlay {
    bool on_air = false;
    bool sounding = false;
    bool plays() const { return on_air || sounding; }
};

// The status line under the title: "loading…", "ON AIR" on air, "playing"
// for a row still sounding under the one on air, "ready" for one that
// waits on its deck, a failed item's text; empty otherwise. A row that
// sounds says so whatever its state: one started again after it played,
// or after "done" above it, is still marked Played while its deck plays.
std::string row_status_text(const playlist::ItemState& state, RowPlay play);

// What the Done cell holds: the tick of a played row (none while it
// sounds again: it is not done), the cross of a failed one, "NOTE".
enum class DoneMark : std::uint8_t { None, Tick, Cross, Note };
DoneMark row_done_mark(const playlist::ItemState& state, RowPlay play);

// The start column's two lines. The first: the time the row started while
// it plays or once it was played, else its estimated start, else its
// scheduled time, else "-". The second: "-" while it plays, else the time
// it stopped (empty when none).
struct RowTimes {
    std::string start;
    std::string stop;
    bool operator==(const RowTimes&) const = default;
};
RowTimes row_time_texts(const playlist::PlaylistItem& item, RowPlay play, const std::optional<std::string>& estimate);

// --- hover text ---------------------------------------------------------------

// A row's hover text shows once the pointer has rested on it this long.
inline constexpr float kHoverTextSeconds = 0.5f;

// The pointer's rest on the rows: the row under it and for how long.
struct HoverRest {
    std::optional<size_t> row;
    float rested = 0.0f;  // seconds
};

// Fed once a frame with the row under the pointer (none while none is, or
// while a row is dragged) and the frame's length: true while that row's
// hover text is due. Another row, or none, starts the rest again.
bool hover_text_due(HoverRest& rest, std::optional<size_t> hovered, float frame_seconds);

// --- drag -------------------------------------------------------------------

// How far (points, not scaled) the pointer must move from the press before
// a press becomes a drag and the list's follow pauses.
inline constexpr float kDragSlop = 6.0f;

// A press in the Fad cell of `row` (cell spans x in [left, left + 0.05W],
// y in [cell_top, cell_bottom]) begins a gesture, replacing any other.
// Notes, a held selection and a disabled view begin none.
bool begin_row_drag(RowDrag& drag, size_t row, bool enabled, bool note, bool selection_held, bool pressed,
                    float x, float y, float left, float width, float cell_top, float cell_bottom);

// The pointer over a row (`top`..`bottom`, then `spacing` to the next row)
// while the button is down: beyond the slop the gesture becomes a drag and
// the row takes the target, before it or after it by the pointer's half.
// Returns the drop line's y when this row took the target.
std::optional<float> move_row_drag(RowDrag& drag, size_t row, bool enabled, bool button_down, float y,
                                   float top, float bottom, float spacing);

// The button is up: a drag moves its row to the target (nothing when that
// is its own place), a press without a drag toggles the Fad flag. The
// gesture ends either way. Nothing while the button is down or no gesture
// is under way.
void finish_row_drag(RowDrag& drag, bool button_down, std::vector<RowAction>& actions);

// The gesture is far enough from its press to count as dragging a row
// (the list's follow pauses and the pointer shows a grabbing hand).
bool drag_beyond_slop(const RowDrag& drag, bool button_down, std::optional<float> pointer_y);

// --- visible range -------------------------------------------------------------

struct RowRange {
    size_t first = 0;
    size_t end = 0;
    bool operator==(const RowRange&) const = default;
};

// The rows a scroll view from `view_top` to `view_bottom` (content
// coordinates) shows with row pitch `pitch`, one spare below; clamped to
// `count` rows keeping the range's length where it can.
RowRange visible_rows(float view_top, float view_bottom, float pitch, size_t count);

// The scroll content's height: every row's pitch but the last one's gap.
float content_height(size_t count, float pitch, float spacing);

}  // namespace vyr::views
