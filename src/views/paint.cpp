// Sections: colours and fonts / tones / rounded fills / text / buttons /
// level meter / shared look.
#include "views/paint.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "app/ui_fonts.h"
#include "app/visual_text.h"
#include "views/text_fit.h"

namespace vyr::views {

namespace {

// The test is negated so that not-a-number lands here too and becomes 0. Clamping comes before
// rounding, so the cast to a byte is in range; halves round up, so 45.5 gives 46.
uint8_t channel(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(std::lround(v));
}

}  // namespace

// --- colours and fonts ---------------------------------------------------------

float corner_radius(float r) {
    // Not-a-number fails this comparison as well, so it leaves here as 0 and never reaches the
    // rounding. A radius of 2.5 comes out as 3.
    if (!(r > 0.0f)) return 0.0f;
    return std::min(std::round(r), 255.0f);
}

namespace {

app::FaceKind face_of(FontFamily family) {
    switch (family) {
        case FontFamily::Bold: return app::FaceKind::Bold;
        case FontFamily::Monospace: return app::FaceKind::Mono;
        case FontFamily::Proportional: break;
    }
    // Proportional breaks out of the switch to this line, and so would a value outside the enum.
    return app::FaceKind::Regular;
}

}  // namespace

// Both measuring (drawn_rect) and drawing (add_text) take their size from here; if only one did,
// small texts would be laid out narrower than they are painted. Not-a-number passes through
// unchanged.
float drawn_text_px(float size) { return std::isnan(size) ? size : std::max(size, app::kMinTextPx); }

// Tries the sources from best to plainest: the application's fonts at the floored size, then the
// registered bold face for Bold, then the atlas. Each step falls through when it has nothing to
// give.
ImFont* font_for(const FontSpec& spec) {
    if (app::UiFonts* fonts = app::current_ui_fonts())
        if (ImFont* font = fonts->font(face_of(spec.family), drawn_text_px(spec.size))) return font;
    if (spec.family == FontFamily::Bold)
        if (ImFont* bold = app::bold_font_for(spec.size)) return bold;
    // The atlas's first font is taken ahead of the current one, so a font the caller has pushed
    // doesn't change the result.
    ImGuiIO& io = ImGui::GetIO();
    if (io.Fonts && !io.Fonts->Fonts.empty()) return io.Fonts->Fonts[0];
    return ImGui::GetFont();
}

// A `by` larger than half a side turns the result inside out, with a negative width or height.
// rounded_rim then limits its radius to 0, and sense_area ignores such a rectangle.
Rect shrink(Rect rect, float by) { return {ImVec2(rect.min.x + by, rect.min.y + by), ImVec2(rect.max.x - by, rect.max.y - by)}; }

// --- tones -------------------------------------------------------------------------

ImU32 tint_level(ImU32 colour, int k) {
    // Single precision on purpose: a grey floor of exactly half a level
    // (130 × 0.35 = 45.5) must round up, as the tones were designed.
    const float r = float(red_of(colour)), g = float(green_of(colour)), b = float(blue_of(colour));
    // The floor of 1 keeps black from dividing by zero: its channels are 0, so what remains is the
    // grey floor, 0.35 × k.
    const float lum = std::max(0.299f * r + 0.587f * g + 0.114f * b, 1.0f);
    auto one = [&](float c) {
        // Worked for pure red at k = 200: lum is 76.2, so red comes to 200 × (0.65 × 255 / 76.2 +
        // 0.35), about 505, and is capped at 255, while green and blue get 200 × 0.35 = 70. The
        // cap means a strong hue can end up less bright than grey level k.
        return channel(double(255.0f * std::min(1.0f, (float(k) / 255.0f) * (0.65f * c / lum + 0.35f))));
    };
    // The source colour's alpha is dropped: a tinted stop is opaque.
    return rgb(one(r), one(g), one(b));
}

Stops tint_stops(ImU32 colour, int top, int middle, int bottom) {
    return {tint_level(colour, top), tint_level(colour, middle), tint_level(colour, bottom)};
}

Stops tone_stops(const Tone& tone) {
    switch (tone.kind) {
        case ToneKind::Grey: return {rgb(200, 200, 200), rgb(130, 130, 130), rgb(80, 80, 80)};
        case ToneKind::Blue: return {rgb(110, 150, 255), rgb(30, 80, 230), rgb(10, 40, 160)};
        case ToneKind::Green: return {rgb(120, 230, 120), rgb(30, 160, 40), rgb(10, 90, 20)};
        case ToneKind::Orange: return {rgb(255, 190, 100), rgb(220, 120, 20), rgb(140, 60, 0)};
        case ToneKind::Yellow: return {rgb(250, 225, 120), rgb(190, 150, 30), rgb(110, 85, 10)};
        case ToneKind::Dim: return {rgb(110, 110, 110), rgb(70, 70, 70), rgb(45, 45, 45)};
        case ToneKind::Sage: return {rgb(140, 175, 140), rgb(80, 115, 80), rgb(45, 70, 45)};
        case ToneKind::Red: return {rgb(255, 140, 140), rgb(200, 50, 50), rgb(120, 20, 20)};
        case ToneKind::Sky: return {rgb(150, 190, 255), rgb(70, 130, 220), rgb(30, 70, 150)};
        // These levels are the Grey tone's own three stops, so a button tinted with a middle grey
        // looks the same as a Grey one.
        case ToneKind::Tint: return tint_stops(tone.tint, 200, 130, 80);
    }
    // Reached only by a kind outside the enum. The call goes one level deep, since Grey has its
    // own case.
    return tone_stops(Tone(ToneKind::Grey));
}

ImU32 lighten(ImU32 colour, float amount) {
    // Moves by a share of the distance left to 255, so a channel can't pass white for amounts up
    // to 1: 100 at 0.15 becomes 100 + 155 × 0.15 = 123.25, stored as 123.
    auto one = [&](int c) { return channel(c + (255 - c) * double(amount)); };
    return rgb(one(red_of(colour)), one(green_of(colour)), one(blue_of(colour)), alpha_of(colour));
}

Stops hovered_stops(const Stops& s) { return {lighten(s.top, 0.15f), lighten(s.middle, 0.10f), s.bottom}; }

ImU32 blend(ImU32 a, ImU32 b, float t) {
    // Not-a-number is caught before the clamp, which would let it through; channel() would then
    // turn every channel, alpha included, into 0. As it is, the result is plain `a`.
    const double f = std::isnan(t) ? 0.0 : std::clamp(double(t), 0.0, 1.0);
    auto one = [&](int x, int y) { return channel(x + (y - x) * f); };
    return rgb(one(red_of(a), red_of(b)), one(green_of(a), green_of(b)), one(blue_of(a), blue_of(b)),
               one(alpha_of(a), alpha_of(b)));
}

ImU32 gradient_at(const Stops& s, float t) {
    // Each half of the gradient is stretched to a full 0..1 blend: t = 0.25 is halfway from top to
    // middle, t = 0.75 halfway from middle to bottom. Both halves give exactly the middle stop at
    // 0.5, so there is no seam, and blend() clamps a t outside 0..1.
    if (t < 0.5f) return blend(s.top, s.middle, 2.0f * t);
    return blend(s.middle, s.bottom, 2.0f * t - 1.0f);
}

// --- rounded fills -----------------------------------------------------------------

std::array<ImVec2, 28> rounded_rim(Rect rect, float radius) {
    // The outer max covers an inverted rectangle, whose half sizes are negative: its limit becomes
    // 0 and the corners are square.
    const float limit = std::max(std::min(rect.width() / 2.0f, rect.height() / 2.0f), 0.0f);
    float r = std::isnan(radius) ? limit : std::min(radius, limit);
    r = std::max(r, 0.0f);
    // The order is tied to the start angles below: top right, bottom right, bottom left, top left.
    // Swapping two centres would make the rim cross itself.
    const ImVec2 centres[4] = {
        {rect.max.x - r, rect.min.y + r},
        {rect.max.x - r, rect.max.y - r},
        {rect.min.x + r, rect.max.y - r},
        {rect.min.x + r, rect.min.y + r},
    };
    std::array<ImVec2, 28> rim;
    constexpr double kStep = 15.0 * M_PI / 180.0;
    for (int corner = 0; corner < 4; ++corner) {
        // Screen y grows downwards, so rising angles run clockwise. Corner 0 sweeps from -90°
        // (straight above its centre) to 0° (straight to its right), and corner 1 goes on from 0°
        // to 90°. The straight sides need no points of their own: they join one arc's last point
        // to the next arc's first.
        const double start = (-90.0 + 90.0 * corner) * M_PI / 180.0;
        for (int k = 0; k < 7; ++k) {
            const double a = start + k * kStep;
            rim[size_t(corner * 7 + k)] = ImVec2(centres[corner].x + r * float(std::cos(a)),
                                                 centres[corner].y + r * float(std::sin(a)));
        }
    }
    // There are 28 points even at radius 0, where each corner's seven coincide, so paint_fan can
    // rely on a fixed count.
    return rim;
}

namespace {

// One fan: the centre, then the rim, each vertex coloured by `colour_of`.
template <class ColourOf>
void paint_fan(ImDrawList* draw, Rect rect, float radius, ColourOf colour_of) {
    if (!draw) return;
    const auto rim = rounded_rim(rect, radius);
    // The atlas's white pixel leaves the vertex colours as they are when the texture is multiplied
    // in.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    constexpr int kRim = 28;
    // The reservation must match what is written below exactly: 28 triangles make 84 indices, and
    // the centre plus 28 rim points make 29 vertices.
    draw->PrimReserve(kRim * 3, kRim + 1);
    // Read after PrimReserve, which may start a new vertex offset and reset the counter, and
    // before the first PrimWriteVtx, which advances it.
    const auto base = ImDrawIdx(draw->_VtxCurrentIdx);
    const ImVec2 centre((rect.min.x + rect.max.x) / 2.0f, (rect.min.y + rect.max.y) / 2.0f);
    draw->PrimWriteVtx(centre, uv, colour_of(centre));
    for (const ImVec2& p : rim) draw->PrimWriteVtx(p, uv, colour_of(p));
    // Vertex 0 is the centre and 1 to 28 are the rim. The loop makes 27 triangles (0, i, i + 1);
    // the last one, written after it, closes the ring from 28 back to 1.
    for (int i = 1; i < kRim; ++i) {
        draw->PrimWriteIdx(base);
        draw->PrimWriteIdx(ImDrawIdx(base + i));
        draw->PrimWriteIdx(ImDrawIdx(base + i + 1));
    }
    draw->PrimWriteIdx(base);
    draw->PrimWriteIdx(ImDrawIdx(base + kRim));
    draw->PrimWriteIdx(ImDrawIdx(base + 1));
}

}  // namespace

void paint_gradient_rect(ImDrawList* draw, Rect rect, float radius, const Stops& stops) {
    const float height = std::max(rect.height(), 1.0f);
    // Colours are worked out at the vertices only and interpolated between them. The centre lies
    // at half the height, so it gets the middle stop, while the rim's top and bottom edges get the
    // outer two; without the centre vertex the middle stop would be lost on a box with small
    // corners.
    paint_fan(draw, rect, radius, [&](ImVec2 p) { return gradient_at(stops, (p.y - rect.min.y) / height); });
}

void paint_shaded_rect(ImDrawList* draw, Rect rect, float radius, ImU32 from, ImU32 to, bool horizontal) {
    // At least 1, so an empty rectangle doesn't divide by zero.
    const float span = std::max(horizontal ? rect.width() : rect.height(), 1.0f);
    paint_fan(draw, rect, radius, [&](ImVec2 p) {
        const float along = horizontal ? p.x - rect.min.x : p.y - rect.min.y;
        return blend(from, to, std::clamp(along / span, 0.0f, 1.0f));
    });
}

// --- text ---------------------------------------------------------------------------

namespace {

// The font for one text: the family's (the system's fonts gain what the
// text lacks as it is drawn); with the toolkit's own font only, the bold
// face where the text holds a character the regular font lacks and the
// bold face has (arrows and ellipses). `text` is the stored (logical) text.
ImFont* font_for_text(const FontSpec& spec, std::string_view text) {
    if (app::UiFonts* fonts = app::current_ui_fonts(); fonts && fonts->installed()) return font_for(spec);
    ImFont* font = font_for(spec);
    if (!font || spec.family == FontFamily::Bold) return font;
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Plain ASCII leaves early, which spares most labels the shaping and the glyph search below.
    if (ascii) return font;
    // The search runs over the visual form because those are the characters that get drawn, and
    // they may differ from the stored ones.
    const std::string_view drawn = app::visual_text(text);
    const char* p = drawn.data();
    const char* end = drawn.data() + drawn.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        // The first character the regular font lacks decides for the whole text, so one line isn't
        // set in a mix of two faces.
        if (!font->FindGlyphNoFallback(ImWchar(c))) {
            if (ImFont* bold = app::bold_font_for(spec.size)) return bold;
            return font;
        }
    }
    return font;
}

// The rectangle of `drawn` (a text already in visual order) in `font`.
Rect drawn_rect(ImVec2 at, Anchor anchor, ImFont* font, std::string_view drawn, const FontSpec& spec) {
    const float px = drawn_text_px(spec.size);
    // An empty text, or one with no font, has no width but keeps its line height, so it still
    // anchors vertically like any other.
    ImVec2 size(0.0f, px);
    if (font && !drawn.empty())
        size = font->CalcTextSizeA(px, FLT_MAX, 0.0f, drawn.data(), drawn.data() + drawn.size());
    // With x = 100 and a text 40 wide, the left edge is 100 for anchor 0, 80 for 0.5 and 60 for 1.
    const ImVec2 min(at.x - anchor.x * size.x, at.y - anchor.y * size.y);
    return {min, ImVec2(min.x + size.x, min.y + size.y)};
}

// A text as it is measured and drawn: its visual form and its font. Both
// the width and the glyphs come from the same string, so a right-to-left
// title is laid out as wide as it is drawn.
struct Drawn {
    // A view, not a copy: the characters belong to the caller or to visual_text, so a Drawn is
    // made and used up within one paint call.
    std::string_view text;
    ImFont* font;
};

Drawn drawn_form(std::string_view text, const FontSpec& spec) {
    // The font is settled first because font_for_text may call visual_text itself. The view that
    // is kept comes from the last call, with no other between it and its use.
    ImFont* font = font_for_text(spec, text);
    return {app::visual_text(text), font};
}

}  // namespace

