// The toolkit's glyph lookup, taken over: every text the toolkit draws (a
// label, a menu, a pop-up, a hover text, a table cell, a window title, an
// entry field and what is typed into it) finds each of its glyphs through
// ImFont::FindGlyph. The program's own definition of that function answers
// exactly as the toolkit's does, and tells a listener of each character a
// font had no glyph for and so drew with its fallback mark. The fonts use
// it to bake the character before the next frame, so no view has to say
// which characters it will draw.
//
// The toolkit's library is linked with its own definition made weak (see
// CMakeLists.txt), so this one serves the toolkit's own calls as well.
//
// User-interface thread only.
#pragma once

#include <imgui.h>

namespace vyr::app {

// Told of each character `font` drew with its fallback mark. Called while
// the toolkit draws: it may only note the character.
class GlyphMissListener {
public:
    virtual ~GlyphMissListener() = default;
    virtual void glyph_missing(const ImFont* font, ImWchar c) = 0;
};

// `listener` is told of the misses on the fonts of `atlas` (one listener
// per atlas: it replaces the one before). A listener must stop before it
// is destroyed.
void listen_for_glyph_misses(const ImFontAtlas* atlas, GlyphMissListener* listener);
void stop_listening_for_glyph_misses(const GlyphMissListener* listener);

}  // namespace vyr::app
