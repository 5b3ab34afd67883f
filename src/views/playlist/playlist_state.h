// What the playlist view keeps and hands around: the Fad-handle drag that
// lives from frame to frame in the application state, the records the rows
// push for the view to apply after them, and the playlist menu's choice.
// Plain data, no GUI: the application state holds the drag, and the
// decisions about all three are tested without a window.
#pragma once

#include <cstdint>

namespace vyr::views {

// The press-and-drag gesture on a row's Fad cell. `row` and `target` mean
// something only while a gesture is under way (phase not None).
struct RowDrag {
    enum class Phase : std::uint8_t { Pressed, Dragging, None };
    std::uint64_t row = 0;     // the row pressed in its Fad cell
    float press_y = 0.0f;      // pointer y at the press
    Phase phase = Phase::None;
    std::uint64_t target = 0;  // insertion index while Dragging (0 to the number of items)

    bool under_way() const { return phase != Phase::None; }
    bool operator==(const RowDrag&) const = default;
};

// What a click, right-click, drag or row-menu entry asked for; the view
// applies them after the rows, in the order they were pushed.
enum class RowActionKind : std::uint8_t {
    InsertSelection,  // drop the held selection before the row
    MoveRow,          // move the row to `to`
    DeleteRow,
    MakeNext,
    FadeOnAir,
    ToggleDone,
    DoneAbove,
    StartAt,
    ToggleStop,
    ToggleFad,
    OpenDetail,
    VoiceTrackAfter,
};

struct RowAction {
    RowActionKind kind = RowActionKind::MakeNext;
    std::uint64_t row = 0;
    std::uint64_t to = 0;  // MoveRow only
    bool operator==(const RowAction&) const = default;
};

// The playlist menu's entries, in the numbering the menu returns.
enum class PlaylistMenuChoice : std::uint8_t {
    OpenPlaylist = 0,
    FilesAsPlaylist = 1,
    SavePlaylist = 2,
    ClearPlaylist = 3,
    ToggleLoop = 4,
    ToggleFollow = 5,
    ShowCurrent = 6,
};

}  // namespace vyr::views
