// The GUI's fonts over the system's own font files: titles in every script
// the program meets are drawn with glyphs of their own (never the fallback
// mark) in every face at every size the views use, and the atlas holds only
// what texts brought.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <imgui_stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ui_fonts.h"
#include "app/visual_text.h"
#include "support/drawn_text.h"
#include "support/headless_gui.h"

namespace vyr::app {
namespace {

// A GUI context of its own with the program's fonts installed.
class Fonts : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        fonts_ = std::make_unique<UiFonts>(system_font_source());
        ASSERT_TRUE(fonts_->install(atlas())) << "no scalable system font (fonts-noto-core, fonts-dejavu-core)";
        set_current_ui_fonts(fonts_.get());
    }
    void TearDown() override {
        set_current_ui_fonts(nullptr);
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_);
    }
    ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }
    // The characters of `utf8` as the toolkit reads them.
    static std::vector<ImWchar> chars_of(const std::string& utf8) {
        std::vector<ImWchar> out;
        const char* p = utf8.c_str();
        const char* end = p + utf8.size();
        while (p < end) {
            unsigned int c = 0;
            const int n = ImTextCharFromUtf8(&c, p, end);
            if (n <= 0) break;
            p += n;
            out.push_back(ImWchar(c));
        }
        return out;
    }

    std::unique_ptr<UiFonts> fonts_;
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
};

struct Title {
    const char* script;
    std::string text;
};

const std::vector<Title>& titles() {
    static const std::vector<Title> t = {
        {"Latin", "Sigur Rós — Hoppípolla (Ævintýri, çà et là, Łódź)"},
        {"Cyrillic", "Кино — Группа крови"},
        {"Greek", "Μάνος Χατζιδάκις — Τα παιδιά του Πειραιά"},
        {"Hebrew", "עומר אדם — תל אביב"},
        {"Arabic", "فيروز — نسم علينا الهوا"},
        {"Persian", "گوگوش — پرنده"},
        {"Chinese", "周杰伦 — 青花瓷"},
        {"Japanese", "宇多田ヒカル — ファースト・ラブ（はじめて）"},
        {"Korean", "아이유 — 좋은 날"},
        {"Symbols", "♪ Top ★★★ → Next ← Back ↑↓ ✔ ✖ ✓ ☎ ♥ ♫ « » • ©"},
    };
    return t;
}

// Sizes the views draw at, from the smallest label to the on-air title and
// the clock.
constexpr float kSizes[] = {10.0f, 12.0f, 13.0f, 14.0f, 15.0f, 19.0f, 22.0f, 26.0f, 30.0f, 40.0f, 64.0f};
constexpr FaceKind kFaces[] = {FaceKind::Regular, FaceKind::Bold, FaceKind::Mono};

TEST_F(Fonts, TitlesInEveryScriptHaveGlyphsInEveryFaceAtEverySize) {
    // As the views draw them: each title in each face at each size.
    for (FaceKind face : kFaces)
        for (float px : kSizes) {
            fonts_->font(face, px);
            for (const Title& t : titles()) fonts_->want_text(face, px, t.text);
        }
    ASSERT_TRUE(fonts_->rebuild(atlas()));
    ASSERT_FALSE(fonts_->dirty());
    for (FaceKind face : kFaces)
        for (float px : kSizes) {
            ImFont* font = fonts_->font(face, px);
            ASSERT_TRUE(font);
            EXPECT_EQ(font->FontSize, baked_px(px)) << "baked at the size asked for";
            // What is drawn: the title's own characters and, for one
            // that runs right to left, its joined presentation forms.
            for (const Title& t : titles())
                for (const std::string& form : {t.text, visual_order(t.text)})
                    for (ImWchar c : chars_of(form)) {
                        if (c == ' ') continue;
                        EXPECT_TRUE(UiFonts::has_glyph(font, c))
                            << t.script << ": U+" << std::hex << int(c) << " missing in face " << int(face) << " at "
                            << std::dec << px << " px";
                    }
        }
    EXPECT_FALSE(fonts_->dirty()) << "every size asked for was baked";
}

