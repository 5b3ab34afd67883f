// The font atlas's builder: FreeType, as the toolkit's own FreeType builder
// renders, but each glyph is rasterised once. A rebuild for a character a
// frame lacked rasterises that character alone; every other glyph is taken
// from the earlier builds and only packed and copied into the new texture.
// The toolkit's builder rasterises every glyph of every size on each
// rebuild, which with a large playlist of ideographs stalls a frame by a
// third of a second.
//
// What is drawn is the same: each glyph's bitmap, offsets and advance, and
// each font's ascent and descent, are what the toolkit's FreeType builder
// gives for the same font configuration and builder flags. Colour and
// embedded-bitmap glyphs are not supported (the fonts are chosen without
// them).
//
// The glyphs are kept per font file, face, pixel size and flags, and
// looked up by the font data's address: the fonts are added with add_font
// and their files stay mapped at the same address while the builder lives.
//
// User-interface thread only.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <imgui.h>

namespace vyr::app {

class AtlasBuilder {
public:
    AtlasBuilder();
    ~AtlasBuilder();
    AtlasBuilder(const AtlasBuilder&) = delete;
    AtlasBuilder& operator=(const AtlasBuilder&) = delete;

    // Makes `atlas` build through this builder (ImFontAtlas::Build) until
    // the builder is destroyed.
    void serve(ImFontAtlas& atlas);

    // Builds the atlas's fonts from its configurations. False when a font
    // could not be read.
    bool build(ImFontAtlas& atlas);

    // ImFontAtlas::AddFont without its copy of the font data: the toolkit
    // copies a file it does not own on every add, megabytes per face and
    // size with a large collection, and a copy never sits at the same
    // address twice. The caller keeps `cfg.FontData` alive and in place
    // while the atlas lives.
    static ImFont* add_font(ImFontAtlas& atlas, const ImFontConfig& cfg);

    // Glyphs rasterised since the builder was made (those kept included
    // once each): what a rebuild costs.
    size_t rasterised() const { return rasterised_; }

private:
    struct FaceKey {
        const void* data = nullptr;
        int data_size = 0;
        int index = 0;
        int px = 0;
        unsigned flags = 0;
        auto operator<=>(const FaceKey&) const = default;
    };
    struct Glyph;
    struct Face;

    Face* face(const FaceKey& key);
    const Glyph* glyph(Face& face, ImWchar c);

    void* library_ = nullptr;  // FT_Library
    std::map<FaceKey, std::unique_ptr<Face>> faces_;
    size_t rasterised_ = 0;
    std::vector<const ImFontAtlas*> served_;
};

}  // namespace vyr::app
