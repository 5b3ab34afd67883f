// The production pane's waveform editor: the main area (waveform, zones,
// envelope, ruler, handles, markers, cursor, playhead) and the overview
// strip below it, with the wheel, the drags, the clicks and the zone menu.
// Its decisions live in waveform_logic.h; this file gathers the pointer and
// paints. User-interface thread, inside the pane's frame.
#pragma once

#include <optional>

#include <imgui.h>

#include "editor/production_view.h"
#include "views/view_hooks.h"

namespace vyr::views {

// What the pointer did to one sensing area this frame.
struct AreaInput {
    Rect rect;
    bool hovered = false;
    bool drag_started = false;  // moved past the drag threshold with the button held
    bool dragged = false;       // a drag of the primary button is in progress
    bool drag_stopped = false;
    bool clicked = false;       // released without a drag
    bool double_clicked = false;
    bool secondary_clicked = false;
    ImVec2 press_pos{};
    std::optional<ImVec2> pointer;  // the latest pointer position, when known
};

// Allocates `rect` (at the layout cursor) as an invisible item that senses
// clicks and drags under `id`.
AreaInput sense_drag_area(const char* id, ImVec2 size);

// One frame of the editor over the allocated areas.
void show_waveform_editor(editor::ProductionView& view, const AreaInput& main, const AreaInput& strip, float scale);

// Paints a trim or zone edge: a line and a grip with three ridges.
void draw_edge_handle(ImDrawList* draw, float x, float top, float bottom, ImU32 colour, float scale);

// The zoom row: "Fit" (request 0), "Zoom +" (0.5), "Zoom −" (2) and the
// pane's cursor line.
void zoom_toolbar(const std::string& line, float height, float scale, std::optional<double>& request, bool enabled);

}  // namespace vyr::views
