// The program's own look, painted straight into ImGui draw lists: rounded
// rectangles filled with gradients built as triangle fans, ten button
// tones, a 30-segment level meter, text with a drop shadow, and the two
// boxes every region of the main window is made of (the framed panel and
// the dark well).
//
//   colours and fonts ...... rgb, the window's text colours, font families
//   tones .................. Tone, tone_stops, the tint rule, hover lightening
//   rounded fills .......... rounded_rim, paint_gradient_rect, paint_shaded_rect
//   text ................... paint_shadowed_text, draw_shadowed_text, paint_boxed_line,
//                            paint_capped_text
//   buttons ................ paint_tone_button, tone_button
//   level meter ............ meter_segment_lit, paint_level_meter
//   shared look ............ paint_framed_panel, paint_dark_well
//
// Nothing here keeps state; every routine paints into the draw list it is
// given, every frame. The pure pieces (colours, rim, meter segments) are
// plain functions that tests call without a GUI. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "views/view_hooks.h"

namespace vyr::views {

// --- colours and fonts ---------------------------------------------------------

constexpr ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }
constexpr int red_of(ImU32 c) { return int((c >> IM_COL32_R_SHIFT) & 0xFF); }
constexpr int green_of(ImU32 c) { return int((c >> IM_COL32_G_SHIFT) & 0xFF); }
constexpr int blue_of(ImU32 c) { return int((c >> IM_COL32_B_SHIFT) & 0xFF); }
constexpr int alpha_of(ImU32 c) { return int((c >> IM_COL32_A_SHIFT) & 0xFF); }

// Text colours used across the main window.
inline constexpr ImU32 kLabelBlue = rgb(90, 200, 255);
inline constexpr ImU32 kAmber = rgb(240, 190, 40);
inline constexpr ImU32 kWhite = rgb(255, 255, 255);
inline constexpr ImU32 kAlertRed = rgb(255, 120, 120);

// A corner radius as the toolkit's rectangles take it: rounded to whole
// pixels (half away from zero) and kept within 0..255; not-a-number is 0.
float corner_radius(float r);

enum class FontFamily { Proportional, Monospace, Bold };

struct FontSpec {
    FontFamily family = FontFamily::Proportional;
    float size = 13.0f;
};

// The pixel size a text of `size` is drawn at: never below the smallest
// size a face can be read at (10 px).
float drawn_text_px(float size);

// The atlas font that draws `spec` best: the bold face registered at start-
// up for Bold, the default font otherwise (and whenever no bold face is
// installed, as in tests).
ImFont* font_for(const FontSpec& spec);

// Text laid out as a widget (ImGui::TextUnformatted) in `spec`'s family at
// `spec.size` points, in the same font the painted texts get for it.
void sized_text(std::string_view text, const FontSpec& spec);

// --- tones -------------------------------------------------------------------------

enum class ToneKind : uint8_t { Grey, Blue, Green, Orange, Yellow, Dim, Sage, Red, Sky, Tint };

// A button face: one of nine fixed tones, or Tint with its colour.
struct Tone {
    ToneKind kind = ToneKind::Grey;
    ImU32 tint = 0;

    constexpr Tone() = default;
    constexpr Tone(ToneKind k) : kind(k) {}  // NOLINT: tones read as plain names
    static constexpr Tone tinted(ImU32 colour) {
        Tone t(ToneKind::Tint);
        t.tint = colour;
        return t;
    }
    bool operator==(const Tone&) const = default;
};

// The three stops of a vertical gradient, top to bottom.
struct Stops {
    ImU32 top = 0;
    ImU32 middle = 0;
    ImU32 bottom = 0;
    bool operator==(const Stops&) const = default;
};

// The tint rule: `colour` at the brightness of grey level `k`, keeping 65 %
// of its hue over a 35 % grey floor. A neutral grey gives level k itself.
ImU32 tint_level(ImU32 colour, int k);
// The tint rule at three grey levels.
Stops tint_stops(ImU32 colour, int top, int middle, int bottom);

Stops tone_stops(const Tone& tone);

