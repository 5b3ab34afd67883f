// Reading back the text a headless frame drew: each glyph quad in a draw
// list is matched to the toolkit font's glyph by its texture corner, so a
// test reads what a presenter would see (clipped-away glyphs are never
// emitted). Spaces draw nothing and so read as nothing. Header-only.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>
#include <utility>

namespace vyr::test {

// The toolkit's own font has no "…" and would draw it as "?"; this gives
// it a glyph of its own so that a cut text reads back as cut. Call right
// after the HeadlessGui is built, outside a frame.
inline void give_default_font_an_ellipsis() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    ImFont* font = atlas->AddFontDefault();
    atlas->AddCustomRectFontGlyph(font, 0x2026, 7, 2, 7.0f, ImVec2(0, 10));
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
}

struct DrawnText {
    std::string text;  // UTF-8, without spaces
    float right = -FLT_MAX;  // the right edge of the last glyph
    ImVec2 first_centre{-1, -1};
};

// The glyphs `list` drew in `colour` (any colour when 0), in drawing order.
inline DrawnText drawn_text(const ImDrawList* list, ImU32 colour = 0) {
    std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
    for (const ImFontGlyph& g : ImGui::GetIO().Fonts->Fonts[0]->Glyphs)
        if (g.Visible) by_corner[{g.U0, g.V0}] = &g;
    DrawnText out;
    const auto& v = list->VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
        const auto it = by_corner.find({v[i].uv.x, v[i].uv.y});
        if (it == by_corner.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1) continue;
        if (colour && v[i].col != colour) continue;
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, it->second->Codepoint);
        out.text += utf8;
        if (out.first_centre.x < 0)
            out.first_centre = ImVec2((v[i].pos.x + v[i + 2].pos.x) / 2, (v[i].pos.y + v[i + 2].pos.y) / 2);
        out.right = v[i + 2].pos.x;
        i += 3;
    }
    return out;
}

// Every list of the last frame, `colour` glyphs only.
inline DrawnText drawn_text_anywhere(ImU32 colour) {
    DrawnText all;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        DrawnText t = drawn_text(dd->CmdLists[l], colour);
        if (t.text.empty()) continue;
        if (all.text.empty()) all.first_centre = t.first_centre;
        all.text += t.text;
        all.right = t.right;
    }
    return all;
}

// The text of the tooltip the last frame showed; empty when none.
inline std::string tooltip_text() {
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    if (!w || !w->Active) return {};
    return drawn_text(w->DrawList).text;
}

inline std::string without_spaces(std::string s) {
    std::erase(s, ' ');
    return s;
}

}  // namespace vyr::test