void sized_text(std::string_view text, const FontSpec& spec) {
    const Drawn d = drawn_form(text, spec);
    if (!d.font) {
        ImGui::TextUnformatted(d.text.data(), d.text.data() + d.text.size());
        return;
    }
    ImGui::PushFont(d.font);
    // The toolkit multiplies the font's own size by this scale: a 13 px font asked for at 26 gets
    // 2.
    ImGui::SetWindowFontScale(spec.size / std::max(d.font->FontSize, 1.0f));
    ImGui::TextUnformatted(d.text.data(), d.text.data() + d.text.size());
    // The scale belongs to the window and outlasts PopFont, so without this line every later
    // widget in the window would change size. It goes back to 1, not to a scale the caller had
    // set.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
}

Rect text_rect(ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec) {
    const Drawn d = drawn_form(text, spec);
    return drawn_rect(at, anchor, d.font, d.text, spec);
}

std::string_view wrapped_drawn_text(ImFont* font, float px, std::string_view text, float wrap) {
    if (!font || !app::holds_rtl(text)) return text;
    // The breaks are found on the stored text with the toolkit's own rule;
    // its letters unjoined are a little wider than joined, so each line
    // still fits once shaped.
    thread_local std::string lines;
    // The buffer outlives the call because the returned view may rest on it, and it keeps its
    // capacity for the next one. Another call on this thread overwrites it, so a result must be
    // used before then.
    lines.clear();
    const float scale = px / std::max(font->FontSize, 1.0f);
    size_t start = 0;
    // The `<=` lets a text that ends in a line break give one last empty line: for "a\n" the
    // second round starts at 2, which equals the size.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        const char* p = text.data() + start;
        const char* end = text.data() + nl;
        bool first = true;
        // The body runs at least once, so an empty paragraph still adds its line.
        do {
            const char* cut = font->CalcWordWrapPositionA(scale, p, end, std::max(wrap, 1.0f));
            // A width too small for even one character would return the starting point and loop
            // forever. One whole UTF-8 character is taken instead, so every round moves on.
            if (cut <= p && p < end) {
                unsigned int c = 0;
                cut = p + std::max(1, ImTextCharFromUtf8(&c, p, end));
            }
            // Blanks on both sides of a break are dropped, so they don't pad the end of one line
            // or the start of the next.
            const char* stop = cut;
            while (stop > p && (stop[-1] == ' ' || stop[-1] == '\t')) --stop;
            // A separator goes before every line but the very first. An empty `lines` isn't proof
            // enough of that: after a leading line break it is still empty, and then `start > 0`
            // tells the lines apart.
            if (!lines.empty() || !first || start > 0) lines += '\n';
            lines.append(p, size_t(stop - p));
            first = false;
            p = cut;
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
        } while (p < end);
        start = nl + 1;
    }
    return app::visual_text(lines);
}

