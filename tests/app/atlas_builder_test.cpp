// The atlas builder that keeps its glyphs between builds draws what the
// toolkit's own FreeType builder draws: the same fonts, glyphs, offsets,
// advances and bitmaps, whether the atlas was built at once or grew over
// several builds; and a growth rasterises only what is new.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/atlas_builder.h"
#include "app/ui_fonts.h"

namespace vyr::app {
namespace {

struct FontBytes {
    std::vector<char> data;
    int index = 0;
};

FontBytes read_font(const FaceFile& file) {
    std::ifstream in(file.path, std::ios::binary);
    return {std::vector<char>(std::istreambuf_iterator<char>(in), {}), file.index};
}

// A font of the sample: which file, at what size, with which characters.
struct Sample {
    const FontBytes* bytes;
    float px;
    std::vector<ImWchar> ranges;  // pairs, ended by 0
    bool merge;                   // into the font before it
};

void add_fonts(ImFontAtlas& atlas, const std::vector<Sample>& sample) {
    atlas.Clear();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    for (const Sample& s : sample) {
        ImFontConfig cfg;
        cfg.FontData = const_cast<char*>(s.bytes->data.data());
        cfg.FontDataSize = int(s.bytes->data.size());
        cfg.FontDataOwnedByAtlas = false;
        cfg.FontNo = s.bytes->index;
        cfg.SizePixels = s.px;
        cfg.GlyphRanges = s.ranges.data();
        cfg.MergeMode = s.merge;
        cfg.OversampleH = cfg.OversampleV = 1;
        AtlasBuilder::add_font(atlas, cfg);
    }
}

// Every font's metrics and every glyph's placement, advance and bitmap,
// written out so that two atlases compare as text (a difference names the
// font and the character).
std::string describe(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    std::ostringstream out;
    for (const ImFont* font : atlas.Fonts) {
        out << "font " << font->FontSize << " ascent " << font->Ascent << " descent " << font->Descent << " glyphs "
            << font->Glyphs.Size << " fallback " << (font->FallbackGlyph ? font->FallbackGlyph->Codepoint : 0) << "\n";
        for (const ImFontGlyph& g : font->Glyphs) {
            out << "U+" << std::hex << g.Codepoint << std::dec << " " << g.X0 << "," << g.Y0 << " " << g.X1 << ","
                << g.Y1 << " adv " << g.AdvanceX << " visible " << g.Visible << " bitmap";
            const int x0 = int(g.U0 * float(w) + 0.5f), y0 = int(g.V0 * float(h) + 0.5f);
            const int x1 = int(g.U1 * float(w) + 0.5f), y1 = int(g.V1 * float(h) + 0.5f);
            unsigned sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) sum = sum * 31u + pixels[y * w + x];
            out << " " << (x1 - x0) << "x" << (y1 - y0) << " " << sum << "\n";
        }
    }
    return out.str();
}

class AtlasBuilding : public ::testing::Test {
protected:
    void SetUp() override {
        auto source = system_font_source();
        const auto regular = source->face_file(FaceKind::Regular);
        const auto bold = source->face_file(FaceKind::Bold);
        const auto cjk = source->file_for(FaceKind::Regular, U'青');
        ASSERT_TRUE(regular && bold) << "no scalable system font (fonts-noto-core)";
        ASSERT_TRUE(cjk) << "no font with ideographs (fonts-noto-cjk)";
        regular_ = read_font(*regular);
        bold_ = read_font(*bold);
        cjk_ = read_font(*cjk);
    }

    // The regular face at the widget size with Latin, Cyrillic and marks,
    // ideographs merged in from their own file; the bold face large; the
    // ideographs alone at a size of their own.
    std::vector<Sample> sample(ImWchar last_ideograph) const {
        return {{&regular_, 13, {0x20, 0x7E, 0x410, 0x44F, 0x2013, 0x2014, 0xFFFD, 0xFFFD, 0}, false},
                {&cjk_, 13, {0x3041, 0x3060, 0x4E00, last_ideograph, 0}, true},
                {&bold_, 26, {0x20, 0x7E, 0x391, 0x3C9, 0}, false},
                {&cjk_, 19, {0x4E00, last_ideograph, 0}, false}};
    }

    FontBytes regular_, bold_, cjk_;
};

// The atlas reads the ranges when it builds: the samples outlive the builds.
TEST_F(AtlasBuilding, DrawsWhatTheToolkitsFreeTypeBuilderDraws) {
    const std::vector<Sample> fonts = sample(0x4E40);
    ImFontAtlas toolkit;
    add_fonts(toolkit, fonts);
    toolkit.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    ASSERT_TRUE(toolkit.Build());
    ASSERT_GT(toolkit.Fonts[0]->Glyphs.Size, 150) << "Latin, Cyrillic and ideographs in the first font";

    AtlasBuilder builder;
    ImFontAtlas ours;
    builder.serve(ours);
    add_fonts(ours, fonts);
    ASSERT_TRUE(ours.Build());
    EXPECT_EQ(describe(ours), describe(toolkit));
}

TEST_F(AtlasBuilding, AGrownAtlasIsTheOneBuiltAtOnceAndRasterisesOnlyWhatIsNew) {
    const std::vector<Sample> fewer = sample(0x4E20), more = sample(0x4E40);
    AtlasBuilder whole_builder;
    ImFontAtlas whole;
    whole_builder.serve(whole);
    add_fonts(whole, more);
    ASSERT_TRUE(whole.Build());

    AtlasBuilder grown_builder;
    ImFontAtlas grown;
    grown_builder.serve(grown);
    add_fonts(grown, fewer);
    ASSERT_TRUE(grown.Build());
    const size_t first = grown_builder.rasterised();
    add_fonts(grown, more);
    ASSERT_TRUE(grown.Build());
    EXPECT_EQ(describe(grown), describe(whole));
    // 0x4E21–0x4E40 at two sizes, nothing else again.
    EXPECT_LE(grown_builder.rasterised() - first, 2u * 32u);
    EXPECT_GT(grown_builder.rasterised() - first, 0u);
    EXPECT_EQ(grown_builder.rasterised(), whole_builder.rasterised());
}

}  // namespace
}  // namespace vyr::app
