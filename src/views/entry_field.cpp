#include "views/entry_field.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/visual_text.h"
#include "views/text_fit.h"

namespace vyr::views {

FieldForm field_form(std::string_view text, bool being_edited, bool masked) {
    if (being_edited || masked || !app::holds_rtl(text)) return FieldForm::Stored;
    return FieldForm::Visual;
}

namespace {

// The multi-line field's own child window, in which it draws its text.
ImGuiWindow* multiline_window(const char* label, ImGuiID id) {
    char name[256];
    ImFormatString(name, IM_ARRAYSIZE(name), "%s/%s_%08X", ImGui::GetCurrentWindow()->Name, label, id);
    return ImGui::FindWindowByName(name);
}

// The toolkit's field with its text drawn unseen (a fully transparent
// text draws nothing), then the visual form drawn where the toolkit
// draws the text, in the colour the field would have used.
template <class Call>
bool field(const char* label, std::string& text, ImGuiInputTextFlags flags, bool multiline, const Call& call) {
    const ImGuiID id = ImGui::GetID(label);
    if (field_form(text, GImGui->ActiveId == id, flags & ImGuiInputTextFlags_Password) == FieldForm::Stored)
        return call();

    const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
    const char* label_end = ImGui::FindRenderedTextEnd(label);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    const bool changed = call();
    ImGui::PopStyleColor();

    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* font = ImGui::GetFont();
    const float px = ImGui::GetFontSize();
    if (multiline) {
        // Each line is a paragraph of its own, as the toolkit lays it out.
        ImGuiWindow* child = multiline_window(label, id);
        if (!child) return changed;
        const std::string_view drawn = app::visual_text(text);
        child->DrawList->PushClipRect(child->InnerClipRect.Min, child->InnerClipRect.Max, true);
        child->DrawList->AddText(font, px, child->DC.CursorStartPos, ink, drawn.data(), drawn.data() + drawn.size());
        child->DrawList->PopClipRect();
        return changed;
    }

    // The item holds the frame and, after it, the label's visible part.
    const ImRect item = GImGui->LastItemData.Rect;
    const float label_w = ImGui::CalcTextSize(label, label_end).x;
    const ImRect frame(item.Min, ImVec2(item.Max.x - (label_w > 0 ? style.ItemInnerSpacing.x + label_w : 0.0f),
                                        item.Min.y + px + 2.0f * style.FramePadding.y));
    // A text that reads right to left begins at its right end: cut at its
    // end instead, so its beginning stays in view, as a row does.
    const std::string shown = app::reads_rtl(text)
                                  ? fit_text(text, frame.GetWidth() - 2.0f * style.FramePadding.x, drawn_width)
                                  : text;
    const std::string_view drawn = app::visual_text(shown);
    const ImVec4 clip(frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
    ImGui::GetWindowDrawList()->AddText(font, px, ImVec2(frame.Min.x + style.FramePadding.x, frame.Min.y + style.FramePadding.y), ink, drawn.data(),
                                        drawn.data() + drawn.size(), 0.0f, &clip);
    if (label_w > 0)
        ImGui::RenderText(ImVec2(frame.Max.x + style.ItemInnerSpacing.x, frame.Min.y + style.FramePadding.y), label,
                          label_end);
    return changed;
}

}  // namespace

bool entry_field(const char* label, std::string& text, ImGuiInputTextFlags flags) {
    return field(label, text, flags, false, [&] { return ImGui::InputText(label, &text, flags); });
}

bool entry_field(const char* label, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
    return field(label, text, flags, false,
                 [&] { return ImGui::InputTextWithHint(label, app::visual_cstr(hint), &text, flags); });
}

bool entry_field_multiline(const char* label, std::string& text, ImVec2 size, ImGuiInputTextFlags flags) {
    return field(label, text, flags, true, [&] { return ImGui::InputTextMultiline(label, &text, size, flags); });
}

}  // namespace vyr::views
