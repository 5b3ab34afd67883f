// Right-to-left texts as the views draw them with the system's fonts: laid
// out as wide as they are drawn, cut with "…" in stored order (the text
// keeps its beginning, the mark at its reading end), and wrapped so the
// first line holds the first words.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "app/visual_text.h"
#include "support/drawn_text.h"
#include "support/headless_gui.h"
#include "support/system_fonts.h"
#include "views/paint.h"
#include "views/text_fit.h"

namespace vyr::views {
namespace {

class VisualDraw : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fonts_.installed()) << "no scalable system font"; }
    // Frames until the atlas holds what the body draws, as between frames
    // of the program; the last frame's text in `colour` is read back.
    std::string draw(const test::HeadlessGui::Body& body, ImU32 colour) {
        for (int i = 0; i < 3; ++i) {
            gui_.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(800, 200));
                ImGui::Begin("##t", nullptr, ImGuiWindowFlags_NoDecoration);
                body();
                ImGui::End();
            });
            fonts_.between_frames();
        }
        return test::drawn_text_anywhere(colour).text;
    }

    test::HeadlessGui gui_{ImVec2(800, 200)};
    test::SystemFonts fonts_;
};

constexpr ImU32 kInk = IM_COL32(250, 240, 10, 255);

// Without spaces, as a draw list reads back.
std::string unspaced(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

TEST_F(VisualDraw, PaintedTextIsMeasuredAsItIsDrawn) {
    const std::string title = "فيروز — نسم علينا الهوى";
    const FontSpec spec{FontFamily::Proportional, 13.0f};
    Rect rect;
    const std::string read = draw([&] { rect = paint_text(ImGui::GetWindowDrawList(), ImVec2(10, 10), kLeftTop, title, spec, kInk); }, kInk);
    EXPECT_EQ(read, unspaced(app::visual_order(title)));
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const std::string drawn = app::visual_order(title);
    EXPECT_FLOAT_EQ(rect.width(), font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, drawn.c_str()).x)
        << "laid out at the joined text's width";
    EXPECT_FLOAT_EQ(text_rect(ImVec2(10, 10), kLeftTop, title, spec).width(), rect.width());
}

TEST_F(VisualDraw, ACutRightToLeftTitleKeepsItsBeginningWithTheMarkAtItsEnd) {
    const std::string title = "שלום עולם — שיר ארוך מאוד שלא נכנס בשורה";
    const std::string read = draw([&] { fitted_text(title, kInk, ImGui::CalcTextSize(app::visual_cstr(title)).x * 0.4f); }, kInk);
    // Read left to right: the mark, then the kept words ending in the
    // title's first word, "שלום", drawn as "םולש".
    ASSERT_GE(read.size(), 6u);
    EXPECT_EQ(read.substr(0, 3), "\xE2\x80\xA6") << read;
    EXPECT_EQ(read.substr(read.size() - std::string("םולש").size()), "םולש") << read;
    EXPECT_EQ(read.find("הרושב"), std::string::npos) << "the end is what was cut: " << read;
}

TEST_F(VisualDraw, AWrappedRightToLeftCaptionStartsWithItsFirstWords) {
    const std::string caption = "אחת שתיים שלוש ארבע חמש שש";
    std::string lines;
    draw([&] {
        ImFont* font = ImGui::GetFont();
        const float wrap = ImGui::CalcTextSize("אחת שתיים").x + 2.0f;
        lines = std::string(wrapped_drawn_text(font, 13.0f, caption, wrap));
    }, kInk);
    const size_t nl = lines.find('\n');
    ASSERT_NE(nl, std::string::npos) << "not wrapped: " << lines;
    EXPECT_EQ(lines.substr(0, nl), "םייתש תחא") << lines;
    EXPECT_EQ(std::string(wrapped_drawn_text(ImGui::GetIO().Fonts->Fonts[0], 13.0f, "Plain caption", 10.0f)),
              "Plain caption") << "left-to-right text is handed over as it is";
}

}  // namespace
}  // namespace vyr::views