TEST_F(Fonts, CharactersBeyondSixteenBitsAreTheReplacementMarkNeverAQuestionMark) {
    // "🎲" (U+1F3B2) is read by the toolkit as U+FFFD.
    const auto chars = chars_of("\xF0\x9F\x8E\xB2 dice");
    ASSERT_FALSE(chars.empty());
    EXPECT_EQ(chars[0], 0xFFFD);
    for (FaceKind face : kFaces) {
        ImFont* font = fonts_->font(face, face == FaceKind::Bold ? kBoldTextPx : kWidgetTextPx);
        ASSERT_TRUE(font);
        EXPECT_TRUE(UiFonts::has_glyph(font, 0xFFFD));
        EXPECT_EQ(font->FallbackChar, 0xFFFD) << "a missing character shows as the replacement mark";
    }
}

TEST_F(Fonts, TheAtlasHoldsOnlyWhatTextsBroughtAndGrowsWhenNewOnesArrive) {
    ImFont* regular = fonts_->font(FaceKind::Regular, kWidgetTextPx);
    ASSERT_EQ(regular, atlas().Fonts[0]) << "the regular widget face is the toolkit's default font";
    const size_t glyphs_before = size_t(regular->Glyphs.Size);
    EXPECT_FALSE(UiFonts::has_glyph(regular, 0x9752)) << "no CJK range is loaded up front";
    EXPECT_LT(glyphs_before, 1500u);

    // Latin text asks for nothing new.
    fonts_->want_text("Plain title - 12:30");
    EXPECT_FALSE(fonts_->dirty());
    // A playlist in Chinese: its characters come at the next rebuild.
    fonts_->want_text("周杰伦 — 青花瓷");
    EXPECT_TRUE(fonts_->dirty());
    ASSERT_TRUE(fonts_->rebuild(atlas()));
    regular = fonts_->font(FaceKind::Regular, kWidgetTextPx);
    for (ImWchar c : chars_of("周杰伦青花瓷")) EXPECT_TRUE(UiFonts::has_glyph(regular, c));
    EXPECT_EQ(size_t(regular->Glyphs.Size), glyphs_before + 6);

    // A size no view used yet is drawn with the nearest one this frame and
    // baked for the next.
    ImFont* near = fonts_->font(FaceKind::Bold, 33.0f);
    ASSERT_TRUE(near);
    EXPECT_NE(near->FontSize, baked_px(33.0f));
    EXPECT_TRUE(fonts_->dirty());
    ASSERT_TRUE(fonts_->rebuild(atlas()));
    ImFont* large = fonts_->font(FaceKind::Bold, 33.0f);
    EXPECT_EQ(large->FontSize, baked_px(33.0f));
    EXPECT_FALSE(fonts_->rebuild(atlas())) << "nothing new: no rebuild";
    // A size other than the widgets' holds only what was drawn at it.
    EXPECT_FALSE(UiFonts::has_glyph(large, 0x9752));
    fonts_->want_text(FaceKind::Bold, 33.0f, "青");
    fonts_->font(FaceKind::Bold, 20.0f);
    ASSERT_TRUE(fonts_->rebuild(atlas()));
    EXPECT_TRUE(UiFonts::has_glyph(fonts_->font(FaceKind::Bold, 33.0f), 0x9752));
    ASSERT_EQ(fonts_->font(FaceKind::Bold, 20.0f)->FontSize, baked_px(20.0f));
    EXPECT_FALSE(UiFonts::has_glyph(fonts_->font(FaceKind::Bold, 20.0f), 0x9752));
}