// A 36 px text gets an offset of 2; at 18 px and below it stays at 1.
float shadow_offset(float font_size) { return std::max(font_size / 18.0f, 1.0f); }

namespace {

void add_text(ImDrawList* draw, const Drawn& d, const FontSpec& spec, ImVec2 at, ImU32 colour) {
    if (!draw || d.text.empty()) return;
    draw->AddText(d.font, drawn_text_px(spec.size), at, colour, d.text.data(), d.text.data() + d.text.size());
}

}  // namespace

Rect paint_text(ImDrawList* draw, ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec,
                ImU32 colour) {
    const Drawn d = drawn_form(text, spec);
    // Measured even when there is no draw list, so the rectangle returned is the same whether or
    // not anything is painted.
    const Rect r = drawn_rect(at, anchor, d.font, d.text, spec);
    add_text(draw, d, spec, r.min, colour);
    return r;
}

namespace {

Rect text_over_shadow(ImDrawList* draw, ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec,
                      ImU32 colour, float offset, ImU32 shadow) {
    const Drawn d = drawn_form(text, spec);
    const Rect r = drawn_rect(at, anchor, d.font, d.text, spec);
    // The shadow goes in first so that the text covers it. The rectangle returned is the text's
    // alone, without the shadow's overhang.
    add_text(draw, d, spec, ImVec2(r.min.x + offset, r.min.y + offset), shadow);
    add_text(draw, d, spec, r.min, colour);
    return r;
}

}  // namespace

