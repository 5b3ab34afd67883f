// Sections: sizes / the system's fonts / the atlas / the current fonts.
#include "app/ui_fonts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fontconfig/fontconfig.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "app/visual_text.h"

namespace vyr::app {

// --- sizes ----------------------------------------------------------------------------

float baked_px(float px) {
    if (std::isnan(px)) return kWidgetTextPx;
    px = std::clamp(px, kMinTextPx, kLargestBakedPx);
    if (px <= 16.0f) return std::ceil(px - 0.01f);
    // 16 · 2^(k/6) in whole pixels, the first step at or above px.
    double k = std::ceil(6.0 * std::log2(double(px) / 16.0) - 1e-6);
    float step = float(std::round(16.0 * std::exp2(k / 6.0)));
    if (step < px) step = float(std::round(16.0 * std::exp2((k + 1.0) / 6.0)));
    return std::min(step, kLargestBakedPx);
}

// --- the system's fonts -------------------------------------------------------------------

namespace {

class FontconfigSource final : public FontSource {
public:
    FontconfigSource() : config_(FcInitLoadConfigAndFonts()) {}
    ~FontconfigSource() override {
        for (Own& own : own_) {
            if (own.chars) FcCharSetDestroy(own.chars);
            if (own.fallbacks) FcFontSetDestroy(own.fallbacks);
        }
        if (config_) FcConfigDestroy(config_);
    }

    std::optional<FaceFile> face_file(FaceKind face) override { return match(face, 0); }
    std::optional<FaceFile> file_for(FaceKind face, char32_t c) override {
        // The face's own file answers most characters without a search of
        // every font on the system.
        Own& own = asked(face);
        if (own.file && own.chars && FcCharSetHasChar(own.chars, FcChar32(c))) return own.file;
        // The rest from the system's fonts sorted once by how well they
        // suit the face: the first that has the character is the one a
        // match asking for it would name, found without a match per
        // character (the symbol ranges alone ask for about a thousand).
        if (!own.fallbacks) return std::nullopt;
        for (int i = 0; i < own.fallbacks->nfont; ++i) {
            const FcPattern* font = own.fallbacks->fonts[i];
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
                !FcCharSetHasChar(chars, FcChar32(c)))
                continue;
            if (auto file = usable_file(font)) return file;
        }
        return std::nullopt;
    }

private:
    struct Own {
        bool asked = false;
        std::optional<FaceFile> file;
        FcCharSet* chars = nullptr;       // a copy, freed with the source
        FcFontSet* fallbacks = nullptr;   // every font, best suited first
    };

    Own& asked(FaceKind face) {
        Own& own = own_[size_t(face)];
        if (own.asked) return own;
        own.asked = true;
        own.file = match(face, 0, &own.chars);
        if (FcPattern* pattern = face_pattern(face)) {
            FcResult result = FcResultNoMatch;
            own.fallbacks = FcFontSort(config_, pattern, FcFalse, nullptr, &result);
            FcPatternDestroy(pattern);
        }
        return own;
    }

    // What a face asks the system for, with the configuration's
    // substitutions applied. Null without fontconfig.
    FcPattern* face_pattern(FaceKind face, char32_t c = 0) {
        if (!config_) return nullptr;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return nullptr;
        const char* const sans[] = {"Noto Sans", "DejaVu Sans", "sans-serif"};
        const char* const mono[] = {"DejaVu Sans Mono", "Noto Sans Mono", "monospace"};
        for (const char* family : face == FaceKind::Mono ? mono : sans)
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(pattern, FC_WEIGHT, face == FaceKind::Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        if (c) {
            FcCharSet* set = FcCharSetCreate();
            FcCharSetAddChar(set, FcChar32(c));
            FcPatternAddCharSet(pattern, FC_CHARSET, set);
            FcCharSetDestroy(set);
        }
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        return pattern;
    }

    // The file of a scalable font without colour glyphs (colour fonts hold
    // pictures the atlas cannot bake).
    static std::optional<FaceFile> usable_file(const FcPattern* font) {
        FcChar8* file = nullptr;
        int index = 0;
        FcBool scalable = FcFalse, colour = FcFalse;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return std::nullopt;
        if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour) return std::nullopt;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        return FaceFile{reinterpret_cast<const char*>(file), index};
    }

