// The fonts the GUI draws with: three faces (regular, bold, monospace) from
// the system's scalable fonts, each baked into the toolkit's atlas at the
// pixel sizes the views draw at, with the glyphs of every script and mark
// the texts hold.
//
//   sizes ......... baked_px: the ladder of pixel sizes a text is baked at
//   files ......... FontSource: the face's own file and, per character, a
//                   file that has it (fontconfig on the system)
//   the atlas ..... UiFonts: the sizes and characters in use, the build,
//                   the rebuild between frames when new ones were seen
//
// The atlas holds only what is in use: ASCII and the marks the program's
// own labels use, plus every character a font was asked to draw. Whatever
// the toolkit draws looks its glyphs up through one function
// (glyph_lookup.h); a character a font lacks is drawn with the fallback
// mark this frame and marks the atlas for a rebuild before the next one.
// A text at a size the atlas lacks is drawn with the nearest font this
// frame, the same way. No view has to name the characters it draws.
//
// The toolkit keeps 16-bit characters: one beyond U+FFFF (an emoji) is
// read as U+FFFD and drawn as the replacement mark "�".
//
// User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/atlas_builder.h"
#include "app/glyph_lookup.h"

namespace vyr::app {

enum class FaceKind : uint8_t { Regular, Bold, Mono };

// The pixel size of the toolkit's own widgets' text (the regular face) and
// of the bold button text.
inline constexpr float kWidgetTextPx = 13.0f;
inline constexpr float kBoldTextPx = 14.0f;
// No text is drawn smaller: below this a face cannot be read.
inline constexpr float kMinTextPx = 10.0f;
// Above this a face is drawn scaled up from this size.
inline constexpr float kLargestBakedPx = 160.0f;

// The size a text drawn at `px` is baked at: whole pixels up to 16 (small
// text is sharpest at its own size), then steps 2^(1/6) apart, never more
// than about 13 % above what is drawn, so a text is only ever scaled down a little.
// Not below kMinTextPx nor above kLargestBakedPx; not-a-number reads as the
// widget size.
float baked_px(float px);

struct FaceFile {
    std::string path;
    int index = 0;  // the face within a collection file
    bool operator==(const FaceFile&) const = default;
    auto operator<=>(const FaceFile&) const = default;
};

// Where the glyphs come from.
class FontSource {
public:
    virtual ~FontSource() = default;
    // The face's own file; none when the system has no scalable font.
    virtual std::optional<FaceFile> face_file(FaceKind face) = 0;
    // A file of the face's weight and style that has `c`; none when no file
    // of the system has it.
    virtual std::optional<FaceFile> file_for(FaceKind face, char32_t c) = 0;
};

// The system's fonts through fontconfig: "Noto Sans" (then any sans-serif)
// for the regular and bold faces, "DejaVu Sans Mono" (then any monospace)
// for the monospace one; per character the closest font that has it.
std::unique_ptr<FontSource> system_font_source();

class UiFonts final : private GlyphMissListener {
public:
    explicit UiFonts(std::unique_ptr<FontSource> source);
    ~UiFonts() override;
    UiFonts(const UiFonts&) = delete;
    UiFonts& operator=(const UiFonts&) = delete;

    // Builds the first atlas: the regular face at the widget size first (the
    // toolkit's default font), the bold face at the button size, the
    // monospace face at the widget size. False when no scalable font was
    // found or the build failed: the atlas then holds the toolkit's own font.
    bool install(ImFontAtlas& atlas);
    bool installed() const { return installed_; }

    // The font baked for `face` at baked_px(px); when that size is not
    // baked yet, the nearest baked size of the face (it is baked at the next
    // rebuild). Null before install.
    ImFont* font(FaceKind face, float px);
    // Notes ahead the characters of `utf8` that the widget faces lack; they
    // are baked into the widget faces at the next rebuild. A right-to-left
    // text brings the characters of its visual form too (visual_text:
    // Arabic joined), which is what is drawn. (Drawing a text notes what
    // its font lacked without this.)
    void want_text(std::string_view utf8);
    // The same for a text drawn in `face` at `px`: baked into that font.
    void want_text(FaceKind face, float px, std::string_view utf8);
    // Whether a rebuild would change the atlas: a size or a character was
    // asked for that it lacks. The frame loop then draws another frame.
    bool dirty() const { return dirty_; }
    // Rebuilds the atlas with every size and character seen so far; call
    // only between frames. True when it was rebuilt (the renderer must
    // upload its texture again).
    bool rebuild(ImFontAtlas& atlas);

    // Whether `font` draws `c` with a glyph of its own (no fallback mark).
    static bool has_glyph(const ImFont* font, ImWchar c);

    struct Stats {
        int width = 0;
        int height = 0;
        size_t fonts = 0;
        size_t glyphs = 0;
        size_t texture_bytes = 0;  // RGBA, as the renderer uploads it
        size_t mapped_files = 0;   // font files mapped for the builds
    };
    Stats stats(const ImFontAtlas& atlas) const;

private:
    struct Mapped;
    void glyph_missing(const ImFont* font, ImWchar c) override;
    bool build(ImFontAtlas& atlas);
    const Mapped* map(const FaceFile& file);
    std::optional<FaceFile> cached_file_for(FaceKind face, char32_t c);

    std::unique_ptr<FontSource> source_;
    const ImFontAtlas* atlas_ = nullptr;  // the one whose misses are heard
    bool installed_ = false;
    bool dirty_ = false;
    std::map<FaceKind, std::optional<FaceFile>> face_files_;
    std::map<std::pair<FaceKind, char32_t>, std::optional<FaceFile>> char_files_;
    std::map<FaceFile, std::unique_ptr<Mapped>> mapped_;
    // Keeps the glyphs of earlier builds; reads the mapped files, so it
    // goes before them.
    AtlasBuilder builder_;
    // Per face, the baked sizes and their fonts in the atlas.
    std::map<FaceKind, std::map<float, ImFont*>> fonts_;
    std::map<FaceKind, std::vector<float>> sizes_;
    // 65536 flags each: the characters baked or wanted in the widget faces,
    // and in each other font.
    std::vector<bool> chars_;
    std::map<std::pair<FaceKind, float>, std::vector<bool>> sized_chars_;
    std::vector<std::vector<ImWchar>> ranges_;  // alive until the next build
};

// The fonts of the current GUI context; null outside a run that installed
// them (tests draw with the toolkit's own font).
UiFonts* current_ui_fonts();
void set_current_ui_fonts(UiFonts* fonts);

// The bold face of the current fonts; null when there are none (no run
// made by the program's window) or no scalable font was found.
ImFont* bold_font();    // kBoldTextPx
ImFont* button_font();  // the button text style: bold, kBoldTextPx
// The bold face baked nearest `px` at or above it, for
// ImDrawList::AddText(font, px, ...).
ImFont* bold_font_for(float px);

}  // namespace vyr::app
