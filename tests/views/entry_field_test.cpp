// Entry fields with right-to-left texts, drawn with the system's fonts in
// headless frames: a field not being edited shows its text as a row does
// (in reading order, Arabic joined); one being edited shows, and edits, the
// stored text, from the first click on.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/visual_text.h"
#include "support/drawn_text.h"
#include "support/headless_gui.h"
#include "support/system_fonts.h"
#include "views/entry_field.h"

namespace vyr::views {
namespace {

TEST(EntryField, ShowsVisualOrderOnlyWhenNotEditedAndNotMasked) {
    const struct {
        const char* text;
        bool edited, masked;
        FieldForm form;
    } cases[] = {
        {"שלום עולם", false, false, FieldForm::Visual},
        {"نشرة الأخبار", false, false, FieldForm::Visual},
        {"Kino — חדשות", false, false, FieldForm::Visual},
        {"שלום עולם", true, false, FieldForm::Stored},
        {"שלום עולם", false, true, FieldForm::Stored},
        {"Кино — Группа крови", false, false, FieldForm::Stored},
        {"", false, false, FieldForm::Stored},
    };
    for (const auto& c : cases)
        EXPECT_EQ(field_form(c.text, c.edited, c.masked), c.form) << c.text << " edited " << c.edited << " masked " << c.masked;
}

constexpr ImU32 kInk = IM_COL32(250, 240, 10, 255);

// As a draw list reads back: spaces draw nothing.
std::string unspaced(std::string_view s) { return test::without_spaces(std::string(s)); }

class EntryFieldFrames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fonts_.installed()) << "no scalable system font"; }

    // The field at the window's top left, 400 wide (a multi-line one 4
    // lines high), its text in kInk; a button below it takes a click away.
    enum class Kind { Line, Hinted, Multiline, Password };
    void body(Kind kind, std::string& text) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 300));
        ImGui::Begin("##t", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PushStyleColor(ImGuiCol_Text, kInk);
        ImGui::SetNextItemWidth(width_);
        switch (kind) {
        case Kind::Line: entry_field("##field", text); break;
        case Kind::Hinted: entry_field("##field", "a hint", text); break;
        case Kind::Multiline: entry_field_multiline("##field", text, ImVec2(width_, 4 * ImGui::GetTextLineHeight() + 8)); break;
        case Kind::Password: entry_field("##field", text, ImGuiInputTextFlags_Password); break;
        }
        field_ = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::PopStyleColor();
        ImGui::Button("elsewhere", ImVec2(200, 40));
        elsewhere_ = ImVec2(ImGui::GetItemRectMin().x + 100, ImGui::GetItemRectMin().y + 20);
        active_ = GImGui->ActiveId == ImGui::GetID("##field");
        ImGui::End();
    }
    // Frames until the atlas holds what is drawn, as between the program's
    // frames; the text the last one drew in kInk.
    std::string settle(Kind kind, std::string& text) {
        for (int i = 0; i < 3; ++i) {
            gui_.frame([&] { body(kind, text); });
            fonts_.between_frames();
        }
        gui_.frame([&] { body(kind, text); });
        return test::drawn_text_anywhere(kInk).text;
    }
    void click(ImVec2 at, Kind kind, std::string& text) {
        gui_.click(at, [&] { body(kind, text); });
    }

    test::HeadlessGui gui_{ImVec2(800, 300)};
    test::SystemFonts fonts_;
    float width_ = 400.0f;
    ImRect field_;
    ImVec2 elsewhere_;
    bool active_ = false;
};

// Not being edited, each kind of field draws its text in visual order,
// never in stored order; what is stored is untouched by being shown.
TEST_F(EntryFieldFrames, ANotEditedFieldDrawsItsTextInReadingOrder) {
    const struct {
        const char* what;
        Kind kind;
        std::string text, drawn;
    } cases[] = {
        {"Hebrew", Kind::Line, "שלום עולם", "םלוע םולש"},
        {"Arabic, joined", Kind::Line, "نشرة", app::visual_order("نشرة")},
        {"Hebrew after Latin", Kind::Hinted, "Kino — חדשות", "Kino — תושדח"},
        {"each line its own paragraph", Kind::Multiline, "C:\\Audio = /srv/audio\nשלום = עולם",
         "C:\\Audio = /srv/audio\nםלוע = םולש"},
        {"Latin as it is", Kind::Line, "The Beatles — Help!", "The Beatles — Help!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        std::string drawn = unspaced(c.drawn);
        drawn.erase(std::remove(drawn.begin(), drawn.end(), '\n'), drawn.end());
        EXPECT_EQ(settle(c.kind, text), drawn);
        EXPECT_EQ(text, c.text) << "the stored text";
    }
}

// A password field shows its mask, never the text in any order.
TEST_F(EntryFieldFrames, APasswordFieldShowsNoText) {
    std::string pin = "שלום";
    const std::string drawn = settle(Kind::Password, pin);
    EXPECT_EQ(drawn.find("ש"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("ם"), std::string::npos) << drawn;
    EXPECT_EQ(pin, "שלום");
}

// A right-to-left text too long for its field keeps its beginning in view,
// cut at its end with "…", as a row does.
TEST_F(EntryFieldFrames, ATooLongRightToLeftTextIsCutAtItsEnd) {
    width_ = 120.0f;
    std::string text = "שלום עולם — שיר ארוך מאוד שלא נכנס בשורה";
    const std::string drawn = settle(Kind::Line, text);
    ASSERT_GE(drawn.size(), 6u);
    EXPECT_EQ(drawn.substr(0, 3), "\xE2\x80\xA6") << drawn;
    EXPECT_EQ(drawn.substr(drawn.size() - std::string("םולש").size()), "םולש") << drawn;
}

// Clicked and typed into, a field edits the stored text: what is typed
// goes after the stored text's end, and while it is edited the field shows
// stored order. Left, it shows reading order again.
TEST_F(EntryFieldFrames, ClickingAndTypingEditsTheStoredText) {
    for (const Kind kind : {Kind::Line, Kind::Multiline}) {
        SCOPED_TRACE(kind == Kind::Line ? "one line" : "multi-line");
        const std::string stored = "نشرة שלום";
        std::string text = stored;
        ASSERT_EQ(settle(kind, text), unspaced(app::visual_order(stored)));
        click(field_.GetCenter(), kind, text);
        ASSERT_TRUE(active_) << "the click made the field the one being edited";
        gui_.io().KeyCtrl = true;  // to the text's very end, on any line
        gui_.tap_key(ImGuiKey_End, [&] { body(kind, text); });
        gui_.io().KeyCtrl = false;
        gui_.io().AddInputCharactersUTF8("ab");
        gui_.frame([&] { body(kind, text); });
        EXPECT_EQ(text, stored + "ab");
        EXPECT_EQ(settle(kind, text), unspaced(stored + "ab")) << "stored order while edited";

        click(elsewhere_, kind, text);
        EXPECT_FALSE(active_);
        EXPECT_EQ(settle(kind, text), unspaced(app::visual_order(stored + "ab"))) << "reading order once left";
        EXPECT_EQ(text, stored + "ab");
    }
}

}  // namespace
}  // namespace vyr::views
