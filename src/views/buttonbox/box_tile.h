// One Button Box tile as the grid and the set-up window's preview paint it.
#pragma once

#include <cstddef>

#include <imgui.h>

#include "buttonbox/button_box.h"
#include "control/box_cells.h"
#include "views/view_hooks.h"

namespace vyr::views {

// A button colour as the look keeps it: premultiplied alpha.
ImU32 rgba_u32(buttonbox::Rgba c);

// Paints `cell` into `tile`: background by kind and shade, outline
// (lighter while hovered), number (index + 1) on its dark cap when
// `show_number`, the red dot of an instant cell, the BOX / FOLDER badge and
// the wrapped caption.
void paint_button_tile(ImDrawList* dl, Rect tile, float scale, const control::BoxCell& cell, bool hovered,
                       bool show_number, size_t index);

}  // namespace vyr::views
