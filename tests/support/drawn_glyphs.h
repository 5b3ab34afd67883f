// Reading back the glyphs of a headless frame with their size and colour,
// and what lies beneath them, for tests of legibility: each glyph quad is
// matched to the glyph it was baked as (any font of the atlas), the shapes
// drawn before it are blended at a point, and the two compared by the web's
// contrast ratio. Header-only.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace vyr::test {

struct DrawnGlyph {
    ImWchar codepoint = 0;
    float px = 0;  // the size the glyph was drawn at
    ImVec2 min, max;
    ImU32 colour = 0;
    const ImDrawList* list = nullptr;
    int first_index = 0;  // where its triangles start in the list's index buffer
    ImVec4 clip;          // the clip rectangle it was drawn under
    // Whether the clip cuts some of it off on screen.
    bool cut() const { return min.x < clip.x || min.y < clip.y || max.x > clip.z || max.y > clip.w; }
};

// Every whole glyph quad of the last frame, in drawing order. A quad is
// known by the texture corners of a glyph of any font in the atlas; its
// drawn size is the font's size times how far the quad was scaled.
inline std::vector<DrawnGlyph> drawn_glyphs() {
    std::map<std::pair<float, float>, std::pair<const ImFont*, const ImFontGlyph*>> by_corner;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) by_corner[{g.U0, g.V0}] = {font, &g};
    std::vector<DrawnGlyph> out;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        const ImDrawList* list = dd->CmdLists[l];
        const auto& v = list->VtxBuffer;
        const auto& idx = list->IdxBuffer;
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            for (unsigned k = 0; k + 5 < cmd.ElemCount; k += 6) {
                const int i = int(cmd.VtxOffset + idx[int(cmd.IdxOffset + k)]);
                if (i + 3 >= v.Size) continue;
                const auto it = by_corner.find({v[i].uv.x, v[i].uv.y});
                if (it == by_corner.end()) continue;
                const auto [font, g] = it->second;
                if (v[i + 2].uv.x != g->U1 || v[i + 2].uv.y != g->V1) continue;  // trimmed by a clip
                const float glyph_h = g->Y1 - g->Y0;
                if (glyph_h < 2.0f) continue;  // too flat to measure
                out.push_back({ImWchar(g->Codepoint), font->FontSize * (v[i + 2].pos.y - v[i].pos.y) / glyph_h,
                               v[i].pos, v[i + 2].pos, v[i].col, list, int(cmd.IdxOffset + k), cmd.ClipRect});
            }
    }
    return out;
}

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};
inline Rgba unpack(ImU32 c) {
    return {float((c >> IM_COL32_R_SHIFT) & 0xFF), float((c >> IM_COL32_G_SHIFT) & 0xFF),
            float((c >> IM_COL32_B_SHIFT) & 0xFF), float((c >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f};
}

// The untextured shapes drawn in `list` from index `from` to `until`, each
// laid at `p` over the colour before it by its alpha (shaded shapes by
// their colour at that point), starting from `start`.
inline Rgba lay_shapes(const ImDrawList* list, int from, int until, ImVec2 p, Rgba start) {
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    Rgba out = start;
    const auto& v = list->VtxBuffer;
    for (const ImDrawCmd& cmd : list->CmdBuffer)
        for (unsigned k = 0; k + 2 < cmd.ElemCount && int(cmd.IdxOffset + k) < until; k += 3) {
            if (int(cmd.IdxOffset + k) < from) continue;
            const ImDrawVert* t[3];
            for (int j = 0; j < 3; ++j) t[j] = &v[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + k) + j])];
            if (t[0]->uv.x != white.x || t[0]->uv.y != white.y) continue;
            const float d = (t[1]->pos.y - t[2]->pos.y) * (t[0]->pos.x - t[2]->pos.x) +
                            (t[2]->pos.x - t[1]->pos.x) * (t[0]->pos.y - t[2]->pos.y);
            if (std::abs(d) < 1e-6f) continue;
            const float w0 = ((t[1]->pos.y - t[2]->pos.y) * (p.x - t[2]->pos.x) +
                              (t[2]->pos.x - t[1]->pos.x) * (p.y - t[2]->pos.y)) / d;
            const float w1 = ((t[2]->pos.y - t[0]->pos.y) * (p.x - t[2]->pos.x) +
                              (t[0]->pos.x - t[2]->pos.x) * (p.y - t[2]->pos.y)) / d;
            const float w2 = 1.0f - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            const Rgba a = unpack(t[0]->col), b = unpack(t[1]->col), c = unpack(t[2]->col);
            const Rgba here{w0 * a.r + w1 * b.r + w2 * c.r, w0 * a.g + w1 * b.g + w2 * c.g,
                            w0 * a.b + w1 * b.b + w2 * c.b, w0 * a.a + w1 * b.a + w2 * c.a};
            out = {here.r * here.a + out.r * (1 - here.a), here.g * here.a + out.g * (1 - here.a),
                   here.b * here.a + out.b * (1 - here.a), 1};
        }
    return out;
}

// The colour the untextured shapes drawn in `list` before index `until`
// leave at `p`, over black.
inline Rgba colour_beneath(const ImDrawList* list, int until, ImVec2 p) {
    return lay_shapes(list, 0, until, p, Rgba{0, 0, 0, 1});
}

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them.
inline double luminance(const Rgba& c) {
    const auto lin = [](float v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}
inline double contrast(const Rgba& a, const Rgba& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `ink` laid over `under` by its own alpha, as the frame shows it.
inline Rgba over(const Rgba& ink, const Rgba& under) {
    return {ink.r * ink.a + under.r * (1 - ink.a), ink.g * ink.a + under.g * (1 - ink.a),
            ink.b * ink.a + under.b * (1 - ink.a), 1};
}

}  // namespace vyr::test