    std::optional<FaceFile> match(FaceKind face, char32_t c, FcCharSet** coverage = nullptr) {
        FcPattern* pattern = face_pattern(face, c);
        if (!pattern) return std::nullopt;
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(config_, pattern, &result);
        FcPatternDestroy(pattern);
        if (!found) return std::nullopt;
        FcCharSet* chars = nullptr;
        std::optional<FaceFile> out = usable_file(found);
        if (out && c && !(FcPatternGetCharSet(found, FC_CHARSET, 0, &chars) == FcResultMatch &&
                          FcCharSetHasChar(chars, FcChar32(c))))
            out.reset();
        if (out && coverage && FcPatternGetCharSet(found, FC_CHARSET, 0, &chars) == FcResultMatch)
            *coverage = FcCharSetCopy(chars);
        FcPatternDestroy(found);
        return out;
    }

    FcConfig* config_;
    Own own_[3];
};

}  // namespace

std::unique_ptr<FontSource> system_font_source() { return std::make_unique<FontconfigSource>(); }

// --- the atlas ----------------------------------------------------------------------------

// A font file mapped read-only: the atlas reads it only while it builds,
// and the pages of a large collection it never reads are never loaded.
struct UiFonts::Mapped {
    void* data = nullptr;
    size_t size = 0;
    ~Mapped() {
        if (data) munmap(data, size);
    }
};

namespace {

constexpr size_t kCharFlags = 0x10000;

// Marks every font gets whatever the texts hold: they make up the program's
// own labels at any size.
constexpr ImWchar kEveryFont[][2] = {{0x0020, 0x007E}, {0x00A0, 0x00FF}, {0x2013, 0x2014}, {0x2022, 0x2022},
                                     {0x2026, 0x2026}, {0x2190, 0x2193}, {0x25B2, 0x25B8}, {0x25BC, 0x25BE},
                                     {0xFFFD, 0xFFFD}};
// The widget faces also hold the marks the toolkit's own widgets and the
// configuration window's labels may use: punctuation, arrows, shapes,
// symbols and dingbats.
constexpr ImWchar kWidgetFonts[][2] = {{0x0100, 0x017F}, {0x2010, 0x205E}, {0x20AC, 0x20AC}, {0x2190, 0x21FF},
                                       {0x2200, 0x22FF}, {0x2580, 0x25FF}, {0x2600, 0x26FF}, {0x2700, 0x27BF}};

bool is_widget_size(FaceKind face, float px) {
    return px == (face == FaceKind::Bold ? kBoldTextPx : kWidgetTextPx);
}

const char* face_name(FaceKind face) {
    switch (face) {
        case FaceKind::Regular: return "regular";
        case FaceKind::Bold: return "bold";
        case FaceKind::Mono: return "mono";
    }
    return "";
}

}  // namespace

UiFonts::UiFonts(std::unique_ptr<FontSource> source) : source_(std::move(source)), chars_(kCharFlags, false) {
    for (FaceKind face : {FaceKind::Regular, FaceKind::Bold, FaceKind::Mono})
        sizes_[face] = {face == FaceKind::Bold ? kBoldTextPx : kWidgetTextPx};
}

UiFonts::~UiFonts() { stop_listening_for_glyph_misses(this); }

const UiFonts::Mapped* UiFonts::map(const FaceFile& file) {
    auto it = mapped_.find(file);
    if (it != mapped_.end()) return it->second.get();
    std::unique_ptr<Mapped> m;
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && st.st_size > 12) {
            void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                m = std::make_unique<Mapped>();
                m->data = p;
                m->size = size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    const Mapped* out = m.get();
    mapped_.emplace(file, std::move(m));
    return out;
}

std::optional<FaceFile> UiFonts::cached_file_for(FaceKind face, char32_t c) {
    const auto key = std::make_pair(face, c);
    auto it = char_files_.find(key);
    if (it != char_files_.end()) return it->second;
    auto file = source_ ? source_->file_for(face, c) : std::nullopt;
    char_files_.emplace(key, file);
    return file;
}

bool UiFonts::install(ImFontAtlas& atlas) {
    for (FaceKind face : {FaceKind::Regular, FaceKind::Bold, FaceKind::Mono})
        face_files_[face] = source_ ? source_->face_file(face) : std::nullopt;
    // A face the system lacks is drawn in the regular one.
    if (!face_files_[FaceKind::Regular] || !map(*face_files_[FaceKind::Regular])) {
        atlas.Clear();
        atlas.AddFontDefault();
        installed_ = false;
        return false;
    }
    for (FaceKind face : {FaceKind::Bold, FaceKind::Mono})
        if (!face_files_[face] || !map(*face_files_[face])) face_files_[face] = face_files_[FaceKind::Regular];
    installed_ = build(atlas);
    if (installed_) {
        atlas_ = &atlas;
        listen_for_glyph_misses(atlas_, this);
    }
    return installed_;
}