Rect paint_shadowed_text(ImDrawList* draw, ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec,
                         ImU32 colour) {
    return text_over_shadow(draw, at, anchor, text, spec, colour, shadow_offset(spec.size), rgb(0, 0, 0, 200));
}

Rect draw_shadowed_text(ImDrawList* draw, ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec,
                        ImU32 colour) {
    return text_over_shadow(draw, at, anchor, text, spec, colour, 1.0f, rgb(0, 0, 0));
}

BoxedLine paint_boxed_line(ImDrawList* draw, float left, float right, float y, float anchor_y, std::string_view text,
                           const FontSpec& spec, ImU32 colour) {
    // The cut is chosen with the same measure that paint_text draws by, so a line found to fit
    // does fit. Edges that have crossed count as a width of 0.
    const BoxedText line = centred_or_cut(text, std::max(right - left, 0.0f),
                                          [&](std::string_view t) { return painted_width(t, spec); });
    // The offset already centres the line, hence the horizontal anchor of 0.
    const Rect r = paint_text(draw, ImVec2(left + line.offset, y), Anchor{0.0f, anchor_y}, line.text, spec, colour);
    return BoxedLine{r, line.cut};
}

float painted_width(std::string_view text, const FontSpec& spec) {
    return text_rect(ImVec2(0.0f, 0.0f), kLeftTop, text, spec).width();
}

