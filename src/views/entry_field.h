// Entry fields that show a right-to-left text as the rows do. The toolkit's
// entry field draws its text in stored order, so Hebrew reads backwards and
// Arabic as loose reversed letters. A field that is not being edited shows
// the text's visual form instead (cut with "…" at its end when a text that
// reads right to left is too long, so its beginning stays in view); while
// it is being edited it keeps stored order, so the cursor, the selection
// and the keys move through the text as it is stored. Only the drawing
// changes: the field always edits the caller's own string, so the first
// click or keystroke into it works on the stored text, never on a copy.
//
// Every entry field that can hold a user's text goes through these.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

namespace vyr::views {

// How a field shows its text.
enum class FieldForm {
    Stored,  // as the toolkit draws it
    Visual,  // in visual order, drawn by the field itself
};
// Visual when the field is not being edited, is not masked (a password)
// and the text holds a right-to-left character; else Stored.
FieldForm field_form(std::string_view text, bool being_edited, bool masked);

// ImGui::InputText / InputTextWithHint / InputTextMultiline over a
// std::string, drawn by the rule above; they return what the toolkit's
// return (true when the text changed). A hint is given in stored order.
bool entry_field(const char* label, std::string& text, ImGuiInputTextFlags flags = 0);
bool entry_field(const char* label, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0);
bool entry_field_multiline(const char* label, std::string& text, ImVec2 size, ImGuiInputTextFlags flags = 0);

}  // namespace vyr::views