// Whatever the toolkit draws brings its own glyphs, however it is drawn and
// without anyone naming the characters first: the frame that first draws a
// character the atlas lacks shows the fallback mark, the atlas grows before
// the next frame (as the program's frame loop grows it), and the next frame
// draws it whole.
TEST(FontRoad, WhatAFrameDrewIsWholeInTheNextFrame) {
    test::HeadlessGui gui;
    UiFonts fonts(system_font_source());
    ASSERT_TRUE(fonts.install(*ImGui::GetIO().Fonts)) << "no scalable system font";
    struct Case {
        const char* what;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"a label", [] { ImGui::TextUnformatted("Кино — Группа крови"); }},
        {"a window title", [] {
             ImGui::Begin("Ειδήσεις###other");
             ImGui::End();
         }},
        {"a hover text", [] { ImGui::SetTooltip("ニュース"); }},
        {"a table cell", [] {
             if (ImGui::BeginTable("t", 2)) {
                 ImGui::TableNextColumn();
                 ImGui::TextUnformatted("뉴스");
                 ImGui::TableNextColumn();
                 ImGui::TextUnformatted("천기");
                 ImGui::EndTable();
             }
         }},
        {"a menu", [] {
             ImGui::OpenPopup("menu");
             if (ImGui::BeginPopup("menu")) {
                 ImGui::MenuItem("Delete \u201C周杰伦\u201D");
                 ImGui::EndPopup();
             }
         }},
        {"Arabic joined", [] { ImGui::TextUnformatted(visual_cstr(std::string("فيروز"))); }},
        {"a size not baked yet", [&fonts] {
             ImGui::PushFont(fonts.font(FaceKind::Bold, 33.0f));
             ImGui::TextUnformatted("青花瓷 ώρα");
             ImGui::PopFont();
         }},
    };
    for (const Case& c : cases) {
        const auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("##road");
            c.draw();
            ImGui::End();
        };
        // (A new window, pop-up or hover text is laid out but not shown
        // in its first frame: its marks need not reach the screen.)
        gui.frame(body);
        ASSERT_TRUE(fonts.dirty()) << c.what << ": the frame asked for them";
        ASSERT_TRUE(fonts.rebuild(*ImGui::GetIO().Fonts));
        gui.frame(body);
        EXPECT_EQ(test::fallback_marks_drawn(), "") << c.what;
        EXPECT_FALSE(fonts.dirty()) << c.what;
    }

    // Typed into an entry field: shown as it is typed.
    std::string typed;
    bool focus = true;
    const auto field = [&] {
        ImGui::Begin("##road");
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        ImGui::InputText("##field", &typed);
        ImGui::End();
    };
    gui.frame(field);
    gui.frame(field);
    ASSERT_FALSE(fonts.dirty());
    ImGui::GetIO().AddInputCharactersUTF8("Джингл ジングル");
    gui.frame(field);
    EXPECT_EQ(typed, "Джингл ジングル");
    ASSERT_TRUE(fonts.dirty());
    ASSERT_TRUE(fonts.rebuild(*ImGui::GetIO().Fonts));
    gui.frame(field);
    EXPECT_EQ(test::fallback_marks_drawn(), "") << "the typed text";

    // A character no font of the system has keeps its mark, and asks for
    // one rebuild, not one every frame.
    const auto unknown = [] {
        ImGui::Begin("##road");
        ImGui::TextUnformatted("\u0378");
        ImGui::End();
    };
    gui.frame(unknown);
    ASSERT_TRUE(fonts.rebuild(*ImGui::GetIO().Fonts));
    gui.frame(unknown);
    EXPECT_NE(test::fallback_marks_drawn(), "");
    EXPECT_FALSE(fonts.dirty());
}

TEST(BakedSize, SmallTextAtItsOwnSizeLargerOnALadderNeverFarAbove) {
    struct Case {
        float px;
        float baked;
    };
    const Case cases[] = {{2.0f, 10.0f},  {9.9f, 10.0f},  {10.0f, 10.0f}, {10.3f, 11.0f},
                          {13.0f, 13.0f}, {14.0f, 14.0f}, {16.0f, 16.0f}, {16.5f, 18.0f},
                          {26.0f, 29.0f}, {40.0f, 40.0f}, {500.0f, kLargestBakedPx}};
    for (const Case& c : cases) EXPECT_EQ(baked_px(c.px), c.baked) << c.px;
    EXPECT_EQ(baked_px(std::nanf("")), kWidgetTextPx);
    for (float px = kMinTextPx; px < kLargestBakedPx; px += 0.7f) {
        const float b = baked_px(px);
        EXPECT_GE(b, px);
        EXPECT_LE(b, px * 1.13f + 0.5f) << px;
    }
}

}  // namespace
}  // namespace vyr::app
