// Reading back the text a headless frame drew: each glyph quad in a draw
// list is matched to the toolkit font's glyph by its texture corner, so a
// test reads what a presenter would see (clipped-away glyphs are never
// emitted). Spaces draw nothing and so read as nothing. Header-only.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>
#include <string_view>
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

// `text` as drawn_text reads it back: without its spaces.
inline std::string without_spaces(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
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

// Of the last frame's glyphs whose middle lies in [min, max]: how many
// were drawn, and those cut, by the clip they were drawn under or by the
// toolkit's own trimming of a glyph to a widget's box (a trimmed glyph
// keeps only part of its texture).
struct ClippedGlyphs {
    int drawn = 0;
    std::string cut;
};
inline ClippedGlyphs glyphs_cut_by_clip(ImVec2 min, ImVec2 max) {
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const auto glyph_at = [&](ImVec2 uv) -> const ImFontGlyph* {
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible && uv.x >= g.U0 && uv.x <= g.U1 && uv.y >= g.V0 && uv.y <= g.V1) return &g;
        return nullptr;
    };
    ClippedGlyphs out;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        const ImDrawList* list = dd->CmdLists[l];
        const auto& v = list->VtxBuffer;
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            for (unsigned k = 0; k + 5 < cmd.ElemCount; k += 6) {
                const int i = int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + k)]);
                if (i + 3 >= v.Size) continue;
                const ImFontGlyph* g = glyph_at(v[i].uv);
                if (!g || g != glyph_at(v[i + 2].uv)) continue;
                const ImVec2 a = v[i].pos, b = v[i + 2].pos;
                const ImVec2 mid((a.x + b.x) / 2, (a.y + b.y) / 2);
                if (mid.x < min.x || mid.x > max.x || mid.y < min.y || mid.y > max.y) continue;
                ++out.drawn;
                const ImVec4& c = cmd.ClipRect;
                const bool trimmed = v[i].uv.x != g->U0 || v[i].uv.y != g->V0 || v[i + 2].uv.x != g->U1 ||
                                     v[i + 2].uv.y != g->V1;
                if (trimmed || a.x < c.x || b.x > c.z || a.y < c.y || b.y > c.w) {
                    char utf8[5] = {};
                    ImTextCharToUtf8(utf8, g->Codepoint);
                    out.cut += utf8;
                }
            }
    }
    return out;
}

// Of the last frame, the glyphs drawn as a font's fallback mark (a
// character that font had no glyph for), counted per window that drew
// them: "name": count, each followed by a space; empty when none.
inline std::string fallback_marks_drawn() {
    std::map<std::pair<float, float>, const ImFontGlyph*> marks;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        if (font->FallbackGlyph) marks[{font->FallbackGlyph->U0, font->FallbackGlyph->V0}] = font->FallbackGlyph;
    std::map<std::string, int> where;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        const ImDrawList* list = dd->CmdLists[l];
        const auto& v = list->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            const auto it = marks.find({v[i].uv.x, v[i].uv.y});
            if (it == marks.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1) continue;
            ++where[list->_OwnerName ? list->_OwnerName : "?"];
            i += 3;
        }
    }
    std::string out;
    for (const auto& [name, n] : where) out += "\"" + name + "\": " + std::to_string(n) + " ";
    return out;
}

inline std::string without_spaces(std::string s) {
    std::erase(s, ' ');
    return s;
}

}  // namespace vyr::test