void whole_on_hover(const Rect& drawn, bool cut, std::string_view text) {
    // The window test keeps the tooltip away when another window covers the text; the rectangle
    // test alone looks only at the pointer's position.
    if (cut && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(drawn.min, drawn.max)) whole_text_tooltip(text);
}

Rect paint_capped_text(ImDrawList* draw, ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec,
                       float scale) {
    const Drawn d = drawn_form(text, spec);
    const Rect r = drawn_rect(at, anchor, d.font, d.text, spec);
    if (!draw) return r;
    // The cap's alpha lets a little of the colour beneath show through,
    // yet even on white it stays dark enough for the text to read.
    const float pad = std::max(2.0f, 3.0f * scale);
    draw->AddRectFilled(ImVec2(r.min.x - pad, r.min.y - 1.0f), ImVec2(r.max.x + pad, r.max.y + 1.0f),
                        rgb(30, 30, 30, 220), corner_radius(3.0f * scale));
    add_text(draw, d, spec, r.min, rgb(235, 235, 235));
    return r;
}

// --- buttons -------------------------------------------------------------------------

void paint_tone_button(ImDrawList* draw, Rect rect, std::string_view label, float font_size, const Tone& tone,
                       bool hovered, bool down, float scale) {
    if (!draw) return;
    // The rectangle itself is moved, so the plate, face, gloss and label drawn from it all shift
    // together.
    if (down) rect = {ImVec2(rect.min.x + 1.0f, rect.min.y + 1.0f), ImVec2(rect.max.x + 1.0f, rect.max.y + 1.0f)};
    draw->AddRectFilled(rect.min, rect.max, rgb(25, 25, 25), corner_radius(8.0f * scale));
    Stops stops = tone_stops(tone);
    if (hovered && !down) stops = hovered_stops(stops);
    // The dark plate shows as a rim 2 × scale wide. The inner radius is smaller by the same
    // amount, 6 against 8 at scale 1, which keeps both curves concentric.
    paint_gradient_rect(draw, shrink(rect, 2.0f * scale), 8.0f * scale - 2.0f * scale, stops);
    const ImVec2 gloss_min(rect.min.x + 4.0f * scale, rect.min.y + 3.0f * scale);
    const ImVec2 gloss_max(rect.max.x - 4.0f * scale, rect.min.y + 0.38f * rect.height());
    // On a very low button the gloss would end above where it starts: at scale 1 and height 7 it
    // would run from 3 to 2.66, so it is left out.
    if (gloss_max.x > gloss_min.x && gloss_max.y > gloss_min.y)
        draw->AddRectFilled(gloss_min, gloss_max, rgb(255, 255, 255, 28), corner_radius(0.7f * 8.0f * scale));
    if (!label.empty()) {
        const ImVec2 centre((rect.min.x + rect.max.x) / 2.0f, (rect.min.y + rect.max.y) / 2.0f);
        const ImU32 colour = tone.kind == ToneKind::Dim ? rgb(150, 150, 150) : kWhite;
        paint_shadowed_text(draw, centre, kCentre, label, {FontFamily::Bold, font_size}, colour);
    }
}

