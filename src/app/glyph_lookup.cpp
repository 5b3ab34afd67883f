#include "app/glyph_lookup.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vyr::app {

namespace {

// Few atlases are alive at once (one per GUI context): a short list.
std::vector<std::pair<const ImFontAtlas*, GlyphMissListener*>>& listeners() {
    static std::vector<std::pair<const ImFontAtlas*, GlyphMissListener*>> list;
    return list;
}

void tell_missing(const ImFont* font, ImWchar c) {
    for (const auto& [atlas, listener] : listeners())
        if (atlas == font->ContainerAtlas) {
            listener->glyph_missing(font, c);
            return;
        }
}

}  // namespace

void listen_for_glyph_misses(const ImFontAtlas* atlas, GlyphMissListener* listener) {
    auto& list = listeners();
    std::erase_if(list, [atlas](const auto& entry) { return entry.first == atlas; });
    list.emplace_back(atlas, listener);
}

void stop_listening_for_glyph_misses(const GlyphMissListener* listener) {
    std::erase_if(listeners(), [listener](const auto& entry) { return entry.second == listener; });
}

}  // namespace vyr::app

// The toolkit's lookup as it is, and a word to the listener on a miss.
const ImFontGlyph* ImFont::FindGlyph(ImWchar c) const {
    if (int(c) < IndexLookup.Size) {
        const ImWchar i = IndexLookup.Data[c];
        if (i != ImWchar(-1)) return &Glyphs.Data[i];
    }
    vyr::app::tell_missing(this, c);
    return FallbackGlyph;
}
