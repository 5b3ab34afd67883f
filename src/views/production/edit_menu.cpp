/*
 * Draws the editing controls for one audio edit in four rows and applies what the user does to the
 * edit held in the menu context. Buttons pass straight to the editor's operations. Number fields
 * and combos work on local copies instead: the widget changes the copy, and only then is an undo
 * step taken from the untouched edit and the new value written. That order is what makes undo
 * return to the old value. For number fields, a small event tells the first change of a drag from
 * the later ones, so a whole drag costs one undo step.
 */
#include "views/production/edit_menu.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "editor/edit_ops.h"
#include "views/paint.h"
#include "views/production/view_helpers.h"
#include "views/entry_field.h"

namespace vyr::views {

using editor::AudioEdit;

// The undo step comes before the write, so it records the gain as it was. The clamp here holds the
// range for any caller, whatever limits its widget has.
void apply_gain_field(AudioEdit& edit, FieldEvent event, float value_db) {
    if (event.started) editor::push_undo(edit);
    if (!event.changed) return;
    edit.gain_db = std::clamp(value_db, editor::kMinGainDb, editor::kMaxGainDb);
    edit.dirty = true;
}

// One function serves both fades, with `fade_in` choosing the member that is written. The edit
// stores whole frames, so the seconds are converted at the given rate.
void apply_fade_field(AudioEdit& edit, bool fade_in, FieldEvent event, float seconds, uint32_t rate) {
    if (event.started) editor::push_undo(edit);
    if (!event.changed) return;
    (fade_in ? edit.fade_in_frames : edit.fade_out_frames) = editor::seconds_to_frames(seconds, rate);
    edit.dirty = true;
}

namespace {

// These two arrays and editor::kMarkerKinds are read with the same index, so their order must
// match; otherwise a row would show one marker's name and change another.
constexpr ImU32 kMarkerColours[3] = {rgb(80, 230, 90), rgb(90, 160, 255), rgb(255, 90, 90)};
constexpr const char* kMarkerNames[3] = {"Start", "Intro", "Segue"};

// A label and a number field filling the rest of the cell. One drag, or
// one typed entry, is one undo step: the step is taken at the first change
// of an activation.
FieldEvent drag_value_row(const Rect& cell, const char* label, float& value, float speed, float lo, float hi,
                          const char* format) {
    ImGui::SetCursorScreenPos(cell.min);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    // The field takes what the label leaves free, but at least 20 pixels, so in a narrow cell it
    // may run past the edge.
    const float rest = std::max(cell.max.x - ImGui::GetCursorScreenPos().x, 20.0f);
    ImGui::SetNextItemWidth(rest);
    ImGui::PushID(label);
    // Made inside the label's id scope, so every field keeps its own flag although all of them use
    // "##v".
    const ImGuiID key = ImGui::GetID("##v");
    // The clamp flag applies the limits to typed values too, not only to dragging.
    const bool changed = ImGui::DragFloat("##v", &value, speed, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
    ImGuiStorage* store = ImGui::GetStateStorage();
    FieldEvent event;
    event.changed = changed;
    // The stored flag means that this activation already has its undo step. A drag that changes
    // the value on 40 frames reports `changed` 40 times but `started` only once.
    if (changed && !store->GetBool(key, false)) {
        event.started = true;
        store->SetBool(key, true);
    }
    // Cleared after the test above, so a last change on the frame the field is let go still
    // belongs to the running step. The next activation then starts a new one.
    if (!ImGui::IsItemActive()) store->SetBool(key, false);
    ImGui::PopID();
    return event;
}

void marker_row(const Rect& cell, MenuContext& ctx, size_t k) {
    AudioEdit& e = *ctx.edit;
    const editor::MarkerKind kind = editor::kMarkerKinds[k];
    ImGui::SetCursorScreenPos(cell.min);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(kMarkerColours[k]));
    ImGui::TextUnformatted(kMarkerNames[k]);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextUnformatted(editor::marker_time_text(e.marker(kind), ctx.sample_rate).c_str());
    ImGui::SameLine();
    const float x = ImGui::GetCursorScreenPos().x;
    const float gap = std::round(8.0f * ctx.scale), clear_w = std::round(24.0f * ctx.scale);
    // "Set" gets the width left after the clear button and the gap: at scale 1, from x 150 to a
    // cell edge at 300, that is 300 - 150 - 24 - 8 = 118.
    const float set_w = std::max(cell.max.x - x - clear_w - gap, 30.0f * ctx.scale);
    // All three rows use the ids "set" and "clear"; the marker's name keeps them apart.
    ImGui::PushID(kMarkerNames[k]);
    const Rect set{ImVec2(x, cell.min.y), ImVec2(x + set_w, cell.max.y)};
    const Rect clear{ImVec2(set.max.x + gap, cell.min.y), ImVec2(set.max.x + gap + clear_w, cell.max.y)};
    if (button_in_rect("set", set, ctx.enabled, "Set", "At the cursor")) editor::set_marker(e, kind, ctx.cursor);
    if (button_in_rect("clear", clear, ctx.enabled, "×", "Clear")) editor::clear_marker(e, kind);
    ImGui::PopID();
}

// The combo works on the caller's copy; the caller records the undo step
// when the copy changed.
void choice_combo(const Rect& cell, const char* label, const char* id, std::string& field,
                  const std::vector<std::pair<const char*, const char*>>& choices, const char* shown) {
    ImGui::SetCursorScreenPos(cell.min);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(cell.max.x - ImGui::GetCursorScreenPos().x - 8.0f, 20.0f));
    if (ImGui::BeginCombo(id, shown)) {
        // Each pair holds the text shown and the code stored, so picking "Quiet" puts "Q" into the
        // field.
        for (const auto& [text, value] : choices)
            if (ImGui::Selectable(text, field == value)) field = value;
        ImGui::EndCombo();
    }
}

}  // namespace

