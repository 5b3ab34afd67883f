/*
 * Builds Dear ImGui font atlas textures with FreeType while keeping every opened face and
 * rasterised glyph, so a rebuild only rasterises characters not met before. serve ties an atlas to
 * a builder through a process-wide list and add_font queues configurations. When the toolkit
 * builds the atlas, its callback finds the builder in that list and runs build. build collects
 * glyphs through the face and glyph caches, packs their rectangles, then copies the bitmaps into a
 * fresh texture and registers them with the fonts. Font bytes are read in place, so they must
 * outlive the builder's faces.
 */
#include "app/atlas_builder.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <imgui_freetype.h>
#include <imgui_internal.h>
#include <stb/stb_rect_pack.h>

namespace vyr::app {

// A glyph as rasterised: its coverage bitmap and where it sits.
struct AtlasBuilder::Glyph {
    bool in_face = false;  // the face maps the character to a glyph
    bool present = false;  // and FreeType rendered it
    int width = 0;
    int height = 0;
    // Distance from the pen position on the baseline to the bitmap's top left corner, with y
    // growing downwards, so offset_y is usually negative.
    int offset_x = 0;
    int offset_y = 0;
    float advance_x = 0.0f;
    std::vector<unsigned char> alpha;  // width × height
};

// One font file's face at one pixel size, opened when a glyph of it is
// first rasterised.
struct AtlasBuilder::Face {
    FT_Face ft = nullptr;
    // True only once the face is open, has a Unicode character map and has been sized; build gives
    // up on a face without it.
    bool usable = false;
    FT_Int32 load_flags = 0;
    FT_Render_Mode render_mode = FT_RENDER_MODE_NORMAL;
    unsigned flags = 0;
    float ascender = 0.0f;
    float descender = 0.0f;
    // Failed characters are kept too, so they are not tried again. Sources hold pointers to these
    // entries, which stay valid because an unordered_map does not move its elements as it grows.
    std::unordered_map<ImWchar, Glyph> glyphs;
    ~Face() {
        if (ft) FT_Done_Face(ft);
    }
};

namespace {

// FreeType's 26.6 fixed point, rounded up to whole pixels.
long ceil_26_6(FT_Pos x) { return long((x + 63) & -64) / 64; }

// The toolkit's build callback receives only the atlas, so this list is how it gets back to the
// builder. It has no lock of its own.
std::vector<std::pair<const ImFontAtlas*, AtlasBuilder*>>& builders() {
    static std::vector<std::pair<const ImFontAtlas*, AtlasBuilder*>> list;
    return list;
}

// An atlas without an entry, such as one whose builder has been destroyed, still carries this
// callback and falls back to the toolkit's own FreeType builder.
bool build_served(ImFontAtlas* atlas) {
    for (const auto& [served, builder] : builders())
        if (served == atlas) return builder->build(*atlas);
    return ImGuiFreeType::GetBuilderForFreeType()->FontBuilder_Build(atlas);
}

const ImFontBuilderIO kServedIo{build_served};

}  // namespace

AtlasBuilder::AtlasBuilder() {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) == 0) library_ = lib;
}

