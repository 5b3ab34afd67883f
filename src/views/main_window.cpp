#include "views/main_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "views/main_layout.h"
#include "views/nav_strip.h"
#include "views/paint.h"
#include "views/ports/ports_strip.h"
#include "views/track_detail.h"
#include "views/view_hooks.h"

namespace vyr::views {

bool main_window_disabled(const app::AppState& state) {
    return (state.config && state.config->shown_last_frame) || state.pending_box_import.has_value();
}

namespace {

constexpr ImGuiWindowFlags kAreaFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse |
                                        ImGuiWindowFlags_NoBackground;

// A see-through layer over the inert area: it takes no input and lies in
// front of the area and everything drawn in it (the panes' own child
// windows included), behind the windows that stay active.
void dim_area(const Rect& area) {
    ImGui::SetNextWindowPos(area.min);
    ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()));
    ImGui::SetNextWindowBgAlpha(0.0f);
    const ImGuiWindowFlags flags = kAreaFlags | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing;
    if (ImGui::Begin("##main_dim", nullptr, flags))
        ImGui::GetWindowDrawList()->AddRectFilled(area.min, area.max, rgb(0, 0, 0, 120));
    // Right above the area and below every other window, however the
    // windows were ordered when it last showed.
    ImGuiWindow* dim = ImGui::GetCurrentWindow();
    ImGui::End();
    ImGui::BringWindowToDisplayBack(dim);
    if (ImGuiWindow* main = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayBack(main);
}

}  // namespace

void draw_main_window(app::AppState& state) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const Rect area{viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y)};
    const bool disabled = main_window_disabled(state);

    ImGui::SetNextWindowPos(area.min);
    ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // Begin and End are always paired, whatever Begin says: an unbalanced
    // GUI stack must never take the program down.
    ImGui::Begin("##main", nullptr, kAreaFlags);
    ImGui::PopStyleVar(3);
    ImGui::BeginDisabled(disabled);
    // Its black ground is the frame's clear colour (the application's
    // clear_color), not a fill of its own.

    const MainLayout layout = main_layout(area, longest_port_list(state), state.settings.clock_bar);
    const float s = layout.m.s;

    // 1. The ports, then what was pressed on them, before anything else
    // reads the decks.
    PortActions actions;
    draw_ports_strip(state, layout, actions);
    apply_port_actions(state, actions);
    // 2-5. Info panel, panes, clock bar, nav strip.
    draw_info_panel(state, layout.info, s);
    content_pane(state, state.left_pane, layout.left_pane, s, "left");
    content_pane(state, state.right_pane, layout.right_pane, s, "right");
    if (state.settings.clock_bar) draw_clock_bar(state, layout.clock, s);
    draw_nav_strip(state, layout);

    ImGui::EndDisabled();
    ImGui::End();
    if (disabled) dim_area(area);

    // 6. The windows over the main window; 7. the configuration window.
    show_track_detail_window(state);
    draw_button_box_windows(state);
    show_config_window(state);
}

}  // namespace vyr::views