// Each channel moved `amount` (0..1) of the way towards white.
ImU32 lighten(ImU32 colour, float amount);
// A hovered button's face: top 15 %, middle 10 % lighter, bottom as it is.
Stops hovered_stops(const Stops& stops);

// The per-channel linear blend from `a` (t = 0) to `b` (t = 1), t clamped.
ImU32 blend(ImU32 a, ImU32 b, float t);
// The gradient's colour at `t` (0 top, 1 bottom).
ImU32 gradient_at(const Stops& stops, float t);

// --- rounded fills -----------------------------------------------------------------

// The 28 rim points of a rounded rectangle, clockwise from the top-right
// corner's arc (7 points 15° apart per corner). The radius is limited to
// half the width and half the height and kept at 0 or more; a not-a-
// number radius takes those limits.
std::array<ImVec2, 28> rounded_rim(Rect rect, float radius);

// A rounded rectangle filled with a three-stop vertical gradient: one fan
// of 28 triangles around the centre, with the toolkit's white texel.
void paint_gradient_rect(ImDrawList* draw, Rect rect, float radius, const Stops& stops);
// The same filled with a two-colour shade, left to right when
// `horizontal`, else top to bottom (the Button Box's shaded tiles).
void paint_shaded_rect(ImDrawList* draw, Rect rect, float radius, ImU32 from, ImU32 to, bool horizontal);

// --- text ---------------------------------------------------------------------------

// Where a text's box sits against its point: 0 left / top, 0.5 centre, 1
// right / bottom.
struct Anchor {
    float x = 0.0f;
    float y = 0.0f;
};
inline constexpr Anchor kLeftTop{0.0f, 0.0f};
inline constexpr Anchor kLeftCentre{0.0f, 0.5f};
inline constexpr Anchor kCentre{0.5f, 0.5f};
inline constexpr Anchor kRightTop{1.0f, 0.0f};
inline constexpr Anchor kRightCentre{1.0f, 0.5f};
inline constexpr Anchor kLeftBottom{0.0f, 1.0f};
inline constexpr Anchor kRightBottom{1.0f, 1.0f};

// The rectangle `text` covers in `spec` when anchored at `at`.
Rect text_rect(ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec);
// The width `text` is painted at in `spec`: the measure fit_text and
// centred_or_cut take for a painted text.
float painted_width(std::string_view text, const FontSpec& spec);

// The form of `text` to hand the toolkit when it wraps it at `wrap` pixels
// in `font` at `px`: `text` itself unless it runs right to left; then its
// lines are broken in stored order first and each put in visual order, so
// a long Arabic caption's first line holds its first words.
std::string_view wrapped_drawn_text(ImFont* font, float px, std::string_view text, float wrap);

// The soft shadow's offset for a font size: size / 18, at least 1 px.
float shadow_offset(float font_size);

// Text over a soft shadow (black at alpha 200, offset by shadow_offset).
// Returns the text's rectangle.
Rect paint_shadowed_text(ImDrawList* draw, ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec,
                         ImU32 colour);
// Text over a hard one-pixel opaque black shadow. Returns its rectangle.
Rect draw_shadowed_text(ImDrawList* draw, ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec,
                        ImU32 colour);
// Plain text, no shadow. Returns its rectangle.
Rect paint_text(ImDrawList* draw, ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec,
                ImU32 colour);
// One line of plain text across [left, right], at `y` with `anchor_y`
// placing it vertically: whole and centred when it fits, else its
// beginning with "…" from `left` (centred_or_cut, measured as text_rect
// measures it). For the texts a presenter must read whole or at least
// from their start: status lines and notices.
struct BoxedLine {
    Rect rect;         // where the drawn text lies
    bool cut = false;  // it did not fit and ends in "…"
};
BoxedLine paint_boxed_line(ImDrawList* draw, float left, float right, float y, float anchor_y, std::string_view text,
                      const FontSpec& spec, ImU32 colour);