bool area_enabled() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    // BeginDisabled sets this flag for the items that follow, nested blocks included. Without a
    // GUI context the answer is false.
    return g && (g->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
}

// 255 × 0.65 = 165.75, so the black has alpha 166 and about 35 % of the control shows through.
ImU32 disabled_cover() { return rgb(0, 0, 0, int(std::lround(255.0f * (1.0f - kDisabledAlpha)))); }

void cover_tone_button(ImDrawList* draw, Rect rect, float scale) {
    if (draw) draw->AddRectFilled(rect.min, rect.max, disabled_cover(), corner_radius(8.0f * scale));
}

Sensed sense_area(Rect rect, ImGuiID id) {
    Sensed out;
    // Also turns away sizes that are not-a-number. Nothing is registered with the toolkit for such
    // an area.
    if (!(rect.width() > 0.0f) || !(rect.height() > 0.0f)) return out;
    const ImRect bb(rect.min, rect.max);
    if (!ImGui::ItemAdd(bb, id)) return out;
    // Taken on the press: a presenter's click must act the moment the
    // button goes down.
    bool hovered = false, held = false;
    // Both buttons are enabled here so that a secondary press is handled by this item as well.
    const int flags = int(ImGuiButtonFlags_PressedOnClick) | int(ImGuiButtonFlags_MouseButtonLeft) |
                      int(ImGuiButtonFlags_MouseButtonRight);
    ImGui::ButtonBehavior(bb, id, &hovered, &held, flags);
    const ImGuiIO& io = ImGui::GetIO();
    const bool enabled = area_enabled();
    out.hovered = hovered && enabled;
    // ButtonBehavior's `held` covers either mouse button, so the primary one is checked by itself.
    out.held = held && enabled && io.MouseDown[0];
    // Taken from the mouse state and not from ButtonBehavior's result, which doesn't say which
    // button was pressed.
    out.pressed = out.hovered && io.MouseClicked[0];
    out.secondary = out.hovered && io.MouseClicked[1];
    return out;
}

