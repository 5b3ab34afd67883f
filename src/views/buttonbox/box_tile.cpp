#include "views/buttonbox/box_tile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "app/new_app.h"

namespace vyr::views {

int rnd(float v) { return int(std::lround(v)); }

ImU32 rgba_u32(buttonbox::Rgba c) {
    // Premultiplied, as the look keeps its colours.
    const auto pre = [&](uint8_t v) { return ImU32(v) * c.a / 255; };
    return IM_COL32(pre(c.r), pre(c.g), pre(c.b), c.a);
}

void paint_shaded_rect(ImDrawList* dl, ImVec2 min, ImVec2 max, float radius, ImU32 from, ImU32 to,
                       bool left_to_right) {
    const int first = dl->VtxBuffer.Size;
    dl->AddRectFilled(min, max, IM_COL32_WHITE, radius);
    const int last = dl->VtxBuffer.Size;
    const ImVec2 end = left_to_right ? ImVec2(max.x, min.y) : ImVec2(min.x, max.y);
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(dl, first, last, min, end, from, to);
}

ImFont* bold_face(float px) {
    ImFont* f = app::bold_font_for(px);
    return f ? f : ImGui::GetFont();
}

void paint_shadowed_text(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, ImU32 colour, std::string_view text) {
    const float off = std::max(1.0f, size / 18.0f);
    dl->AddText(font, size, ImVec2(pos.x + off, pos.y + off), IM_COL32(0, 0, 0, 200), text.data(),
                text.data() + text.size());
    dl->AddText(font, size, pos, colour, text.data(), text.data() + text.size());
}

void paint_button_tile(ImDrawList* dl, ImVec2 min, ImVec2 max, float s, const BoxCell& cell, bool hovered,
                       bool show_number, size_t index) {
    const float r = float(std::clamp(rnd(6 * s), 0, 255));
    const auto& look = cell.look;
    if (cell.kind == BoxCellKind::Empty) {
        dl->AddRectFilled(min, max, IM_COL32(10, 10, 10, 255), r);
    } else if (look.shade == buttonbox::Shade::Solid) {
        dl->AddRectFilled(min, max, rgba_u32(look.colour1), r);
    } else {
        paint_shaded_rect(dl, min, max, 6 * s, rgba_u32(look.colour1), rgba_u32(look.colour2),
                          look.shade == buttonbox::Shade::LeftRight);
    }
    dl->AddRect(min, max, hovered ? IM_COL32(150, 150, 150, 255) : IM_COL32(60, 60, 60, 255), r, 0, 1.5f * s);

    ImFont* regular = ImGui::GetFont();
    if (show_number) {
        const std::string n = std::to_string(index + 1);
        dl->AddText(regular, 10 * s, ImVec2(min.x + 5 * s, min.y + 3 * s), IM_COL32(110, 110, 110, 110), n.c_str());
    }
    if (cell.instant) dl->AddCircleFilled(ImVec2(max.x - 8 * s, min.y + 8 * s), 4.5f * s, IM_COL32(235, 30, 30, 255));
    if (cell.kind == BoxCellKind::Box || cell.kind == BoxCellKind::Folder) {
        const char* badge = cell.kind == BoxCellKind::Box ? "BOX" : "FOLDER";
        ImFont* f = bold_face(9 * s);
        const float h = f->CalcTextSizeA(9 * s, FLT_MAX, 0, badge).y;
        dl->AddText(f, 9 * s, ImVec2(min.x + 5 * s, max.y - 3 * s - h), IM_COL32(150, 150, 150, 150), badge);
    }
    if (cell.caption.empty()) return;
    const float size = look.font_size * 1.25f * s;
    ImFont* font = look.bold ? bold_face(size) : regular;
    const float wrap = std::max(1.0f, (max.x - min.x) - 12 * s);
    const char* b = cell.caption.c_str();
    const char* e = b + cell.caption.size();
    const ImVec2 block = font->CalcTextSizeA(size, FLT_MAX, wrap, b, e);
    const ImVec2 pos(std::floor((min.x + max.x - block.x) / 2), std::floor((min.y + max.y - block.y) / 2));
    const ImVec4 clip(min.x + 3, min.y + 3, max.x - 3, max.y - 3);
    dl->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
    dl->AddText(font, size, pos, rgba_u32(look.text_colour), b, e, wrap, &clip);
    dl->PopClipRect();
}

}  // namespace vyr::views
