/*
 * Draws the bottom row of four view buttons and one playout mode button, and turns presses into
 * changes of the panes or the mode. Each view button has two halves, one for each pane, and the
 * half pressed decides which pane shows the view. Presses are only noted while the cells are drawn
 * and are applied after the last one, through press_view and step_mode, which are plain functions
 * without drawing.
 */
#include "views/nav_strip.h"

#include <array>

#include "views/view_hooks.h"

namespace vyr::views {

using app::PaneKind;
using player::PlayoutMode;

// A pointer exactly on the middle line counts as right.
NavSide nav_side(const Rect& cell, float pointer_x) {
    const float mx = (cell.min.x + cell.max.x) / 2.0f;
    return pointer_x < mx ? NavSide::Left : NavSide::Right;
}

// Keeps the panes on different views, provided they differ beforehand: asking for a view the other
// pane already shows swaps the two. With Playlist on the left and Database on the right, pressing
// Database's left half gives Database and Playlist. Pressing a view where it already is changes
// nothing.
Panes press_view(Panes panes, NavSide side, PaneKind kind) {
    if (side == NavSide::Left) {
        if (panes.right == kind) panes.right = panes.left;
        panes.left = kind;
    } else {
        if (panes.left == kind) panes.left = panes.right;
        panes.right = kind;
    }
    return panes;
}

PlayoutMode step_mode(PlayoutMode mode) {
    switch (mode) {
        case PlayoutMode::Auto: return PlayoutMode::Manual;
        case PlayoutMode::Manual: return PlayoutMode::LiveAssist;
        case PlayoutMode::LiveAssist: return PlayoutMode::Auto;
    }
    // Reached only by a value outside the enumeration, which the next press then leads back into
    // the cycle.
    return PlayoutMode::LiveAssist;
}

Tone mode_tone(PlayoutMode mode) {
    switch (mode) {
        case PlayoutMode::Auto: return ToneKind::Green;
        case PlayoutMode::LiveAssist: return ToneKind::Blue;
        case PlayoutMode::Manual: return ToneKind::Red;
    }
    return ToneKind::Grey;
}

std::string_view pane_label(PaneKind kind) {
    switch (kind) {
        case PaneKind::Playlist: return "Playlist";
        case PaneKind::ButtonBox: return "Button Box";
        case PaneKind::Database: return "Database";
        case PaneKind::Production: return "Production";
    }
    return "";
}

void content_pane(app::AppState& state, PaneKind kind, Rect pane, float scale, const char* id) {
    switch (kind) {
        case PaneKind::Playlist: draw_playlist_view(state, pane, scale, id); break;
        case PaneKind::ButtonBox: draw_button_box_view(state, pane, scale, id); break;
        case PaneKind::Database: draw_database_view(state, pane, scale, id); break;
        case PaneKind::Production: draw_production_view(state, pane, scale, id); break;
    }
}

namespace {

constexpr std::array<PaneKind, 4> kViews = {PaneKind::Playlist, PaneKind::ButtonBox, PaneKind::Database,
                                            PaneKind::Production};

// The blue highlight of the half of a cell whose pane shows the view.
void paint_half(ImDrawList* draw, Rect half, float s) {
    // The gradient is inset by 2 scaled pixels and its corner radius reduced by as much, so the
    // dark rim keeps an even width around the corners.
    const float r = 8.0f * s;
    draw->AddRectFilled(half.min, half.max, rgb(25, 25, 25), corner_radius(r));
    paint_gradient_rect(draw, shrink(half, 2.0f * s), r - 2.0f * s,
                        {rgb(110, 150, 255), rgb(30, 80, 230), rgb(10, 40, 160)});
    const ImVec2 gloss_min(half.min.x + 4.0f * s, half.min.y + 3.0f * s);
    const ImVec2 gloss_max(half.max.x - 4.0f * s, half.min.y + 0.38f * half.height());
    // In a very small half the insets would turn the gloss rectangle inside out, so it is left
    // out.
    if (gloss_max.x > gloss_min.x && gloss_max.y > gloss_min.y)
        draw->AddRectFilled(gloss_min, gloss_max, rgb(255, 255, 255, 28), corner_radius(0.7f * r));
}

}  // namespace

void draw_nav_strip(app::AppState& state, const MainLayout& layout) {
    const float s = layout.m.s;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImGuiIO& io = ImGui::GetIO();
    const bool enabled = area_enabled();

    std::optional<std::pair<NavSide, PaneKind>> view_press;
    bool mode_press = false;
    for (size_t k = 0; k < layout.nav_cells.size(); ++k) {
        const Rect cell = layout.nav_cells[k];
        ImGui::PushID("nav");
        // The index is only passed in the form of a pointer to be hashed into an ID and is never
        // dereferenced; each cell needs an ID of its own.
        const Sensed sensed = sense_area(cell, ImGui::GetID(reinterpret_cast<void*>(k + 1)));
        ImGui::PopID();
        const bool pressed = enabled && sensed.pressed;
        // The cell after the last view is the mode button, so adding a view to `kViews` also needs
        // another cell in the layout.
        if (k == kViews.size()) {
            const PlayoutMode mode = state.player.playout_mode;
            paint_tone_button(draw, cell, player::mode_label(mode), 26.0f * s, mode_tone(mode), sensed.hovered, false,
                              s);
            if (pressed) mode_press = true;
            continue;
        }
        const PaneKind kind = kViews[k];
        const float mx = (cell.min.x + cell.max.x) / 2.0f;
        paint_tone_button(draw, cell, "", 26.0f * s, ToneKind::Grey, sensed.hovered, false, s);
        if (state.left_pane == kind) paint_half(draw, {cell.min, ImVec2(mx, cell.max.y)}, s);
        if (state.right_pane == kind) paint_half(draw, {ImVec2(mx, cell.min.y), cell.max}, s);
        draw->AddLine(ImVec2(mx, cell.min.y + 4.0f * s), ImVec2(mx, cell.max.y - 4.0f * s), rgb(40, 40, 40),
                      1.5f * s);
        paint_shadowed_text(draw, ImVec2(mx, (cell.min.y + cell.max.y) / 2.0f), kCentre, pane_label(kind),
                            {FontFamily::Bold, 26.0f * s}, kWhite);
        // A press can arrive without a valid mouse position, and then there is no telling which
        // half was meant, so it is dropped.
        if (pressed && ImGui::IsMousePosValid(&io.MousePos)) view_press.emplace(nav_side(cell, io.MousePos.x), kind);
    }

    // Waiting until here lets every cell of this frame be painted from the same pane state, the
    // one the panes themselves were drawn with; the change shows in the next frame.
    if (view_press) {
        const Panes after = press_view({state.left_pane, state.right_pane}, view_press->first, view_press->second);
        state.left_pane = after.left;
        state.right_pane = after.right;
    }
    if (mode_press) state.player.playout_mode = step_mode(state.player.playout_mode);
}

}  // namespace vyr::views