AtlasBuilder::~AtlasBuilder() {
    // Once the entries are gone, build_served can no longer reach this builder.
    std::erase_if(builders(), [this](const auto& entry) { return entry.second == this; });
    // Faces belong to the library and must be closed first: FT_Done_FreeType would destroy them
    // itself, and ~Face would then close them a second time.
    faces_.clear();
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

void AtlasBuilder::serve(ImFontAtlas& atlas) {
    // Keeps at most one entry per atlas, so serving it again hands it over to this builder.
    std::erase_if(builders(), [&atlas](const auto& entry) { return entry.first == &atlas; });
    builders().emplace_back(&atlas, this);
    atlas.FontBuilderIO = &kServedIo;
}

ImFont* AtlasBuilder::add_font(ImFontAtlas& atlas, const ImFontConfig& cfg) {
    // As the toolkit adds a font, less the copy.
    if (!cfg.MergeMode) atlas.Fonts.push_back(IM_NEW(ImFont));
    atlas.ConfigData.push_back(cfg);
    ImFontConfig& added = atlas.ConfigData.back();
    // Leaves the font bytes with the caller, since the atlas would otherwise free memory that the
    // cached faces still read.
    added.FontDataOwnedByAtlas = false;
    // A merging configuration without a target joins the font added last, so the atlas must
    // already hold one.
    if (!added.DstFont) added.DstFont = atlas.Fonts.back();
    if (added.DstFont->EllipsisChar == ImWchar(-1)) added.DstFont->EllipsisChar = cfg.EllipsisChar;
    // Drops the texture built without this font, so that the next request for the pixels builds
    // again.
    atlas.ClearTexData();
    return added.DstFont;
}

// Returns the cached face for this data, size and flags, or opens it. A face that fails to open is
// cached as unusable and is not tried again.
AtlasBuilder::Face* AtlasBuilder::face(const FaceKey& key) {
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second.get();
    auto f = std::make_unique<Face>();
    f->flags = key.flags;
    // The load and render modes as the toolkit's FreeType builder sets them.
    if (!(key.flags & ImGuiFreeTypeBuilderFlags_Bitmap)) f->load_flags |= FT_LOAD_NO_BITMAP;
    if (key.flags & ImGuiFreeTypeBuilderFlags_NoHinting) f->load_flags |= FT_LOAD_NO_HINTING;
    if (key.flags & ImGuiFreeTypeBuilderFlags_NoAutoHint) f->load_flags |= FT_LOAD_NO_AUTOHINT;
    if (key.flags & ImGuiFreeTypeBuilderFlags_ForceAutoHint) f->load_flags |= FT_LOAD_FORCE_AUTOHINT;
    if (key.flags & ImGuiFreeTypeBuilderFlags_LightHinting) f->load_flags |= FT_LOAD_TARGET_LIGHT;
    else if (key.flags & ImGuiFreeTypeBuilderFlags_MonoHinting) f->load_flags |= FT_LOAD_TARGET_MONO;
    else f->load_flags |= FT_LOAD_TARGET_NORMAL;
    if (key.flags & ImGuiFreeTypeBuilderFlags_Monochrome) f->render_mode = FT_RENDER_MODE_MONO;

    FT_Face ft = nullptr;
    if (library_ &&
        FT_New_Memory_Face(static_cast<FT_Library>(library_), static_cast<const FT_Byte*>(key.data),
                           FT_Long(key.data_size), FT_Long(key.index), &ft) == 0) {
        f->ft = ft;
        if (FT_Select_Charmap(ft, FT_ENCODING_UNICODE) == 0) {
            FT_Size_RequestRec req{};
            // REAL_DIM fits ascender minus descender to the requested height, while bitmap fonts
            // are matched by their nominal size.
            req.type = (key.flags & ImGuiFreeTypeBuilderFlags_Bitmap) ? FT_SIZE_REQUEST_TYPE_NOMINAL
                                                                     : FT_SIZE_REQUEST_TYPE_REAL_DIM;
            // The request is in 26.6 fixed point, so 18 pixels become 1152.
            req.height = FT_Long(key.px) * 64;
            FT_Request_Size(ft, &req);
            f->ascender = float(ceil_26_6(ft->size->metrics.ascender));
            // Descenders are negative and also round towards positive infinity: -272, which is
            // -4.25 pixels, gives -4.
            f->descender = float(ceil_26_6(ft->size->metrics.descender));
            f->usable = true;
        }
    }
    return faces_.emplace(key, std::move(f)).first->second.get();
}

// Rasterises a character on first request; the face must be usable. The entry is inserted before
// any work, so each early return leaves a lasting answer: not in the face, or in the face but not
// rendered.
const AtlasBuilder::Glyph* AtlasBuilder::glyph(Face& face, ImWchar c) {
    auto it = face.glyphs.find(c);
    if (it != face.glyphs.end()) return &it->second;
    Glyph& g = face.glyphs[c];
    const FT_UInt index = FT_Get_Char_Index(face.ft, c);
    g.in_face = index != 0;
    if (index == 0 || FT_Load_Glyph(face.ft, index, face.load_flags) != 0) return &g;
    FT_GlyphSlot slot = face.ft->glyph;
    // Both effects alter the glyph in the slot, so they have to come before rendering.
    if (face.flags & ImGuiFreeTypeBuilderFlags_Bold) FT_GlyphSlot_Embolden(slot);
    if (face.flags & ImGuiFreeTypeBuilderFlags_Oblique) FT_GlyphSlot_Oblique(slot);
    if (FT_Render_Glyph(slot, face.render_mode) != 0) return &g;
    ++rasterised_;
    const FT_Bitmap& bm = slot->bitmap;
    g.present = true;
    g.width = int(bm.width);
    g.height = int(bm.rows);
    g.offset_x = slot->bitmap_left;
    // FreeType measures bitmap_top upwards from the baseline, the atlas downwards: a top of 10
    // becomes -10.
    g.offset_y = -slot->bitmap_top;
    g.advance_x = float(ceil_26_6(slot->advance.x));
    // The slot's bitmap is overwritten by the next glyph loaded, so the pixels are copied out,
    // without row padding.
    g.alpha.resize(size_t(g.width) * size_t(g.height));
    for (int y = 0; y < g.height; ++y) {
        const unsigned char* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
        unsigned char* dst = g.alpha.data() + size_t(y) * size_t(g.width);
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Eight pixels share a byte, highest bit first: x = 10 reads byte 1 with mask 0x20.
            for (int x = 0; x < g.width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
            std::memcpy(dst, src, size_t(g.width));
        }
    }
    return &g;
}

bool AtlasBuilder::build(ImFontAtlas& atlas) {
    if (!library_ || atlas.ConfigData.empty()) return false;
    // Registers the toolkit's own rectangles, which must exist before they are packed below.
    ImFontAtlasBuildInit(&atlas);
    atlas.TexID = ImTextureID{};
    atlas.TexWidth = atlas.TexHeight = 0;
    atlas.TexUvScale = ImVec2(0.0f, 0.0f);
    atlas.TexUvWhitePixel = ImVec2(0.0f, 0.0f);
    atlas.ClearTexData();

    // Each configuration's glyphs: every character of its ranges the face
    // has and no configuration before it gave the same font.
    struct Source {
        Face* face = nullptr;
        std::vector<std::pair<ImWchar, const Glyph*>> glyphs;
        std::vector<stbrp_rect> rects;
    };
    std::vector<Source> sources(size_t(atlas.ConfigData.Size));
    // Kept per font rather than per configuration, so where merged configurations overlap the
    // earlier one wins.
    std::unordered_map<const ImFont*, std::vector<bool>> taken;
    const int padding = atlas.TexGlyphPadding;
    size_t surface = 0;
    for (int i = 0; i < atlas.ConfigData.Size; ++i) {
        const ImFontConfig& cfg = atlas.ConfigData[i];
        Source& src = sources[size_t(i)];
        // The atlas-wide flags join the configuration's own in the key, so a change to either
        // opens a separate face.
        src.face = face({cfg.FontData, cfg.FontDataSize, cfg.FontNo, int(cfg.SizePixels),
                         unsigned(cfg.FontBuilderFlags) | unsigned(atlas.FontBuilderFlags)});
        if (!src.face->usable) return false;
        std::vector<bool>& set = taken[cfg.DstFont];
        if (set.empty()) set.assign(size_t(IM_UNICODE_CODEPOINT_MAX) + 1, false);
        const ImWchar* ranges = cfg.GlyphRanges ? cfg.GlyphRanges : atlas.GetGlyphRangesDefault();
        // Ranges are inclusive pairs ended by a zero. The unsigned counter is wider than a 16-bit
        // ImWchar, so a range ending at 0xFFFF still terminates.
        for (const ImWchar* r = ranges; r[0] && r[1]; r += 2)
            for (unsigned c = r[0]; c <= r[1]; ++c) {
                if (set[c]) continue;
                const ImWchar wc = ImWchar(c);
                const Glyph* g = glyph(*src.face, wc);
                if (!g->in_face) continue;
                set[c] = true;  // taken, even should it fail to render
                if (!g->present) continue;
                src.glyphs.emplace_back(wc, g);
                stbrp_rect rect{};
                // Padding is counted once, on the left and top: with padding 1, a 10 by 12 glyph
                // reserves 11 by 13.
                rect.w = stbrp_coord(g->width + padding);
                rect.h = stbrp_coord(g->height + padding);
                surface += size_t(rect.w) * size_t(rect.h);
                src.rects.push_back(rect);
            }
    }

    // Packed as the toolkit packs: a width for the expected surface, the
    // toolkit's own rectangles first, then each configuration's glyphs.
    const int surface_sqrt = int(ImSqrt(float(surface))) + 1;
    // Without a set width, the estimate picks one: a surface of 1,000,000 gives 1001, which passes
    // 716.8 but not 1433.6, so the width is 1024.
    if (atlas.TexDesiredWidth > 0) atlas.TexWidth = atlas.TexDesiredWidth;
    else
        atlas.TexWidth = surface_sqrt >= 4096 * 0.7f   ? 4096
                         : surface_sqrt >= 2048 * 0.7f ? 2048
                         : surface_sqrt >= 1024 * 0.7f ? 1024
                                                       : 512;
    constexpr int kTexHeightMax = 1024 * 32;
    std::vector<stbrp_node> nodes(size_t(atlas.TexWidth - padding));
    stbrp_context pack{};
    // The target is smaller by one padding each way, which leaves the gap at the right and bottom
    // edges.
    stbrp_init_target(&pack, atlas.TexWidth - padding, kTexHeightMax - padding, nodes.data(), int(nodes.size()));
    // Also sets TexHeight to cover these rectangles, and the loop below only raises it.
    ImFontAtlasBuildPackCustomRects(&atlas, &pack);
    for (Source& src : sources) {
        if (src.rects.empty()) continue;
        stbrp_pack_rects(&pack, src.rects.data(), int(src.rects.size()));
        for (const stbrp_rect& r : src.rects)
            if (r.was_packed) atlas.TexHeight = std::max(atlas.TexHeight, int(r.y) + int(r.h));
    }
    // A used height of 300 becomes 512, or 301 when the flag allows other heights.
    atlas.TexHeight = (atlas.Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? atlas.TexHeight + 1
                                                                          : ImUpperPowerOfTwo(atlas.TexHeight);
    atlas.TexUvScale = ImVec2(1.0f / float(atlas.TexWidth), 1.0f / float(atlas.TexHeight));
    const size_t tex_bytes = size_t(atlas.TexWidth) * size_t(atlas.TexHeight);
    // Taken from the toolkit's allocator because the atlas frees it.
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(tex_bytes));
    // The gaps between glyphs are never written later, so they must start empty.
    std::memset(atlas.TexPixelsAlpha8, 0, tex_bytes);

    // The fonts set up and their glyphs copied in and registered.
    for (int i = 0; i < atlas.ConfigData.Size; ++i) {
        ImFontConfig& cfg = atlas.ConfigData[i];
        const Source& src = sources[size_t(i)];
        ImFont* dst = cfg.DstFont;
        // Has to precede the use of dst->Ascent and AddGlyph, as it resets a font that is not
        // being merged into. Merged glyphs thus sit on the baseline of the font's first
        // configuration.
        ImFontAtlasBuildSetupFont(&atlas, dst, &cfg, src.face->ascender, src.face->descender);
        const float off_x = cfg.GlyphOffset.x;
        const float off_y = cfg.GlyphOffset.y + IM_ROUND(dst->Ascent);
        for (size_t k = 0; k < src.glyphs.size(); ++k) {
            // Glyphs and rectangles were appended together and stb keeps the array's order, so k
            // matches both.
            const stbrp_rect& r = src.rects[k];
            if (!r.was_packed) continue;
            const Glyph& g = *src.glyphs[k].second;
            const int tx = r.x + padding;
            const int ty = r.y + padding;
            for (int y = 0; y < g.height; ++y)
                std::memcpy(atlas.TexPixelsAlpha8 + size_t(ty + y) * size_t(atlas.TexWidth) + size_t(tx),
                            g.alpha.data() + size_t(y) * size_t(g.width), size_t(g.width));
            const float x0 = float(g.offset_x) + off_x;
            // With an ascent of 13, an offset_y of -10 puts the glyph's top 3 pixels below the
            // line's top.
            const float y0 = float(g.offset_y) + off_y;
            dst->AddGlyph(&cfg, src.glyphs[k].first, x0, y0, x0 + float(g.width), y0 + float(g.height),
                          float(tx) / float(atlas.TexWidth), float(ty) / float(atlas.TexHeight),
                          float(tx + g.width) / float(atlas.TexWidth), float(ty + g.height) / float(atlas.TexHeight),
                          g.advance_x);
        }
    }
    // Needs the pixels allocated and all glyphs added, since it draws the toolkit's own shapes and
    // builds the fonts' lookup tables.
    ImFontAtlasBuildFinish(&atlas);
    return true;
}

}  // namespace vyr::app
