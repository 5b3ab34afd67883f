// Right-to-left text as the toolkit can draw it. The toolkit draws a string
// glyph by glyph, left to right, in the order it is stored, and never joins
// letters: a Hebrew title would read backwards and an Arabic one as loose,
// reversed letters. Before a text is measured or drawn it is put into
// visual order by the Unicode bidirectional algorithm (GNU FriBiDi), with
// Arabic letters replaced by their joined presentation forms, so drawing
// it left to right reads right.
//
// Display only: what is stored, saved, sent to the remote or edited stays
// in logical order. A text with no right-to-left character is its own
// visual form and costs a byte scan, no copy.
//
// The paragraph's direction is the Unicode default (FRIBIDI_PAR_ON): that
// of the first strong character, left to right when there is none. So
// "Artist — عنوان" keeps the artist on the left, and an all-Arabic title
// reads from its right end. Each line of a text is a paragraph of its own.
//
// User-interface thread (the cache is the calling thread's own).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyr::app {

// Whether `utf8` holds a right-to-left character: Hebrew, Arabic, Syriac,
// Thaana, N'Ko and their neighbours (U+0590–08FF), or the Hebrew and Arabic
// presentation forms (U+FB1D–FDFF, U+FE70–FEFF).
bool holds_rtl(std::string_view utf8);

// Whether `utf8`'s first strong character runs right to left, so that its
// line does too (its beginning is at the right end).
bool reads_rtl(std::string_view utf8);

// `logical` in visual order, Arabic shaped into presentation forms, the
// invisible direction and joining controls dropped. Computed every call.
std::string visual_order(std::string_view logical);

// The form to measure and draw: `logical` itself when it holds no
// right-to-left character, else visual_order(logical), kept in a bounded
// cache since the same titles are drawn every frame (at most twice
// kVisualCacheSize texts are kept). A view into the cache stays valid while
// fewer than kVisualCacheSize other texts are added.
inline constexpr size_t kVisualCacheSize = 512;
std::string_view visual_text(std::string_view logical);
// The same for a text handed to a toolkit widget as a C string: the
// string's own characters, or the cached visual form's (also ended by 0).
inline const char* visual_cstr(const std::string& logical) { return visual_text(logical).data(); }
inline const char* visual_cstr(const char* logical) { return visual_text(logical).data(); }

}  // namespace vyr::app