bool UiFonts::build(ImFontAtlas& atlas) {
    atlas.Clear();
    ranges_.clear();
    fonts_.clear();
    builder_.serve(atlas);
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

    std::vector<ImWchar> wanted;
    for (size_t c = 0x80; c < kCharFlags; ++c)
        if (chars_[c]) wanted.push_back(ImWchar(c));

    struct Added {
        FaceKind face;
        float px;
        ImFont* font;
    };
    std::vector<Added> added;
    for (FaceKind face : {FaceKind::Regular, FaceKind::Bold, FaceKind::Mono}) {
        std::vector<float> sizes = sizes_[face];
        // The regular widget face first: the toolkit's default font.
        std::stable_sort(sizes.begin(), sizes.end(),
                         [face](float a, float b) { return is_widget_size(face, a) && !is_widget_size(face, b); });
        for (float px : sizes) {
            std::vector<bool> in(kCharFlags, false);
            for (const auto& r : kEveryFont)
                for (unsigned c = r[0]; c <= r[1]; ++c) in[c] = true;
            if (is_widget_size(face, px))
                for (const auto& r : kWidgetFonts)
                    for (unsigned c = r[0]; c <= r[1]; ++c) in[c] = true;
            if (is_widget_size(face, px))
                for (ImWchar c : wanted) in[c] = true;
            if (auto own = sized_chars_.find({face, px}); own != sized_chars_.end())
                for (size_t c = 0x80; c < kCharFlags; ++c)
                    if (own->second[c]) in[c] = true;

            // Each character from the first file that has it: the face's
            // own for ASCII, else the one the system names for it.
            const FaceFile& own = *face_files_[face];
            std::map<FaceFile, std::vector<ImWchar>> by_file;
            for (size_t c = 0x20; c < kCharFlags; ++c) {
                if (!in[c]) continue;
                if (c < 0x80) {
                    by_file[own].push_back(ImWchar(c));
                    continue;
                }
                if (auto file = cached_file_for(face, char32_t(c)); file && map(*file))
                    by_file[*file].push_back(ImWchar(c));
            }
            std::vector<const FaceFile*> order{&own};
            for (const auto& [file, chars] : by_file)
                if (!(file == own)) order.push_back(&file);

            ImFont* font = nullptr;
            for (const FaceFile* file : order) {
                const auto it = by_file.find(*file);
                if (it == by_file.end() || it->second.empty()) continue;
                std::vector<ImWchar> ranges;
                for (ImWchar c : it->second) {
                    if (!ranges.empty() && ranges.back() + 1 == c) ranges.back() = c;
                    else ranges.insert(ranges.end(), {c, c});
                }
                ranges.push_back(0);
                ranges_.push_back(std::move(ranges));
                const Mapped* m = map(*file);
                ImFontConfig cfg;
                cfg.FontData = m->data;
                cfg.FontDataSize = int(m->size);
                cfg.FontDataOwnedByAtlas = false;
                cfg.FontNo = file->index;
                cfg.SizePixels = px;
                cfg.GlyphRanges = ranges_.back().data();
                cfg.MergeMode = font != nullptr;
                cfg.OversampleH = cfg.OversampleV = 1;
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.0f px", face_name(face), double(px));
                ImFont* f = AtlasBuilder::add_font(atlas, cfg);
                if (!font) font = f;
            }
            if (font) added.push_back({face, px, font});
        }
    }
    if (added.empty() || !atlas.Build()) {
        atlas.Clear();
        atlas.FontBuilderIO = nullptr;
        atlas.AddFontDefault();
        return false;
    }
    for (const Added& a : added) fonts_[a.face][a.px] = a.font;
    dirty_ = false;
    return true;
}

bool UiFonts::rebuild(ImFontAtlas& atlas) {
    if (!installed_ || !dirty_) return false;
    installed_ = build(atlas);
    return true;
}

ImFont* UiFonts::font(FaceKind face, float px) {
    if (!installed_) return nullptr;
    const float want = baked_px(px);
    auto& baked = fonts_[face];
    if (auto it = baked.find(want); it != baked.end()) return it->second;
    auto& sizes = sizes_[face];
    if (std::find(sizes.begin(), sizes.end(), want) == sizes.end()) {
        sizes.push_back(want);
        dirty_ = true;
    }
    if (baked.empty()) return nullptr;
    auto above = baked.lower_bound(want);
    return above != baked.end() ? above->second : std::prev(baked.end())->second;
}

