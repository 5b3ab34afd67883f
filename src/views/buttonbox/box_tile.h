// One Button Box tile as the grid and the set-up window's preview paint it,
// and the small painters it needs.
#pragma once

#include <cstddef>
#include <string_view>

#include <imgui.h>

#include "buttonbox/button_box.h"
#include "views/buttonbox/box_cells.h"

namespace vyr::views {

// Rounds halves away from zero, as sizes derived from the UI scale are.
int rnd(float v);

ImU32 rgba_u32(buttonbox::Rgba c);

// A rounded rectangle whose colour runs from `from` at the left (or top)
// edge to `to` at the right (or bottom) edge.
void paint_shaded_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, float radius, ImU32 from, ImU32 to,
                       bool left_to_right);

// `text` drawn with a black shadow (alpha 200) offset by size / 18, at
// least one point.
void paint_shadowed_text(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 colour, std::string_view text);

// The bold face for `px`, or the default font outside the program's own
// GUI context (tests).
ImFont* bold_face(float px);

// Paints `cell` into [min, max]: background by kind and shade, outline
// (lighter while hovered), number (index + 1) when `show_number`, the red
// dot of an instant cell, the BOX / FOLDER badge and the wrapped caption.
void paint_button_tile(ImDrawList* dl, ImVec2 min, ImVec2 max, float scale, const BoxCell& cell, bool hovered,
                       bool show_number, size_t index);

}  // namespace vyr::views
