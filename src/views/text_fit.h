// Texts that must fit a width: cut at a whole character and ended with "…",
// the whole text shown on hover.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

namespace vyr::views {

// `text` when `measure(text)` fits `width`; else its longest beginning of
// whole characters that fits with "…" after it; "…" alone when nothing
// does. Trailing blanks before the mark are dropped.
std::string fit_text(std::string_view text, float width, const std::function<float(std::string_view)>& measure);

// A one-line text in a box `width` wide, as the box shows it.
struct BoxedText {
    std::string text;     // the text drawn: whole, or cut with "…"
    float offset = 0.0f;  // where its left edge sits, from the box's left edge
    bool cut = false;
};
// `text` whole and centred when `measure(text)` fits `width`; else its
// beginning with "…" (fit_text) from the box's left edge, so a long
// message shows how it begins, which says what it is about.
BoxedText centred_or_cut(std::string_view text, float width, const std::function<float(std::string_view)>& measure);

// The width `text` is drawn at in the current font: in visual order, as it
// is drawn. The measure fit_text takes for a text that is drawn.
float drawn_width(std::string_view text);

// The whole of a cut text in a tooltip, wrapped at 50 em.
void whole_text_tooltip(std::string_view text);

// One line of text in the current window, cut to the width left on the
// line; when cut, hovering it shows the whole text.
void fitted_text(std::string_view text);
// The same in `colour`, cut to `width`.
void fitted_text(std::string_view text, ImU32 colour, float width);

}  // namespace vyr::views