// The whole of a painted text that was cut, in a tooltip while the pointer
// is over where it was drawn in the current window.
void whole_on_hover(const Rect& drawn, bool cut, std::string_view text);
// A small label on a dark cap of its own (a port's key hint, a Button Box
// tile's number): near-white text on a near-black rounded box a little
// larger than the text, so it stays readable on whatever the user has
// coloured beneath it, light, dark or saturated. `at` and `anchor` place
// the text; the cap reaches max(2, 3s) beyond it left and right, 1 px above
// and below. Returns the text's rectangle.
Rect paint_capped_text(ImDrawList* draw, ImVec2 at, Anchor anchor, std::string_view text, const FontSpec& spec,
                       float scale);

// --- buttons -------------------------------------------------------------------------

// A button face in `tone` with its label centred (bold, white; grey on
// Dim). Hovered lightens the upper stops unless down; down shifts face and
// label by one pixel. No interaction.
void paint_tone_button(ImDrawList* draw, Rect rect, std::string_view label, float font_size, const Tone& tone,
                       bool hovered, bool down, float scale);

struct ToneButton {
    bool pressed = false;  // the primary button went down on it this frame
    bool hovered = false;
    bool held = false;     // the primary button is held on it
};

// How much of a disabled control shows over what lies beneath it. One rule
// for every control a view dims: the look (main/new_app) gives it to the toolkit, which
// applies it to whatever is drawn between BeginDisabled and EndDisabled,
// and a view that paints a control itself covers it with disabled_cover()
// (below). Low enough that a presenter tells a disabled button
// from an enabled one at a glance (the label's contrast between the two
// states is well above 2.5:1); high enough that its label still reads.
inline constexpr float kDisabledAlpha = 0.35f;

// Whether the window's items take input now (not inside BeginDisabled).
bool area_enabled();

// Laid over a painted control that is disabled: black that leaves as much
// of it showing as the toolkit leaves of its own disabled widgets
// (kDisabledAlpha), so every disabled control looks alike.
ImU32 disabled_cover();

// disabled_cover() over a tone button painted at `scale`, to its rounded
// corners: how a row of painted buttons (the voice-track and production
// transports) shows one that is disabled.
void cover_tone_button(ImDrawList* draw, Rect rect, float scale);

// The label of a button the toolkit draws among painted ones (the
// production and voice-track views' buttons and tabs): the look's text of a
// control that takes input, brighter than the grey of plain labels. In that
// grey an enabled button read like the disabled painted buttons beside it.
inline constexpr ImU32 kControlText = rgb(215, 215, 215);

// An interactive tone button in the current window. Its identity comes
// from the window's id stack and the rectangle's top-left corner (whole
// pixels), so two buttons of one area must not share that corner. Acts on
// the press, not on the release.
ToneButton tone_button(Rect rect, std::string_view label, float font_size, const Tone& tone, float scale);

// A click-sensing area with no look of its own: `pressed` for a primary
// press this frame, `secondary` for a secondary one. Items submitted
// earlier in the frame lie in front of later ones that overlap them.
struct Sensed {
    bool pressed = false;
    bool secondary = false;
    bool hovered = false;
    bool held = false;
};
Sensed sense_area(Rect rect, ImGuiID id);

// --- level meter ---------------------------------------------------------------------

inline constexpr int kMeterSegments = 30;
// Segment i (0..29) is lit when the level is above i / 30 (single precision).
bool meter_segment_lit(int segment, float level);
// Its colour, lit or unlit: green, then yellow above 0.7, red above 0.9.
ImU32 meter_segment_colour(int segment, bool lit);
// A horizontal 30-segment meter for `level` (0..1), no peak hold.
void paint_level_meter(ImDrawList* draw, Rect rect, float level, float scale);

// --- shared look -----------------------------------------------------------------------

// A blue rounded frame around a deep blue gradient: the info panel's boxes
// and the clock bar.
void paint_framed_panel(ImDrawList* draw, Rect rect, float scale);
// A grey rim around a black well: displays, list boxes, waveform boxes.
void paint_dark_well(ImDrawList* draw, Rect rect, float scale);

// `rect` shrunk by `by` on every side.
Rect shrink(Rect rect, float by);

}  // namespace vyr::views