namespace {

// Marks in `flags` the characters of `utf8` beyond ASCII; true when one was
// new.
bool mark_chars(std::vector<bool>& flags, std::string_view utf8) {
    bool plain = true;
    for (char ch : utf8) plain = plain && static_cast<unsigned char>(ch) < 0x80;
    if (plain) return false;
    bool added = false;
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        if (n <= 0) break;
        p += n;
        if (c < 0x80 || c >= kCharFlags || flags[c]) continue;
        flags[c] = true;
        added = true;
    }
    return added;
}

// The same for the characters a text is drawn with: its own, and for a
// right-to-left text those of its visual form (the Arabic presentation
// forms its letters are joined into).
bool mark_chars_drawn(std::vector<bool>& flags, std::string_view utf8) {
    bool added = mark_chars(flags, utf8);
    if (holds_rtl(utf8)) added = mark_chars(flags, visual_text(utf8)) || added;
    return added;
}

}  // namespace

void UiFonts::want_text(FaceKind face, float px, std::string_view utf8) {
    const float baked = baked_px(px);
    if (is_widget_size(face, baked)) {
        want_text(utf8);
        return;
    }
    auto it = sized_chars_.find({face, baked});
    if (it == sized_chars_.end()) {
        bool plain = true;
        for (char ch : utf8) plain = plain && static_cast<unsigned char>(ch) < 0x80;
        if (plain) return;
        it = sized_chars_.emplace(std::make_pair(face, baked), std::vector<bool>(kCharFlags, false)).first;
    }
    if (mark_chars_drawn(it->second, utf8)) dirty_ = true;
}

void UiFonts::want_text(std::string_view utf8) {
    if (mark_chars_drawn(chars_, utf8)) dirty_ = true;
}

void UiFonts::glyph_missing(const ImFont* font, ImWchar c) {
    // ASCII is in every font; a control character is never drawn.
    if (c < 0x80 || !installed_) return;
    for (auto& [face, baked] : fonts_) {
        float px = -1.0f;
        for (const auto& [size, f] : baked)
            if (f == font) px = size;
        if (px < 0.0f) continue;
        // The character goes into this font, and into every size of the
        // face not baked yet (this font stood in for them this frame).
        auto mark = [&](float size) {
            std::vector<bool>* flags = &chars_;
            if (!is_widget_size(face, size)) {
                auto it = sized_chars_.find({face, size});
                if (it == sized_chars_.end())
                    it = sized_chars_.emplace(std::make_pair(face, size), std::vector<bool>(kCharFlags, false)).first;
                flags = &it->second;
            }
            if ((*flags)[c]) return;
            (*flags)[c] = true;
            dirty_ = true;
        };
        mark(px);
        for (float size : sizes_[face])
            if (!baked.contains(size)) mark(size);
        return;
    }
}

bool UiFonts::has_glyph(const ImFont* font, ImWchar c) {
    return font && const_cast<ImFont*>(font)->FindGlyphNoFallback(c) != nullptr;
}

UiFonts::Stats UiFonts::stats(const ImFontAtlas& atlas) const {
    Stats s;
    s.width = atlas.TexWidth;
    s.height = atlas.TexHeight;
    s.fonts = size_t(atlas.Fonts.Size);
    for (const ImFont* f : atlas.Fonts) s.glyphs += size_t(f->Glyphs.Size);
    s.texture_bytes = size_t(s.width) * size_t(s.height) * 4;
    for (const auto& [file, m] : mapped_)
        if (m) ++s.mapped_files;
    return s;
}

// --- the current fonts --------------------------------------------------------------------

UiFonts* current_ui_fonts() {
    if (!ImGui::GetCurrentContext()) return nullptr;
    return static_cast<UiFonts*>(ImGui::GetIO().UserData);
}

void set_current_ui_fonts(UiFonts* fonts) {
    if (ImGui::GetCurrentContext()) ImGui::GetIO().UserData = fonts;
}

ImFont* bold_font() { return bold_font_for(kBoldTextPx); }

ImFont* button_font() { return bold_font(); }

ImFont* bold_font_for(float px) {
    UiFonts* f = current_ui_fonts();
    return f ? f->font(FaceKind::Bold, px) : nullptr;
}

}  // namespace vyr::app
