/*
 * Paints a single Button Box tile from a cell's kind and look, in layers from the background up to
 * the caption. It keeps no state and reads no input: the caller passes in the hover flag and adds
 * any play state on top, so the grid and the set-up preview get the same picture.
 */
#include "views/buttonbox/box_tile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "views/paint.h"

namespace vyr::views {

ImU32 rgba_u32(buttonbox::Rgba c) {
    // Each channel is scaled by alpha in whole numbers, rounding down: 200 at alpha 128 becomes
    // 200 * 128 / 255 = 100. Alpha itself is passed on unscaled.
    const auto pre = [&](uint8_t v) { return ImU32(v) * c.a / 255; };
    return IM_COL32(pre(c.r), pre(c.g), pre(c.b), c.a);
}

void paint_button_tile(ImDrawList* dl, Rect t, float s, const control::BoxCell& cell, bool hovered, bool show_number,
                       size_t index) {
    const float r = corner_radius(6 * s);
    const auto& look = cell.look;
    // An empty cell ignores the colours in its look and is always near black.
    if (cell.kind == control::BoxCellKind::Empty) {
        dl->AddRectFilled(t.min, t.max, rgb(10, 10, 10), r);
    } else if (look.shade == buttonbox::Shade::Solid) {
        dl->AddRectFilled(t.min, t.max, rgba_u32(look.colour1), r);
    } else {
        paint_shaded_rect(dl, t, 6 * s, rgba_u32(look.colour1), rgba_u32(look.colour2),
                          look.shade == buttonbox::Shade::LeftRight);
    }
    dl->AddRect(t.min, t.max, hovered ? rgb(150, 150, 150) : rgb(60, 60, 60), r, 0, 1.5f * s);

    // The number on a dark cap of its own, as the ports' key hints are: a
    // faint number vanished on the light and bright tiles users pick.
    if (show_number)
        paint_capped_text(dl, ImVec2(t.min.x + 5 * s, t.min.y + 3 * s), kLeftTop, std::to_string(index + 1),
                          FontSpec{FontFamily::Proportional, 10 * s}, s);
    if (cell.instant) dl->AddCircleFilled(ImVec2(t.max.x - 8 * s, t.min.y + 8 * s), 4.5f * s, rgb(235, 30, 30));
    if (cell.kind == control::BoxCellKind::Box || cell.kind == control::BoxCellKind::Folder)
        paint_text(dl, ImVec2(t.min.x + 5 * s, t.max.y - 3 * s), kLeftBottom,
                   cell.kind == control::BoxCellKind::Box ? "BOX" : "FOLDER", FontSpec{FontFamily::Bold, 9 * s},
                   IM_COL32(150, 150, 150, 150));
    if (cell.caption.empty()) return;

    // The caption wraps at the tile's width less 12s, its lines left-
    // aligned inside a block centred in the tile.
    const FontSpec spec{look.bold ? FontFamily::Bold : FontFamily::Proportional, drawn_text_px(look.font_size * 1.25f * s)};
    ImFont* font = font_for(spec);
    const float wrap = std::max(1.0f, t.width() - 12 * s);
    // Measuring and drawing below use this same text, size and wrap width. If one of them
    // differed, the block would no longer sit in the centre.
    const std::string_view drawn = wrapped_drawn_text(font, spec.size, cell.caption, wrap);
    const char* b = drawn.data();
    const char* e = b + drawn.size();
    const ImVec2 block = font->CalcTextSizeA(spec.size, FLT_MAX, wrap, b, e);
    // Whole pixels keep the glyphs sharp. A caption larger than the tile starts outside it and is
    // cut by the clip, 3 px inside the edges.
    const ImVec2 pos(std::floor((t.min.x + t.max.x - block.x) / 2), std::floor((t.min.y + t.max.y - block.y) / 2));
    const ImVec4 clip(t.min.x + 3, t.min.y + 3, t.max.x - 3, t.max.y - 3);
    dl->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
    dl->AddText(font, spec.size, pos, rgba_u32(look.text_colour), b, e, wrap, &clip);
    dl->PopClipRect();
}

}  // namespace vyr::views
