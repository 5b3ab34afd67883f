// The playlist's rows: see playlist_rows.h.
//
//   texts ............ start times, status line, hover text
//   paint ............ one row's cells, frame, drag shade and drop line
//   interaction ...... clicks, double clicks, right-clicks and long touches
//   rows ............. the visible range, the per-row order, auto-scroll
#include "views/playlist/playlist_rows.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "app/visual_text.h"
#include "player/estimates.h"
#include "player/playlist_player.h"
#include "views/paint.h"
#include "views/playlist/playlist_menu.h"
#include "views/playlist/row_logic.h"
#include "views/text_fit.h"

namespace vyr::views {

namespace {

using playlist::ItemState;
using Kind = ItemState::Kind;

// A press held this long without moving opens the row menu, as a right-
// click does (touch screens have no second button).
constexpr float kLongTouchSeconds = 0.5f;
// Auto-scroll while a dragged row rests near an edge.
constexpr float kAutoScrollBand = 36.0f;
// Added once per frame, so the speed depends on the frame rate: at 60 frames a second the list
// moves 600 a second.
constexpr float kAutoScrollStep = 10.0f;

constexpr ImU32 kGold = rgb(230, 190, 40);
constexpr ImU32 kNextAmber = rgb(240, 190, 40);

float round_radius(float r) { return corner_radius(r); }

// --- texts ---------------------------------------------------------------------

std::string title_text(const playlist::PlaylistItem& item, bool note) {
    const auto& kind = item.kind;
    // Only the last five characters count, in capitals: "POP MUSIC" is music and gets no prefix,
    // while "JINGLE" gives "[JINGLE] title". The size is tested first because size() - 5 would
    // wrap on a shorter kind and make compare throw.
    const bool music = kind && kind->size() >= 5 && kind->compare(kind->size() - 5, 5, "MUSIC") == 0;
    if (kind && !music && !note) return fmt::format("[{}] {}", *kind, item.title);
    return item.title;
}

// --- paint -----------------------------------------------------------------------

struct RowGeometry {
    // X and W are the left edge and width that the column fractions refer to, s is the scale, and
    // top and bottom are the row's edges on screen.
    float X, W, s, top, bottom;
    Rect cell(Column c) const {
        const size_t i = size_t(c);
        // The column edges are fractions of W, so cells widen with the pane, while the gap of 2
        // above and below grows with the scale only.
        return Rect{ImVec2(X + kColumnEdges[i] * W, top + 2.0f * s), ImVec2(X + kColumnEdges[i + 1] * W, bottom - 2.0f * s)};
    }
    float centre_x(Column c) const {
        const size_t i = size_t(c);
        return X + 0.5f * (kColumnEdges[i] + kColumnEdges[i + 1]) * W;
    }
    // Both text lines are measured from the top with the scale, not from the row's real height: at
    // scale 1 they sit 19.2 and about 46.1 below the top.
    float line1() const { return top + 0.3f * 64.0f * s; }
    float line2() const { return top + 0.72f * 64.0f * s; }
};

void stroke_inside(ImDrawList* draw, Rect r, ImU32 colour, float radius, float width) {
    // AddRect centres its stroke on the path. Moving the path in by half the width, 1.25 for a
    // stroke of 2.5, keeps the outer edge on r, so the row's clip can't shave it off.
    const float h = width / 2.0f;
    draw->AddRect(ImVec2(r.min.x + h, r.min.y + h), ImVec2(r.max.x - h, r.max.y - h), colour, radius, 0, width);
}

void paint_fad_cell(ImDrawList* draw, const RowGeometry& g, const playlist::PlaylistItem& item, bool split,
                    std::optional<uint8_t> fader) {
    const Rect cell = shrink(g.cell(Column::Fad), 2.0f * g.s);
    const float radius = round_radius(2.0f * g.s);
    draw->AddRectFilled(cell.min, cell.max, item.fad ? kGold : rgb(45, 45, 45), radius);
    stroke_inside(draw, cell, rgb(90, 90, 90), radius, 1.0f);
    // An empty fader compares unequal to 1, so a row without a fader is drawn like one on fader 0.
    const bool second = fader == uint8_t(1);
    ImU32 arrow;
    // The arrow has to stand out from its cell. On gold it is dark, or blue for a row not on fader
    // 1 while the faders are split; on grey the fader alone chooses yellow or blue.
    if (item.fad) {
        arrow = split && !second ? rgb(20, 40, 170) : rgb(40, 30, 0);
    } else {
        arrow = second ? rgb(245, 205, 40) : rgb(80, 130, 255);
    }
    const float cx = 0.5f * (cell.min.x + cell.max.x), cy = 0.5f * (cell.min.y + cell.max.y);
    // The arrow fits the tighter direction: a cell of 40 by 60 allows min(32, 30) = 30, so r is
    // 15.
    const float r = 0.5f * std::min(0.8f * cell.width(), 0.5f * cell.height());
    // The shaft runs 0.1 r past the centre, where the head's base lies, so the two overlap and no
    // seam shows.
    draw->AddRectFilled(ImVec2(cx - r, cy - 0.38f * r), ImVec2(cx + 0.1f * r, cy + 0.38f * r), arrow);
    draw->AddTriangleFilled(ImVec2(cx, cy - 0.85f * r), ImVec2(cx + r, cy), ImVec2(cx, cy + 0.85f * r), arrow);
}

void paint_done_cell(ImDrawList* draw, const RowGeometry& g, DoneMark mark) {
    const Rect cell = shrink(g.cell(Column::Done), 6.0f * g.s);
    // Shrinking can leave nothing of a small cell. Written as a negated test, the check also stops
    // a NaN size, which `<= 0` would let through.
    if (!(cell.width() > 0.0f) || !(cell.height() > 0.0f)) return;
    // The dark box is painted for whatever mark is given; a mark that matches none of the branches
    // below leaves it empty.
    draw->AddRectFilled(cell.min, cell.max, rgb(35, 35, 35), round_radius(2.0f * g.s));
    const float cx = 0.5f * (cell.min.x + cell.max.x), cy = 0.5f * (cell.min.y + cell.max.y);
    const float m = std::min(cell.width(), cell.height());
    if (mark == DoneMark::Tick) {
        const float r = 0.42f * m;
        const ImVec2 tick[3] = {ImVec2(cx - r, cy), ImVec2(cx - 0.25f * r, cy + 0.7f * r),
                                ImVec2(cx + 1.1f * r, cy - 0.9f * r)};
        draw->AddPolyline(tick, 3, rgb(60, 200, 60), 0, 5.0f * g.s);
    } else if (mark == DoneMark::Cross) {
        const float q = 0.38f * m;
        draw->AddLine(ImVec2(cx - q, cy - q), ImVec2(cx + q, cy + q), rgb(220, 30, 30), 6.0f * g.s);
        draw->AddLine(ImVec2(cx - q, cy + q), ImVec2(cx + q, cy - q), rgb(220, 30, 30), 6.0f * g.s);
    } else if (mark == DoneMark::Note) {
        paint_text(draw, ImVec2(cx, cy), kCentre, "NOTE", FontSpec{FontFamily::Bold, 11.0f * g.s}, rgb(120, 180, 255));
    }
}

// What playlist_rows has worked out about a row before painting, so that paint_row needs no
// pointer or drag state of its own. A row on air is never also marked as sounding or next.
struct RowLook {
    bool on_air = false;
    bool sounding = false;  // still plays, not on air
    bool next = false;
    bool note = false;
    bool hovered = false;
    bool dragged = false;
    // Screen height of the line that shows where the dragged row would land; empty when this row
    // has none to draw.
    std::optional<float> drop_line;
    std::optional<uint8_t> fader;
};

// Paints back to front: tile, buttons, texts, done mark, frame and then the drag shade, which has
// to darken what lies under it. The row's clip encloses these steps, and the PushClipRect and
// PopClipRect calls must stay paired, or later rows would be clipped to this one.
void paint_row(ImDrawList* draw, const RowsInput& in, const RowGeometry& g, Rect row_rect, size_t row,
               const playlist::PlaylistItem& item, const RowLook& look) {
    const float s = g.s;
    const ItemState& state = item.state;
    const bool split = in.faders && in.faders->split;
    draw->PushClipRect(row_rect.min, row_rect.max, true);

    // Tile behind the times, title and lengths.
    paint_gradient_rect(draw, Rect{ImVec2(g.X + 0.25f * g.W, g.top + 2.0f * s), ImVec2(g.X + 0.82f * g.W, g.bottom - 2.0f * s)},
                        0.0f, Stops{rgb(10, 14, 60), rgb(12, 18, 85), rgb(25, 35, 140)});
    // A note has no fader arrow, buttons or lengths; its cells in those columns show only the
    // background.
    if (!look.note) {
        paint_fad_cell(draw, g, item, split, look.fader);
        const Tone start = look.on_air ? Tone(ToneKind::Green) : Tone(ToneKind::Sage);
        // Red means playback stops after this row, either by the item's own flag or because the
        // whole list is in manual mode.
        const Tone stop = item.stop || in.manual ? Tone(ToneKind::Red) : Tone(ToneKind::Sage);
        // These buttons are only painted. The click is sensed for the row as a whole in sense_row,
        // and column_at then tells which button was under the pointer.
        paint_tone_button(draw, shrink(g.cell(Column::Start), 3.0f * s), "", 15.0f * s, start, false, false, s);
        paint_tone_button(draw, shrink(g.cell(Column::Stop), 3.0f * s), "", 15.0f * s, stop, false, false, s);
        paint_tone_button(draw, shrink(g.cell(Column::Edit), 3.0f * s), "", 15.0f * s, Tone(ToneKind::Sky), false,
                          false, s);
    }

    // Start and stop times.
    const RowPlay play{look.on_air, look.sounding};
    // Estimates cover just the rows that were worked out for this frame, so has() must be asked
    // before at().
    const bool estimated = in.starts && in.starts->has(row);
    // The brighter blue marks a row that plays or has an estimated start; other rows get the
    // dimmer one.
    const ImU32 time_colour = play.plays() || estimated ? rgb(120, 160, 255) : rgb(90, 110, 200);
    const RowTimes times =
        row_time_texts(item, play, estimated ? std::optional(local_clock_text(in.starts->at(row))) : std::nullopt);
    const float tx = g.centre_x(Column::Times);
    paint_text(draw, ImVec2(tx, g.line1()), kCentre, times.start, FontSpec{FontFamily::Proportional, 24.0f * s},
               time_colour);
    if (!times.stop.empty())
        paint_text(draw, ImVec2(tx, g.line2()), kCentre, times.stop, FontSpec{FontFamily::Proportional, 13.0f * s},
                   time_colour);

    // Title and status, clipped to their column.
    const float title_x = g.X + 0.385f * g.W + 6.0f * s;
    // This clip is intersected with the row's. With X 0, W 1000 and scale 1 the title has 391 to
    // 714, that is 323, the same width that fit_text gets below.
    draw->PushClipRect(ImVec2(title_x, g.top + 2.0f * s), ImVec2(g.X + 0.72f * g.W - 6.0f * s, g.bottom - 2.0f * s), true);
    const ImU32 title_colour =
        look.note ? rgb(120, 180, 255) : (state.is(Kind::Failed) ? rgb(255, 120, 120) : kWhite);
    const FontSpec title_spec{FontFamily::Bold, 15.0f * s};
    std::string title = title_text(item, look.note);
    // A title that reads right to left begins at its right end, where the
    // column clips: one too long is cut at its end with "…" instead, so its
    // beginning stays in view.
    if (app::reads_rtl(title))
        title = fit_text(title, g.X + 0.72f * g.W - 6.0f * s - title_x,
                         [&](std::string_view t) { return painted_width(t, title_spec); });
    // The rectangle actually painted is kept because the strike-through of a failed item needs the
    // text's real extent.
    const Rect drawn = paint_text(draw, ImVec2(title_x, g.line1()), kLeftCentre, title, title_spec, title_colour);
    // Drawn while the title's clip is still active, so the line through a long title ends at the
    // column's edge as the text does.
    if (state.is(Kind::Failed)) {
        const float mid = 0.5f * (drawn.min.y + drawn.max.y);
        draw->AddLine(ImVec2(drawn.min.x, mid), ImVec2(drawn.max.x, mid), title_colour, 2.0f * s);
    }
    const std::string status = row_status_text(state, play);
    if (!status.empty())
        paint_text(draw, ImVec2(title_x, g.line2()), kLeftCentre, status, FontSpec{FontFamily::Proportional, 12.0f * s},
                   play.plays() ? rgb(255, 90, 90) : rgb(150, 170, 230));
    draw->PopClipRect();

    if (!look.note) {
        // Either text may be empty and is then left out; the other keeps its own line and does not
        // move to the middle.
        const auto [detail, length] = player::playlist_item_text(item);
        const float ix = g.centre_x(Column::IntDur);
        const FontSpec bold{FontFamily::Bold, 15.0f * s};
        if (!detail.empty()) paint_text(draw, ImVec2(ix, g.line1()), kCentre, detail, bold, kWhite);
        if (!length.empty()) paint_text(draw, ImVec2(ix, g.line2()), kCentre, length, bold, kWhite);
    }
    paint_done_cell(draw, g, row_done_mark(state, play));

    // The frame over columns 2 to 7.
    const Rect framed{ImVec2(g.X + 0.05f * g.W, g.top + 2.0f * s), ImVec2(g.X + 0.92f * g.W, g.bottom - 2.0f * s)};
    // At most one frame is drawn: on air goes before next, and next before hovered.
    if (look.on_air) {
        stroke_inside(draw, framed, rgb(230, 20, 20), 1.0f, 2.5f * s);
    } else if (look.next) {
        stroke_inside(draw, framed, kNextAmber, 1.0f, 2.0f * s);
    } else if (look.hovered) {
        stroke_inside(draw, framed, rgb(110, 110, 110), 1.0f, 1.0f);
    }
    if (look.dragged) draw->AddRectFilled(row_rect.min, row_rect.max, rgb(0, 0, 0, 150));
    // The clip ends before the drop line is drawn: a line on the row's edge would otherwise lose
    // part of its thickness.
    draw->PopClipRect();
    if (look.drop_line) {
        const float y = *look.drop_line;
        draw->AddLine(ImVec2(row_rect.min.x, y), ImVec2(row_rect.max.x, y), kNextAmber, 4.0f * s);
        draw->AddCircleFilled(ImVec2(row_rect.min.x + 6.0f * s, y), 6.0f * s, kNextAmber);
    }
}

// --- interaction -------------------------------------------------------------------

// What the pointer did to one row this frame.
struct RowInput {
    bool hovered = false;
    std::optional<int> clicked;  // click count of a primary click (1 or 2)
    bool secondary = false;      // a right-click or a long touch
};

// Turns ImGui's button state into one row's input. A click counts on release and a right-click on
// press, while a long touch counts during the hold. `gesture` tells that a row drag is under way,
// which rules out a long touch.
RowInput sense_row(Rect rect, ImGuiID id, bool gesture) {
    RowInput out;
    const ImRect bb(rect.min, rect.max);
    // ItemAdd returns false for a row that is clipped away; such a row reports no hover and no
    // click.
    if (!ImGui::ItemAdd(bb, id)) return out;
    bool hovered = false, held = false;
    // With this flag ButtonBehavior returns true in the frame of the release, provided that the
    // press began on this row and the pointer is still over it.
    const int flags = int(ImGuiButtonFlags_PressedOnClickRelease) | int(ImGuiButtonFlags_MouseButtonLeft);
    const bool released = ImGui::ButtonBehavior(bb, id, &hovered, &held, flags);
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* store = ImGui::GetStateStorage();
    // The two flags must last from press to release, over several frames. Hashing them with the
    // row's id keeps one row's flags apart from another's.
    const ImGuiID double_key = ImHashStr("double", 0, id), long_key = ImHashStr("long", 0, id);
    out.hovered = hovered;
    // Both flags start afresh at a press; a long-touch flag left from before would swallow this
    // click. A double click reports twice: 1 at the first release and 2 at the second.
    if (hovered && io.MouseClicked[0]) {
        // A double click is told at its second press; it counts at release.
        store->SetBool(double_key, io.MouseDoubleClicked[0]);
        store->SetBool(long_key, false);
    }
    // ImGui keeps the largest squared distance since the press, so the limit is squared too. A
    // pointer that wandered off and came back is still no click.
    const float slop2 = kDragSlop * kDragSlop;
    // True only in the frame where the hold passes the limit, say from 0.49 s to 0.51 s. Testing
    // the present duration alone would open the menu again in each later frame of the hold.
    if (held && !gesture && io.MouseDragMaxDistanceSqr[0] <= slop2 && io.MouseDownDurationPrev[0] < kLongTouchSeconds &&
        io.MouseDownDuration[0] >= kLongTouchSeconds) {
        // Remembered so that lifting the finger after the menu has opened does not also count as a
        // click on the row.
        store->SetBool(long_key, true);
        out.secondary = true;
    }
    if (hovered && io.MouseClicked[1]) out.secondary = true;
    // A press that scrolled the list or became a long touch is no click.
    if (released && io.MouseDragMaxDistanceSqr[0] <= slop2 && !store->GetBool(long_key))
        out.clicked = store->GetBool(double_key) ? 2 : 1;
    return out;
}

// The pointer refers to the item's own string and is good only while the item stays unchanged. The
// text may be empty, so the caller tests for null and for an empty string.
const char* hover_text(const playlist::PlaylistItem& item) {
    if (item.state.is(Kind::Note)) return nullptr;
    if (item.state.is(Kind::Failed)) return item.state.error.c_str();
    return item.path.c_str();
}

// BeginPopup adds these flags itself; BeginPopupEx, used here because the popup is known by its
// id, does not.
constexpr ImGuiWindowFlags kMenuFlags =
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings;

}  // namespace

void estimate_visible_starts(StartTimes& out, player::StartChain& chain, const player::PlayerContext& ctx,
                             size_t first, size_t end) {
    out.first = first;
    // Slot row - first belongs to a row: with first 10 and end 13 there are three slots, and row
    // 12 has slot 2. Filling them with kNone clears the last frame's values and stays as the
    // answer for rows without a start. An end at or below first gives an empty list.
    out.unix_ms.assign(end > first ? end - first : 0, StartTimes::kNone);
    // The chain has to be brought to this range before start_of is asked about its rows.
    chain.reach(ctx, first, end);
    for (size_t row = first; row < end; ++row)
        if (const auto at = chain.start_of(row)) out.unix_ms[row - first] = at->time_since_epoch().count();
}

// Gives one slot per playlist deck, left empty when the deck is not playing. playlist_rows
// searches the slots for a row number, so empty ones never match.
std::array<std::optional<size_t>, engine::kPlaylistDeckCount> sounding_rows(const engine::Decks& decks) {
    std::array<std::optional<size_t>, engine::kPlaylistDeckCount> rows{};
    for (size_t k = 0; k < rows.size(); ++k) {
        const engine::Deck& deck = decks[engine::kFirstPlaylistDeck + k];
        if (deck.playing()) rows[k] = deck.playlist_item;
    }
    return rows;
}

std::string local_clock_text(int64_t unix_ms) {
    // Rounds down on both sides of zero. -1 ms gives -(1000 / 1000) = -1, the second before 1970,
    // where plain division would give 0; -1000 ms gives -1 as well.
    const std::time_t t = std::time_t(unix_ms >= 0 ? unix_ms / 1000 : -((-unix_ms + 999) / 1000));
    std::tm local{};
    // localtime_r returns null for a time it can't convert; the row then shows a dash.
    if (!localtime_r(&t, &local)) return "-";
    return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

// Draws the visible rows and gathers what the user did. For each row the drag is updated first,
// then input is sensed, the row painted, and its menu and click handled. Hover text and
// auto-scroll come after the loop because they concern the list as a whole. The items are only
// read here: changes leave as records in out.actions, a choice in out.choice and the drag state in
// out.drag.
void playlist_rows(const RowsInput& in, RowsOutput out) {
    if (!in.playlist) return;
    const auto& items = in.playlist->items;
    const size_t n = items.size();
    // The distance from one row's top to the next; the content height, the visible range and the
    // row positions must use the same value.
    const float pitch = in.row_height + in.spacing;
    const float s = in.scale;

    // The content keeps its full height so that the scroll bar stays true.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Has to be read before Dummy, which moves the cursor below the content. Scrolling is already
    // part of it, so row tops need no further correction.
    const ImVec2 origin = ImGui::GetCursorScreenPos();  // content top-left, scrolled
    ImGui::Dummy(ImVec2(1.0f, content_height(n, pitch, in.spacing)));

    // The range is worked out in content coordinates: with a pitch of 68 and a scroll of 680, the
    // view begins at the top of row 10.
    const float view_top = ImGui::GetScrollY();
    const RowRange range = visible_rows(view_top, view_top + window->InnerRect.GetHeight(), pitch, n);
    // Runs before the loop because paint_row looks up the starts, and only for the visible rows,
    // so a long playlist does not cost more per frame.
    if (in.starts && in.estimate_rows) in.estimate_rows(range.first, range.end);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Two widths are in use: the row's rectangle, for hits and clipping, spans the list, while the
    // columns are measured from the inner area.
    const float left = in.list.min.x, right = in.list.max.x;
    const float X = in.inner.min.x, W = in.inner.width();
    std::optional<size_t> hovered_row;
    for (size_t row = range.first; row < range.end; ++row) {
        const auto& item = items[row];
        const bool note = item.state.is(Kind::Note);
        const float top = origin.y + float(row) * pitch;
        const float bottom = top + in.row_height;
        const RowGeometry g{X, W, s, top, bottom};
        const Rect rect{ImVec2(left, top), ImVec2(right, bottom)};
        // A row's ids come from its index, whichever rows are above it.
        ImGui::PushID(static_cast<int>(row));
        // Both ids are taken inside PushID, so they differ from row to row. The popup has to be
        // opened and begun with the same menu_id.
        const ImGuiID id = ImGui::GetID("row");
        const ImGuiID menu_id = ImGui::GetID("row_menu");

        // A drag may begin before the row is sensed, so that sense_row already knows of it in this
        // frame. The height limits match the cells, which lie 2 inside the row at scale 1.
        if (in.pointer)
            begin_row_drag(out.drag, row, in.enabled, note, in.selection_held, in.pressed, in.pointer->x,
                           in.pointer->y, X, W, top + 2.0f * s, bottom - 2.0f * s);
        RowLook look;
        // An empty on_air_row equals no row number, so no row is marked when nothing is on air.
        look.on_air = in.on_air_row == row;
        look.sounding = !look.on_air && std::find(in.sounding_rows.begin(), in.sounding_rows.end(),
                                                  std::optional<size_t>(row)) != in.sounding_rows.end();
        look.next = !look.on_air && in.next_item == row;
        look.note = note;
        // Only a pointer over this row counts (both panes may show the list).
        if (in.pointer && in.pointer->x >= left && in.pointer->x <= right)
            look.drop_line = move_row_drag(out.drag, row, in.enabled, in.button_down, in.pointer->y, top, bottom,
                                           in.spacing);
        // Read after move_row_drag, so a press that becomes a drag in this frame is shaded at
        // once.
        look.dragged = out.drag.phase == RowDrag::Phase::Dragging && out.drag.row == row;
        if (in.faders) look.fader = in.faders->at(row);

        // Sensing comes before painting because the hover frame depends on it.
        const RowInput input = sense_row(rect, id, out.drag.under_way());
        look.hovered = input.hovered;
        paint_row(draw, in, g, rect, row, item, look);

        // A right-click and a long touch are treated alike; the pointer's place across the row
        // decides between the action on the rows above and the menu.
        if (input.secondary && in.pointer) {
            if (right_click_marks_above(in.pointer->x, X, W)) {
                out.actions.push_back({RowActionKind::DoneAbove, row});
            } else {
                ImGui::OpenPopupEx(menu_id);
            }
        }
        // Asked for each visible row in each frame, but true only for the row whose menu is open.
        // A menu opened just above appears in this same frame. EndPopup may be called only when
        // this returned true.
        if (ImGui::BeginPopupEx(menu_id, kMenuFlags)) {
            RowMenuInputs menu{in.playlist_open, in.looping, in.follow, row, &item, look.on_air};
            playlist_row_menu(menu, out.choice, out.actions);
            ImGui::EndPopup();
        }
        // Only noted here; the tooltip waits until the loop is done, when the hovered row is
        // known.
        if (input.hovered) hovered_row = row;
        // Two steps can turn the click down: the pointer may be over no column, and click_action
        // may have no action for that column.
        if (input.clicked && in.pointer) {
            if (auto column = column_at(in.pointer->x, X, W))
                if (auto action = click_action(*column, row, in.selection_held, note, look.on_air, *input.clicked))
                    out.actions.push_back(*action);
        }
        ImGui::PopID();
    }

    // The rest is the list's own: the toolkit's hover timer starts again
    // whenever the list's background and a row both claim the pointer.
    ImGuiStorage* store = ImGui::GetStateStorage();
    // Taken after the last PopID, so the ids belong to the list and the rest time survives a
    // change of row.
    const ImGuiID rest_row = ImGui::GetID("hover_row"), rest_time = ImGui::GetID("hover_rested");
    // The row is stored as its number plus one, since 0 is also what a missing entry reads as: row
    // 0 is kept as 1, and 0 means no row.
    const int stored = store->GetInt(rest_row, 0);
    HoverRest rest{stored > 0 ? std::optional<size_t>(size_t(stored - 1)) : std::nullopt, store->GetFloat(rest_time)};
    // During a drag the list is treated as having no hovered row, so no hover text comes up over
    // the drop line.
    const bool due = hover_text_due(rest, out.drag.under_way() ? std::nullopt : hovered_row, ImGui::GetIO().DeltaTime);
    // hover_text_due updates `rest`, so it is written back whether or not the text is due.
    store->SetInt(rest_row, rest.row ? int(*rest.row + 1) : 0);
    store->SetFloat(rest_time, rest.rested);
    // `due` must imply that rest.row is set, as it is read without a test. The text goes through
    // "%s" so that a percent sign in a path is not taken as a format.
    if (due && *rest.row < n)
        if (const char* text = hover_text(items[*rest.row]); text && *text)
            ImGui::SetTooltip("%s", app::visual_text(text).data());

    // A dragged row resting near an edge keeps the list scrolling.
    if (in.pointer && in.button_down && drag_beyond_slop(out.drag, in.button_down, in.pointer->y)) {
        // These are the edges of the visible area on screen, not of the scrolled content.
        const float y = in.pointer->y, top = window->InnerRect.Min.y, bottom = window->InnerRect.Max.y;
        // With the top at 100 and scale 1, any height up to 136 scrolls up, also one above the
        // list. The top is tested first, so it wins where a low list makes both bands overlap.
        if (y - top <= kAutoScrollBand * s) {
            ImGui::SetScrollY(std::max(0.0f, ImGui::GetScrollY() - kAutoScrollStep));
        } else if (bottom - y <= kAutoScrollBand * s) {
            // No upper limit is needed here: ImGui holds the requested value to the largest scroll
            // offset when it applies it.
            ImGui::SetScrollY(ImGui::GetScrollY() + kAutoScrollStep);
        }
    }
}

}  // namespace vyr::views
