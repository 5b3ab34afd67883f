/*
 * Draws the building blocks of the configuration pages straight into the current ImGui window and
 * keeps nothing between frames. Free text and row labels share one font choice, which looks for
 * missing glyphs before anything is drawn. What a helper pushes it pops again itself, except the
 * page table pair: there the wrap setting stays pushed from begin to end, while the caller fills
 * the cells.
 */
#include "views/config/config_widgets.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/visual_text.h"
#include "views/paint.h"

namespace vyr::views {

void config_hint(const char* text) {
    ImGui::Dummy(ImVec2(kHintIndent, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextDisabled("%s", text);
}

bool begin_page_table(const char* id, int columns, ImGuiTableFlags flags) {
    if (!ImGui::BeginTable(id, columns, flags)) return false;
    // Pushed only once the table is open: a false return leaves nothing to undo, so the caller
    // must then skip end_page_table.
    ImGui::PushTextWrapPos(-1.0f);
    return true;
}

void end_page_table() {
    ImGui::PopTextWrapPos();
    ImGui::EndTable();
}

void coloured_text(int r, int g, int b, std::string_view text) {
    text = app::visual_text(text);
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(r, g, b));
    // The end pointer is needed because a string_view need not end in a null.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

namespace {

// The font that has every character of `text`: the current one, else the
// bold face when it has them all.
ImFont* font_with_glyphs(std::string_view text) {
    ImFont* current = ImGui::GetFont();
    const auto has_all = [&](ImFont* font) {
        const char* p = text.data();
        const char* end = text.data() + text.size();
        while (p < end) {
            unsigned int c = 0;
            const int n = ImTextCharFromUtf8(&c, p, end);
            if (n <= 0) break;
            p += n;
            // ASCII is taken as present. The NoFallback lookup gives null for a missing glyph,
            // where the plain one would give the substitute: in "F5 – F8" only the dash is looked
            // up.
            if (c >= 0x80 && !font->FindGlyphNoFallback(static_cast<ImWchar>(c))) return false;
        }
        return true;
    };
    if (has_all(current)) return current;
    ImFont* bold = font_for({FontFamily::Bold, current->FontSize});
    // When neither face has all the characters, the current font stays.
    return bold && has_all(bold) ? bold : current;
}

}  // namespace

void any_text(std::string_view text, bool weak) {
    text = app::visual_text(text);
    ImFont* font = font_with_glyphs(text);
    ImGui::PushFont(font);
    if (weak) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (weak) ImGui::PopStyleColor();
    ImGui::PopFont();
}

void settings_row_label(const char* label) {
    ImFont* font = font_with_glyphs(label);
    ImGui::PushFont(font);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(label);
    // Right to left in the cell, so the labels of a section line up at
    // their right edge; centred in the row's height.
    const ImVec2 text_at(at.x + std::max(0.0f, kRowLabelWidth - size.x),
                         at.y + std::max(0.0f, (kRowLabelHeight - size.y) * 0.5f));
    ImGui::GetWindowDrawList()->AddText(text_at, ImGui::GetColorU32(ImGuiCol_Text), label);
    ImGui::PopFont();
    // Text added to the draw list does not move the cursor, so this reserves the cell. A label of
    // 150 x 16 starts 60 right and 4 down, and the controls still begin after 210 + 8.
    ImGui::Dummy(ImVec2(kRowLabelWidth, kRowLabelHeight));
    ImGui::SameLine(0.0f, 8.0f);
}

void bold_text(const char* text, float size) { sized_text(text, {FontFamily::Bold, size}); }

void config_section(const char* title, const std::function<void()>& body) {
    const float margin_x = title ? 12.0f : 6.0f;
    const float margin_y = title ? 8.0f : 6.0f;
    if (title) ImGui::Dummy(ImVec2(0.0f, 4.0f));
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // ImGui adds the item spacing after the dummy, so it is taken off here: with a spacing of 4, a
    // margin of 8 is 4 + 4.
    ImGui::Dummy(ImVec2(width, margin_y - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Indent(margin_x);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(-margin_x);
    if (title) {
        bold_text(title, 15.0f);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
    body();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::Unindent(margin_x);
    // The last item is still the whole group here; the dummy below would replace it.
    const float bottom = ImGui::GetItemRectMax().y + margin_y;
    ImGui::Dummy(ImVec2(width, std::max(0.0f, margin_y - ImGui::GetStyle().ItemSpacing.y)));
    const ImGuiStyle& style = ImGui::GetStyle();
    // Drawn last because the height is known only after the body; being an outline, it covers no
    // row.
    ImGui::GetWindowDrawList()->AddRect(top_left, ImVec2(top_left.x + width, bottom),
                                        ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding);
}

}  // namespace vyr::views