ToneButton tone_button(Rect rect, std::string_view label, float font_size, const Tone& tone, float scale) {
    // Converting a float outside int's range is undefined in C++, so the ends are handled by hand.
    // The fraction is cut off: corners at 10.2 and 10.9 give the same number.
    auto whole = [](float v) -> int {
        if (std::isnan(v)) return 0;
        if (v >= 2147483647.0f) return 2147483647;
        if (v <= -2147483648.0f) return -2147483647 - 1;
        return int(v);
    };
    // The label has no part in the identity, so a caption may change while the button is held. A
    // button that moves by a whole pixel counts as a new one.
    ImGui::PushID("tone_button");
    ImGui::PushID(whole(rect.min.x));
    ImGui::PushID(whole(rect.min.y));
    const ImGuiID id = ImGui::GetID("");
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    // Sensed before it is painted, so the face shows the press in the same frame.
    const Sensed s = sense_area(rect, id);
    ToneButton out{s.pressed, s.hovered, s.held};
    paint_tone_button(ImGui::GetWindowDrawList(), rect, label, font_size, tone, out.hovered, out.held, scale);
    return out;
}

// --- level meter ---------------------------------------------------------------------

bool meter_segment_lit(int segment, float level) {
    const float f = float(segment) / float(kMeterSegments);
    // Strictly above, so level 0 lights nothing. At 0.5, segments 0 to 14 are lit and 15, whose
    // threshold is exactly 0.5, stays dark.
    return level > f;
}

ImU32 meter_segment_colour(int segment, bool lit) {
    const float f = float(segment) / float(kMeterSegments);
    // 27 / 30 and 21 / 30 equal 0.9f and 0.7f in single precision and so don't pass these tests:
    // segments 0 to 21 are green, 22 to 27 yellow, 28 and 29 red.
    if (f > 0.9f) return lit ? rgb(255, 0, 0) : rgb(60, 10, 10);
    if (f > 0.7f) return lit ? rgb(255, 255, 0) : rgb(70, 55, 10);
    return lit ? rgb(40, 210, 60) : rgb(10, 50, 15);
}

void paint_level_meter(ImDrawList* draw, Rect rect, float level, float scale) {
    if (!draw) return;
    draw->AddRectFilled(rect.min, rect.max, rgb(10, 10, 10), 1.0f);
    const float gap = 2.0f * scale;
    // Thirty segments have 29 gaps between them. At scale 1 a meter 358 wide gives (358 - 58) / 30
    // = 10 per segment, and the last one ends at 29 × 12 + 10 = 358.
    const float w = (rect.width() - (kMeterSegments - 1) * gap) / kMeterSegments;
    for (int i = 0; i < kMeterSegments; ++i) {
        const float x = rect.min.x + i * (w + gap);
        draw->AddRectFilled(ImVec2(x, rect.min.y), ImVec2(x + w, rect.max.y),
                            meter_segment_colour(i, meter_segment_lit(i, level)));
    }
}

// --- shared look -----------------------------------------------------------------------

void paint_framed_panel(ImDrawList* draw, Rect rect, float s) {
    if (!draw) return;
    draw->AddRectFilled(rect.min, rect.max, rgb(40, 60, 170), corner_radius(3.0f * s));
    // The frame is what the gradient leaves uncovered, 1.5 × s on every side, so the blue fill
    // must be drawn first.
    paint_gradient_rect(draw, shrink(rect, 1.5f * s), 2.0f * s, {rgb(18, 34, 120), rgb(12, 24, 95), rgb(8, 16, 70)});
}

void paint_dark_well(ImDrawList* draw, Rect rect, float s) {
    if (!draw) return;
    draw->AddRectFilled(rect.min, rect.max, rgb(60, 60, 60), corner_radius(3.0f * s));
    // The well is the same kind of layering: black over grey, leaving a rim 3 px wide at s = 2.
    const Rect inner = shrink(rect, 1.5f * s);
    draw->AddRectFilled(inner.min, inner.max, rgb(0, 0, 0), corner_radius(2.0f * s));
}

}  // namespace vyr::views
