/*
 * Turns values into the small pieces a row of controls needs: shortened text, rectangles, clicks
 * and status strings. Rows are planned first and filled afterwards: split_row reserves the space
 * in the ImGui layout and hands back screen rectangles, and button_in_rect then draws into one of
 * them. The drawing helpers save the layout cursor, move it to their rectangle and put it back, so
 * controls placed this way don't shift what follows. No state is kept here between frames.
 */
#include "views/production/view_helpers.h"

#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "editor/edit_ops.h"
#include "legacy/text_decode.h"
#include "views/paint.h"

namespace vyr::views {

std::string short_label(std::string_view text) {
    if (size_t cut = text.find(" ("); cut != std::string_view::npos) text = text.substr(0, cut);
    text = legacy::trim_unicode_space(text);
    std::string out;
    size_t chars = 0, i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const size_t n = legacy::decode_utf8_lossy(text, i, cp);
        // Tested before the append, so a text of exactly 24 characters comes back whole and a 25th
        // turns into "…".
        if (chars == 24) return out + "…";
        out.append(text, i, n);
        ++chars;
        i += n;
    }
    return out;
}

std::vector<Rect> split_row_cells(ImVec2 origin, float width, float height, const std::vector<float>& weights,
                                  float scale) {
    std::vector<Rect> cells;
    const float gap = std::round(8.0f * scale);
    // With width 924, scale 1 and weights 1, 1, 1, 6, the gaps take 24 and leave 900: cells of
    // 100, 100, 100 and 600 at offsets 0, 108, 216 and 324. The weights must not add up to zero,
    // as their total is the divisor.
    const float usable = width - float(weights.size() - 1) * gap;
    float total = 0.0f;
    for (float w : weights) total += w;
    float p = origin.x;
    for (float w : weights) {
        const float left = std::round(p);
        const float cell = std::floor(w * usable / total);
        cells.push_back({ImVec2(left, origin.y), ImVec2(left + cell, origin.y + height)});
        // The running position stays unrounded, so rounding errors don't add up along the row.
        p = p + w * usable / total + gap;
    }
    return cells;
}

std::vector<Rect> split_row(const std::vector<float>& weights, float height, float scale) {
    // Read before Dummy, which moves the cursor on to the next row.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(width, height));
    return split_row_cells(origin, width, height, weights, scale);
}

bool button_in_rect(const char* id, const Rect& rect, bool enabled, const char* label, const char* hover) {
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(rect.min);
    ImGui::PushID(id);
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Text, kControlText);
    const bool clicked = ImGui::Button(label, ImVec2(rect.width(), rect.height()));
    ImGui::PopStyleColor();
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, so the hint also
    // shows on a disabled button.
    if (hover && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover);
    ImGui::PopID();
    ImGui::SetCursorScreenPos(keep);
    return clicked && enabled;
}

bool edit_voice_tabs(const Rect& rect, bool voice_current, bool can_switch, float scale) {
    const float w = (rect.width() - 4.0f * scale) / 2.0f;
    const Rect tabs[2] = {{rect.min, ImVec2(rect.min.x + w, rect.max.y)},
                          {ImVec2(rect.max.x - w, rect.min.y), rect.max}};
    const char* names[2] = {"EDIT", "VOICE"};
    bool switched = false;
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    for (int i = 0; i < 2; ++i) {
        const bool current = (i == 1) == voice_current;
        // The current tab stays enabled even when switching is not allowed, so it isn't dimmed; a
        // click on it is ignored below.
        const bool enabled = current || can_switch;
        ImGui::SetCursorScreenPos(tabs[i].min);
        ImGui::PushID(names[i]);
        ImGui::BeginDisabled(!enabled);
        ImGui::PushStyleColor(ImGuiCol_Text, kControlText);
        const bool clicked = ImGui::Selectable(names[i], current, 0, ImVec2(tabs[i].width(), tabs[i].height()));
        ImGui::PopStyleColor();
        ImGui::EndDisabled();
        ImGui::PopID();
        if (clicked && enabled && !current) switched = true;
    }
    ImGui::SetCursorScreenPos(keep);
    return switched;
}

const char* rec_label(double gui_seconds) {
    // Counts half seconds: the dot shows from 0.0 to 0.5, is blank from 0.5 to 1.0, and so on.
    return (int64_t(std::floor(2.0 * gui_seconds)) % 2 == 0) ? "● REC" : "   REC";
}

std::string loaded_name_text(const editor::AudioEdit& edit) {
    return edit.dirty ? fmt::format("{} •", edit.display_name) : edit.display_name;
}

std::string loaded_lengths_text(const editor::AudioEdit& edit) {
    // A rate of zero is replaced by 1 to keep the divisions below defined.
    const double rate = edit.sample_rate ? double(edit.sample_rate) : 1.0;
    const double source = double(edit.frames) / rate;
    const double edited = double(editor::kept_total(editor::kept_segments(edit))) / rate;
    return fmt::format("{} → {} · {} Hz · {} ch", editor::edit_time_text(source), editor::edit_time_text(edited),
                       edit.sample_rate, edit.channels);
}

}  // namespace vyr::views