void edit_menu(MenuContext& ctx) {
    // Returning before BeginDisabled keeps that call paired with EndDisabled at the bottom; an
    // early return added further down would break the pairing.
    if (!ctx.edit) return;
    AudioEdit& e = *ctx.edit;
    ImGui::BeginDisabled(!ctx.enabled);
    const bool has_zones = !ctx.include_zones.empty();

    // Row 1: the operations.
    auto row1 = split_row({1.5f, 1.5f, 1.2f, 1.1f, 0.8f, 0.8f}, ctx.row_height, ctx.scale);
    // Placing the controls moves the layout cursor. It is noted here and put back after the row,
    // so the next row starts at the same spot whatever was drawn in this one.
    const ImVec2 after_row1 = ImGui::GetCursorScreenPos();
    if (button_in_rect("trim_sel", row1[0], ctx.enabled && has_zones, "Trim to selection",
                       "Keep only the selected zones, joined together")) {
        editor::trim_to_selection(e, ctx.include_zones);
        // Only a request: the selection itself is left for the caller to clear.
        ctx.clear_selection = true;
    }
    if (button_in_rect("remove_sel", row1[1], ctx.enabled && has_zones, "Remove selection")) {
        editor::remove_selection(e, ctx.include_zones);
        ctx.clear_selection = true;
    }
    if (button_in_rect("trim_silence", row1[2], ctx.enabled, "Trim silence", "Trim quiet start and end (below -50 dB)"))
        (void)editor::trim_silence(e);
    if (button_in_rect("normalise", row1[3], ctx.enabled, "Normalise", "Loudest peak to -0.5 dB"))
        (void)editor::normalise(e);
    // The button is enabled only with something on the stack, and redo follows the same rule with
    // its own stack.
    if (button_in_rect("undo", row1[4], ctx.enabled && !e.undo_stack.empty(), "Undo")) editor::undo_edit(e);
    if (button_in_rect("redo", row1[5], ctx.enabled && !e.redo_stack.empty(), "Redo")) editor::redo_edit(e);
    ImGui::SetCursorScreenPos(after_row1);

    // Row 2: gain and fades.
    auto row2 = split_row({1, 1, 1}, ctx.row_height, ctx.scale);
    const ImVec2 after_row2 = ImGui::GetCursorScreenPos();
    const double rate = ctx.sample_rate ? double(ctx.sample_rate) : 44100.0;
    // The field edits this copy, so the edit still holds the old gain when apply_gain_field takes
    // the undo step.
    float gain = e.gain_db;
    if (auto ev = drag_value_row(row2[0], "Gain", gain, 0.1f, editor::kMinGainDb, editor::kMaxGainDb, "%.1f dB");
        ev.started || ev.changed)
        apply_gain_field(e, ev, gain);
    // Computed afresh from the stored frames on every call, so the field always shows what the
    // edit really holds.
    float fade_in = float(double(e.fade_in_frames) / rate);
    if (auto ev = drag_value_row(row2[1], "Fade in", fade_in, 0.05f, 0.0f, 30.0f, "%.2f s"); ev.started || ev.changed)
        apply_fade_field(e, true, ev, fade_in, ctx.sample_rate);
    float fade_out = float(double(e.fade_out_frames) / rate);
    if (auto ev = drag_value_row(row2[2], "Fade out", fade_out, 0.05f, 0.0f, 30.0f, "%.2f s");
        ev.started || ev.changed)
        apply_fade_field(e, false, ev, fade_out, ctx.sample_rate);
    ImGui::SetCursorScreenPos(after_row2);

    // Row 3: the markers.
    auto row3 = split_row({1, 1, 1}, ctx.row_height, ctx.scale);
    const ImVec2 after_row3 = ImGui::GetCursorScreenPos();
    for (size_t k = 0; k < 3; ++k) marker_row(row3[k], ctx, k);
    ImGui::SetCursorScreenPos(after_row3);

    // Row 4: title, opening, ending.
    auto row4 = split_row({2, 1, 1}, ctx.row_height, ctx.scale);
    const ImVec2 after_row4 = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(row4[0].min);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Title");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(row4[0].max.x - ImGui::GetCursorScreenPos().x, 20.0f));
    if (entry_field("##prod_title", e.title)) e.dirty = true;
    // The combos change these copies, and comparing them with the edit afterwards reveals a
    // choice.
    std::string opening = e.opening, ending = e.ending;
    choice_combo(row4[1], "Opening", "##prod_opening", opening, {{"Cold", ""}, {"Quiet", "Q"}},
                 editor::opening_label(e.opening));
    choice_combo(row4[2], "Ending", "##prod_ending", ending, {{"-", ""}, {"Fades", "F"}, {"Ends", "E"}},
                 editor::ending_label(e.ending));
    // Going from "Cold" to "Quiet" finds "Q" against "", saves the old state and then writes "Q".
    // Picking the current entry again leaves both equal and takes no undo step.
    if (opening != e.opening) {
        editor::push_undo(e);
        e.opening = opening;
    }
    if (ending != e.ending) {
        editor::push_undo(e);
        e.ending = ending;
    }
    ImGui::SetCursorScreenPos(after_row4);
    ImGui::EndDisabled();
}

}  // namespace vyr::views
