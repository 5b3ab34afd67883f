// Sections: decisions / the pane / the Database placeholder.
#include "views/buttonbox/box_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "app/app_state.h"
#include "legacy/text_decode.h"
#include "paths/path_mapping.h"
#include "control/box_actions.h"
#include "views/buttonbox/box_tile.h"
#include "views/paint.h"
#include "views/text_fit.h"

namespace vyr::views {

// --- decisions ---------------------------------------------------------------

CellPlayState cell_play_state(const app::AppState& state, const control::BoxCell& cell) {
    // Flags and times start out false and zero, and a cell that isn't Audio returns them
    // untouched, so a Box or Folder tile never gets a state outline or a progress bar.
    CellPlayState st;
    if (cell.kind != control::BoxCellKind::Audio) return st;
    if (std::optional<size_t> d = control::box_deck_for_path(state, cell.path)) {
        const engine::Deck& deck = state.decks[*d];
        // A deck that was found for the path but has no play control yet counts as loading. A deck
        // with a control is either playing, fading or idle, and all three are read from the
        // control.
        if (const engine::PlayControl* c = deck.control()) {
            st.playing = c->playing.load(std::memory_order_acquire);
            st.fading = c->fading.load(std::memory_order_acquire);
            // The rate is the divisor for both times. With a rate of 0 they stay 0 and
            // draw_progress copes with the empty total. For example, 480000 frames at a rate of
            // 48000 give a total of 10 s, and position 120000 gives 2.5 s played.
            if (deck.sound->rate) {
                st.total = double(deck.sound->frames) / deck.sound->rate;
                st.played = double(c->position.load(std::memory_order_relaxed)) / deck.sound->rate;
            }
        } else {
            st.loading = true;
        }
    }
    // Selection doesn't depend on a deck, so a tile can be selected and playing at once.
    // draw_state_outline decides which of the two shows.
    st.selected = state.selection && paths::same_path(state.selection->path, cell.path);
    return st;
}

std::optional<HeaderStatus> box_header_status(const app::AppState& state) {
    if (state.selection)
        return HeaderStatus{fmt::format("“{}” selected: click a port or a playlist row · Esc cancels", state.selection->title),
                            kAmber};
    // A notice hides the output's name until it is emptied, which draw_button_box_view does on the
    // next left press on a tile.
    if (!state.box_notice.empty()) return HeaderStatus{state.box_notice, kAlertRed};
    const std::string device = schedule::output_device_setting(state.settings.outputs, schedule::OutputKey::Box);
    if (!device.empty()) return HeaderStatus{fmt::format("→ {}", short_label(device)), kLabelBlue};
    return std::nullopt;
}

float box_status_room(float inner_width, float trail_width, float s) {
    // With s = 1 and an inner width of 600, a trail of 200 leaves max(388, 300) = 388. A trail of
    // 500 would leave only 88, so the status gets 300 instead.
    return std::max(inner_width - trail_width - 12 * s, 0.5f * inner_width);
}

std::string time_left_text(double total, double played) {
    // The position can run past the total, and a negative value must not reach the unsigned cast,
    // hence the floor at 0. A total of 65.2 with 3.1 played leaves 62.1, rounded up to 63 and
    // shown as "1:03".
    const auto left = uint64_t(std::ceil(std::max(total - played, 0.0)));
    return fmt::format("{}:{:02}", left / 60, left % 60);
}

Rect tile_rect(Rect area, float s, size_t i) {
    // Eight columns have seven gaps between them and six rows have five. With s = 1 and an area
    // 828 wide, a tile is (828 - 28) / 8 = 100 wide, and tile 9 (column 1, row 1) starts 104 right
    // of the area's left edge.
    const float g = 4 * s;
    const float w = (area.width() - 7 * g) / 8;
    const float h = (area.height() - 5 * g) / 6;
    const float x = area.min.x + float(i % 8) * (w + g);
    const float y = area.min.y + float(i / 8) * (h + g);
    return Rect{ImVec2(x, y), ImVec2(x + w, y + h)};
}

float step_search_bar(float amount, bool open, float dt) {
    // A frame of 0.018 s moves the amount by 0.1. A bar that is closed halfway through opening
    // turns back from where it stands. The clamp lands on exactly 0, which is what the pane tests
    // to leave the bar out.
    const float step = dt / 0.18f;
    return std::clamp(open ? amount + step : amount - step, 0.0f, 1.0f);
}

void open_button_setup(app::AppState& state, size_t index) {
    if (state.folder_view) return;
    // Inside a sub box the first cell is the way up and not a button to edit. In the top box,
    // where box_path is empty, cell 0 can be set up like the others.
    if (index == 0 && !state.box_path.empty()) return;  // "▲ Up"
    const buttonbox::ButtonBox& box = control::open_box(state);
    if (index >= box.buttons.size()) return;
    const buttonbox::Button& b = box.buttons[index];
    control::ButtonSetup setup;
    // The set-up window edits this copy, so the button in the tree stays as it is while the user
    // tries things out.
    setup.button = b;
    setup.index_path = state.box_path;
    // The path runs from the top box down to the button itself: cell 5 inside the sub box at {3}
    // gives {3, 5}. draw_setup_window looks the stored button up again by this path.
    setup.index_path.push_back(index);
    setup.tree_version = state.box_tree_version;
    // True only for a sub box with at least one non-empty button in it. The set-up window uses it
    // to warn before a change of type deletes them.
    setup.had_children = b.kind == buttonbox::ButtonKind::Box &&
                         std::any_of(b.children.buttons.begin(), b.children.buttons.end(),
                                     [](const buttonbox::Button& c) { return c.kind != buttonbox::ButtonKind::Empty; });
    state.button_setup = std::move(setup);
}

// --- the pane ------------------------------------------------------------------

namespace {

// Shared by both panes, as the bar belongs to the one folder view.
struct SearchBarMemory {
    // Runs from 0 (shut) to 1 (fully open) and scales the bar's height.
    float amount = 0;
    std::string query;
    size_t count = 0;
};
SearchBarMemory& search_bar_memory() {
    static SearchBarMemory memory;  // user-interface thread only
    return memory;
}

FontSpec bold(float size) { return FontSpec{FontFamily::Bold, size}; }

// The bar and its contents on a centre line 29s above its bottom edge, so
// they slide with it.
void draw_search_bar(ImDrawList* dl, Rect pane, float s, float top, const SearchBarMemory& bar, double now) {
    // The top edge stays put while the bottom edge moves. Half open, the bar is 29s high and its
    // centre line lies on the top edge, so the clip below shows just the lower half of the text.
    const float bottom = top + 58 * s * bar.amount;
    const float r = corner_radius(4 * s);
    dl->AddRectFilled(ImVec2(pane.min.x, top), ImVec2(pane.max.x, bottom), rgb(10, 16, 52), r);
    dl->AddRect(ImVec2(pane.min.x, top), ImVec2(pane.max.x, bottom), kAmber, r, 0, 2 * s);
    const float line = bottom - 29 * s;
    dl->PushClipRect(ImVec2(pane.min.x, top), ImVec2(pane.max.x, bottom), true);

    const Rect label = paint_text(dl, ImVec2(pane.min.x + 14 * s, line), kLeftCentre, "Search", bold(16 * s), kLabelBlue);
    const std::string count =
        bar.count == 0 ? "nothing found" : bar.count == 1 ? "1 found" : fmt::format("{} found", bar.count);
    const Rect counted = paint_text(dl, ImVec2(pane.max.x - 14 * s, line), kRightCentre, count, bold(18 * s),
                                    bar.count == 0 ? kAlertRed : kLabelBlue);
    // The cursor is on for half a second and off for the next: at 1.2 s the floor is 2, even, so
    // it shows; at 1.7 s it is 3, so it doesn't.
    const bool cursor_on = int64_t(std::floor(now * 2)) % 2 == 0;
    const std::string query = bar.query + (cursor_on ? "▏" : " ");
    // The query gets the room between the label and the count, with a gap on either side, so a
    // long search is cut off there and doesn't run over the count.
    dl->PushClipRect(ImVec2(label.max.x + 12 * s, top), ImVec2(pane.max.x - 28 * s - counted.width(), bottom), true);
    paint_text(dl, ImVec2(label.max.x + 12 * s, line), kLeftCentre, query, bold(32 * s), kWhite);
    dl->PopClipRect();
    dl->PopClipRect();
}

void draw_progress(ImDrawList* dl, Rect t, float s, const CellPlayState& st) {
    const ImVec2 a(t.min.x + 3 * s, t.max.y - 6 * s), b(t.max.x - 3 * s, t.max.y - 3 * s);
    dl->AddRectFilled(a, b, IM_COL32(0, 0, 0, 160), 1);
    // The lower limit on the total avoids dividing by zero for a sound whose length is unknown,
    // and the cap at 1 keeps the bar inside the tile. 3 s of 12 fills a quarter.
    const float frac = float(std::min(st.played / std::max(st.total, 0.001), 1.0));
    dl->AddRectFilled(a, ImVec2(a.x + (b.x - a.x) * frac, b.y), rgb(60, 230, 80), 1);
    paint_shadowed_text(dl, ImVec2(t.max.x - 5 * s, t.max.y - 8 * s), kRightBottom, time_left_text(st.total, st.played),
                        bold(13 * s), kWhite);
}

void draw_state_outline(ImDrawList* dl, Rect t, float s, const CellPlayState& st, double now) {
    const float r = corner_radius(6 * s);
    // One outline is drawn at most, and the order sets the rank: playing or fading hides loading,
    // and either hides the selection's blink.
    if (st.playing) {
        dl->AddRect(t.min, t.max, st.fading ? rgb(255, 160, 40) : rgb(60, 230, 80), r, 0, 3 * s);
    } else if (st.loading) {
        dl->AddRect(t.min, t.max, rgb(120, 160, 255), r, 0, 2 * s);
    } else if (st.selected) {
        // The colour changes every 0.4 s, two and a half times a second.
        const bool bright = int64_t(std::floor(now * 2.5)) % 2 == 0;
        dl->AddRect(t.min, t.max, bright ? kAmber : rgb(140, 100, 10), r, 0, 3.5f * s);
    }
}

}  // namespace

void draw_button_box_view(app::AppState& state, Rect pane, float s, const char* id) {
    ImGui::SetCursorScreenPos(pane.min);
    ImGui::PushID(id);
    // ImGui reads a zero or negative child size as "use the space that is left", so a collapsed
    // pane is held to one pixel.
    const ImVec2 size(std::max(pane.width(), 1.0f), std::max(pane.height(), 1.0f));
    if (!ImGui::BeginChild("button_box_pane", size, false,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground)) {
        // ImGui wants EndChild even when BeginChild returns false, and the pushed id has to be
        // popped on this way out too.
        ImGui::EndChild();
        ImGui::PopID();
        return;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const double now = double(state.now_ns()) / 1e9;

    dl->AddRectFilled(pane.min, pane.max, rgb(0, 0, 0));
    const float header_bottom = pane.min.y + 26 * s;
    dl->AddRectFilled(pane.min, ImVec2(pane.max.x, header_bottom), rgb(14, 22, 70), corner_radius(2 * s));
    const float centre = pane.min.y + 13 * s;
    const std::string trail = control::box_trail(state, false);
    const float inner_left = pane.min.x + 8 * s, inner_right = pane.max.x - 8 * s;
    float trail_right = inner_right;
    // The status goes first because the trail's clip depends on it: the trail ends 12s left of
    // where the drawn status begins.
    if (std::optional<HeaderStatus> status = box_header_status(state)) {
        const FontSpec spec{FontFamily::Proportional, 13 * s};
        const float room = box_status_room(inner_right - inner_left, painted_width(trail, bold(14 * s)), s);
        const std::string shown =
            fit_text(status->text, room, [&](std::string_view t) { return painted_width(t, spec); });
        const Rect drawn = paint_text(dl, ImVec2(inner_right, centre), kRightCentre, shown, spec, status->colour);
        trail_right = drawn.min.x - 12 * s;
        whole_on_hover(drawn, shown != status->text, status->text);
    }
    dl->PushClipRect(ImVec2(pane.min.x, pane.min.y), ImVec2(std::max(trail_right, pane.min.x), header_bottom), true);
    paint_text(dl, ImVec2(inner_left, centre), kLeftCentre, trail, bold(14 * s), kWhite);
    dl->PopClipRect();

    SearchBarMemory& bar = search_bar_memory();
    const bool bar_open = state.folder_view && !state.folder_view->search.empty();
    // Query and count are refreshed only while a search is open. Once it is cleared or the folder
    // closes, the bar slides shut still showing the last search.
    if (bar_open) {
        bar.query = state.folder_view->search;
        bar.count = state.folder_view->matches.size();
    }
    bar.amount = step_search_bar(bar.amount, bar_open, ImGui::GetIO().DeltaTime);
    float grid_top = header_bottom + 4 * s;
    // The grid's top moves down with the bar while its bottom edge stays, so the tiles shrink as
    // the bar opens.
    if (bar.amount > 0) {
        draw_search_bar(dl, pane, s, grid_top, bar, now);
        grid_top += 58 * s * bar.amount + 4 * s;
    }

    // Tile outlines are stroked across their edges (up to 3.5 px wide, with
    // a soft fringe) and the pane's clip stops a pixel inside it: the grid
    // keeps that much room, or the outer columns and the last row lose
    // their borders.
    const float edge = 2 + 2 * s;
    const Rect area{ImVec2(pane.min.x + edge, grid_top), ImVec2(pane.max.x - edge, pane.max.y - edge)};
    const std::vector<control::BoxCell> cells = control::box_page_cells(state);
    const bool numbers = !state.folder_view;
    std::optional<size_t> left_press, right_click;
    for (size_t i = 0; i < cells.size() && i < control::kBoxPageCells; ++i) {
        const control::BoxCell& cell = cells[i];
        const Rect t = tile_rect(area, s, i);
        // The tiles share one sense name, so the pushed index is what tells them apart, and the
        // pane's own id keeps two panes from clashing.
        ImGui::PushID(int(i));
        const Sensed sensed = sense_area(t, ImGui::GetID("bbox"));
        ImGui::PopID();
        const bool hovered = sensed.hovered;
        const CellPlayState st = cell_play_state(state, cell);
        paint_button_tile(dl, t, s, cell, hovered, numbers, i);
        if (st.playing) draw_progress(dl, t, s, st);
        draw_state_outline(dl, t, s, st, now);
        if (sensed.pressed) left_press = i;
        if (sensed.secondary && cell.is_button) right_click = i;
        if (hovered && cell.is_button && cell.kind == control::BoxCellKind::Empty)
            ImGui::SetTooltip("Right-click to set up this button");
    }
    // Presses are acted on after the loop, because one can change the page or the open box while
    // the remaining tiles are still being drawn from the old cells. The old notice is cleared
    // first, so a message set by the press itself is kept.
    if (left_press) {
        state.box_notice.clear();
        control::press_box_cell(state, *left_press);
    }
    if (right_click) open_button_setup(state, *right_click);
    ImGui::EndChild();
    ImGui::PopID();
}

// --- the Database placeholder ---------------------------------------------------

void draw_database_view(app::AppState&, Rect pane, float s, const char* id) {
    (void)id;
    // Draws straight into the current window without a child window, so the id has nothing to
    // name.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(pane.min, pane.max, rgb(70, 70, 70), 2, 0, 1);
    paint_text(dl, ImVec2(pane.min.x + 12 * s, pane.min.y + 10 * s), kLeftTop, "Database", FontSpec{FontFamily::Bold, 22 * s},
               rgb(235, 235, 235));
    paint_text(dl, ImVec2(pane.min.x + 12 * s, pane.min.y + 45 * s), kLeftTop, "Music library search: coming next.",
               FontSpec{FontFamily::Proportional, 16 * s}, rgb(150, 150, 150));
}

}  // namespace vyr::views
