/*
 * Decides what the playlist rows do from plain numbers and item states, without drawing or
 * touching the playlist. A click goes through column_at for its column and click_action for its
 * RowAction. A drag is begin_row_drag, then move_row_drag for the rows while the button is down,
 * then finish_row_drag, which appends one action at most. Nothing is remembered here: the caller
 * keeps the RowDrag and HoverRest and passes them back in.
 */
#include "views/playlist/row_logic.h"

#include <algorithm>
#include <cmath>

namespace vyr::views {

std::optional<Column> column_at(float x, float left, float width) {
    if (!(x >= left)) return std::nullopt;
    if (x >= left + width) return Column::Times;
    // The first right-hand edge beyond x wins: with left 100 and width 200, x 125 is past Fad's
    // edge at 110 but short of Start's at 130, so it is Start.
    for (size_t c = 0; c < kColumnCount; ++c)
        if (x < left + kColumnEdges[c + 1] * width) return Column(c);
    return Column::Done;
}

std::optional<RowAction> click_action(Column column, size_t row, bool selection_held, bool note, bool on_air,
                                      int clicks) {
    using K = RowActionKind;
    // Tested before the Note check, so a held selection can go in before a Note too.
    if (selection_held) return RowAction{K::InsertSelection, row};
    if (note) return std::nullopt;
    switch (column) {
        case Column::Fad: return std::nullopt;
        case Column::Start: return RowAction{on_air ? K::FadeOnAir : K::StartAt, row};
        case Column::Stop: return RowAction{K::ToggleStop, row};
        case Column::Times:
        case Column::Title:
        case Column::IntDur: return RowAction{clicks == 2 ? K::StartAt : K::MakeNext, row};
        case Column::Edit: return RowAction{K::OpenDetail, row};
        case Column::Done: return RowAction{K::ToggleDone, row};
    }
    return std::nullopt;
}

bool right_click_marks_above(float x, float left, float width) {
    return x >= left + kColumnEdges[7] * width && x < left + width;
}

std::string row_status_text(const playlist::ItemState& state, RowPlay play) {
    using Kind = playlist::ItemState::Kind;
    // A failed item's error and a Note's empty line win over the decks; the remaining states give
    // way to "ON AIR" and "playing" first.
    switch (state.kind) {
        case Kind::Failed: return state.error;
        case Kind::Note: return {};
        default: break;
    }
    if (play.on_air) return "ON AIR";
    if (play.sounding) return "playing";
    switch (state.kind) {
        case Kind::Loading: return "loading\xE2\x80\xA6";
        case Kind::InPlayer: return "ready";
        default: return {};
    }
}

DoneMark row_done_mark(const playlist::ItemState& state, RowPlay play) {
    using Kind = playlist::ItemState::Kind;
    switch (state.kind) {
        case Kind::Played: return play.plays() ? DoneMark::None : DoneMark::Tick;
        case Kind::Failed: return DoneMark::Cross;
        case Kind::Note: return DoneMark::Note;
        default: return DoneMark::None;
    }
}

RowTimes row_time_texts(const playlist::PlaylistItem& item, RowPlay play, const std::optional<std::string>& estimate) {
    RowTimes t;
    // A start time left from an earlier play is passed over once the row waits again.
    if (item.played_start && (play.plays() || item.state.is(playlist::ItemState::Kind::Played))) {
        t.start = *item.played_start;
    } else if (estimate) {
        t.start = *estimate;
    } else if (item.sched) {
        t.start = *item.sched;
    } else {
        t.start = "-";
    }
    t.stop = play.plays() ? std::string("-") : item.played_stop.value_or(std::string());
    return t;
}

bool hover_text_due(HoverRest& rest, std::optional<size_t> hovered, float frame_seconds) {
    if (!hovered || hovered != rest.row) {
        rest = HoverRest{hovered, 0.0f};
        return false;
    }
    // The first frame on a row adds nothing and the cap stops the sum growing: with 0.2 s frames
    // it runs 0, 0.2, 0.4, 0.5, so the fourth frame returns true.
    if (frame_seconds > 0.0f) rest.rested = std::min(rest.rested + frame_seconds, kHoverTextSeconds);
    return rest.rested >= kHoverTextSeconds;
}

bool begin_row_drag(RowDrag& drag, size_t row, bool enabled, bool note, bool selection_held, bool pressed,
                    float x, float y, float left, float width, float cell_top, float cell_bottom) {
    if (!enabled || note || selection_held || !pressed) return false;
    if (x < left || x > left + kColumnEdges[1] * width || y < cell_top || y > cell_bottom) return false;
    drag = RowDrag{row, y, RowDrag::Phase::Pressed, row};
    return true;
}

std::optional<float> move_row_drag(RowDrag& drag, size_t row, bool enabled, bool button_down, float y, float top,
                                   float bottom, float spacing) {
    if (!enabled || !button_down || !drag.under_way() || !(y >= top)) return std::nullopt;
    // A row that returns here leaves phase and target alone, so calls for other rows cannot undo
    // the one that took the pointer.
    if (!(std::fabs(y - drag.press_y) > kDragSlop) || !(y < bottom + spacing)) return std::nullopt;
    const bool after = y >= (top + bottom) / 2.0f;
    drag.phase = RowDrag::Phase::Dragging;
    drag.target = after ? row + 1 : row;
    return after ? bottom : top;
}

void finish_row_drag(RowDrag& drag, bool button_down, std::vector<RowAction>& actions) {
    if (button_down || !drag.under_way()) return;
    if (drag.phase == RowDrag::Phase::Dragging) {
        // The target is a slot counted with the row still in place, and taking the row out shifts
        // later slots up by one. Row 2 with target 5 moves to 4; targets 2 and 3 both give 2 and
        // push nothing.
        const uint64_t to = drag.row < drag.target ? drag.target - 1 : drag.target;
        if (to != drag.row) actions.push_back(RowAction{RowActionKind::MoveRow, drag.row, to});
    } else {
        actions.push_back(RowAction{RowActionKind::ToggleFad, drag.row});
    }
    drag.phase = RowDrag::Phase::None;
}

bool drag_beyond_slop(const RowDrag& drag, bool button_down, std::optional<float> pointer_y) {
    return drag.under_way() && button_down && pointer_y && std::fabs(*pointer_y - drag.press_y) > kDragSlop;
}

RowRange visible_rows(float view_top, float view_bottom, float pitch, size_t count) {
    if (!(pitch > 0.0f) || count == 0) return {0, 0};
    const double top = std::max(0.0, double(view_top));
    const double bottom = std::max(top, double(view_bottom));
    const size_t first = size_t(std::floor(top / pitch));
    size_t end = size_t(std::ceil(bottom / pitch)) + 1;
    if (end <= count) return {first, end};
    // Past the last row: keep the range's length where the list allows.
    const size_t length = end - first;
    end = count;
    // With pitch 40, a view from 100 to 300 asks for rows 2 to 9 (end excluded): 8 rows slide that
    // back to 1 to 8, 5 rows give the whole list.
    return {length >= count ? 0 : count - length, end};
}

float content_height(size_t count, float pitch, float spacing) {
    // An empty list would come out as minus the spacing, hence the floor at 0.
    return std::max(float(double(pitch) * double(count)) - spacing, 0.0f);
}

}  // namespace vyr::views
