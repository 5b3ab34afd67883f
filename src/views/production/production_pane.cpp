// The production pane, once per frame:
//
//   the frame's order ....... draw_production_view
//   toolbar and dialogs ..... toolbar, take_dialog_results
//   status row .............. production_status_panel
//   main area ............... recording_display, empty_display (the editor
//                             itself is waveform_editor.cpp)
//   transport ............... transport_row
//   questions ............... discard_dialog, replace_dialog
//
// Decisions live in pane_logic.h; this file lays out, paints and wires.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/visual_text.h"
#include "app/app_state.h"
#include "dialogs/file_dialogs.h"
#include "editor/edit_save.h"
#include "views/paint.h"
#include "views/production/edit_menu.h"
#include "views/production/pane_logic.h"
#include "views/production/view_helpers.h"
#include "views/production/waveform_editor.h"
#include "views/production/waveform_logic.h"
#include "views/text_fit.h"
#include "views/view_hooks.h"

namespace vyr::views {

using editor::ProductionView;

namespace {

// A table set in the environment takes precedence over the shared one. Starting a dialog and
// taking its result must both go through here, or a result would wait in a table nobody reads.
dialogs::PendingDialogs& dialog_table(app::AppState& s) {
    return s.env.dialogs ? *s.env.dialogs : dialogs::pending_dialogs();
}

PaneActions pane_actions(app::AppState& state) {
    PaneActions act;
    act.audio = state.env.audio;
    act.record_device = state.settings.record_device;
    act.production_path = production_path(state.settings);
    // The callback captures this pointer by value, not the local variable by reference, because
    // the callback outlives this function inside the returned PaneActions. The table itself must
    // live as long as the callback.
    dialogs::PendingDialogs* table = &dialog_table(state);
    act.open_dialog = [table](const std::optional<std::string>& folder) {
        dialogs::start_dialog(*table, "prod_open", dialogs::run_audio_dialog_in, dialogs::DialogKind::PickFile,
                              folder ? std::optional<std::filesystem::path>(*folder) : std::nullopt);
    };
    return act;
}

// --- toolbar and dialogs -------------------------------------------------------------------

// A row of buttons and fields: 24 points, or as tall as the toolkit's own
// fields are at the text size, so no label is cut and no row runs into
// the next at a small window.
float row_height(float s) { return std::max(std::round(24 * s), std::ceil(ImGui::GetFrameHeight())); }

void toolbar(app::AppState& state, const PaneFlags& f, float s, const PaneActions& act) {
    ProductionView& view = state.production_view;
    // The six numbers are relative widths adding up to 6.5, so the tabs get 1.4 shares and "Use on
    // air" 1.1; the cells are used by index below and must keep this order.
    const auto cells = split_row({1.4f, 1, 1, 1, 1.1f, 1}, row_height(s), s);
    // Placing buttons in fixed cells moves the layout cursor, so the position after the row is
    // kept here and restored at the end; otherwise the status row would start from wherever the
    // last button left it.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    if (edit_voice_tabs(cells[0], false, f.can_open, s)) view.voice_mode = true;
    if (button_in_rect("open", cells[1], f.can_open, "Open…")) open_clicked(view, act);
    if (button_in_rect("save", cells[2], f.can_save, "Save"))
        editor::start_save_job(view, editor::default_save_path(*view.edit, save_folder(state.settings)));
    // The dialog only starts here; its choice arrives in a later take_dialog_result under the same
    // key, "prod_save". f.can_save implies that view.edit holds a sound, which the dereference
    // below relies on.
    if (button_in_rect("save_as", cells[3], f.can_save, "Save as…")) {
        dialogs::start_dialog(dialog_table(state), "prod_save", dialogs::run_wav_save_dialog,
                              dialogs::DialogKind::SaveFile, std::nullopt,
                              editor::default_save_path(*view.edit, save_folder(state.settings)));
    }
    // Results wait in the table while the VOICE tab is shown: this runs
    // only in the editor's frames.
    if (auto chosen = dialog_table(state).take_dialog_result("prod_save"); chosen && !chosen->empty() && view.edit)
        take_save_choice(view, chosen->front());
    // Picks up what the open_dialog callback of pane_actions started, so the key must match the
    // one used there. An empty result starts nothing.
    if (auto chosen = dialog_table(state).take_dialog_result("prod_open"); chosen && !chosen->empty())
        editor::start_open_job(view, chosen->front());
    if (button_in_rect("on_air", cells[4], can_use_on_air(view), "Use on air",
                       "Select the saved file: then click a port or a playlist row")) {
        auto [path, title] = use_on_air(view);
        // The selection is set in the same click as the "Now click" message. That message lasts
        // only while a selection exists, so without this the next editor frame would remove it.
        state.selection = app::Selection{std::move(path), std::move(title)};
    }
    // The flags are read again instead of using f, because a click or dialog result handled above
    // may have started an open or save job in this very frame, and the sound must not be closed
    // under it.
    if (button_in_rect("close", cells[5], pane_flags(view).can_save, "Close")) close_clicked(view);
    ImGui::SetCursorScreenPos(after);
}

// --- status row ---------------------------------------------------------------------------------

void status_text(const std::optional<std::pair<std::string, bool>>& status) {
    // Returns before SameLine, so an absent message does not leave the layout waiting to continue
    // the row.
    if (!status) return;
    ImGui::SameLine();
    // What is left of the row; a longer text ends in "…" and shows whole on hover.
    fitted_text(status->first, status->second ? rgb(240, 190, 40) : rgb(90, 220, 90), ImGui::GetContentRegionAvail().x);
}

void production_status_panel(ProductionView& view, const std::optional<std::pair<std::string, bool>>& status) {
    const ImVec4 white(1, 1, 1, 1);
    // The order of the cases is the order of precedence: a recording hides an open job, and an
    // open job hides the name of the sound still loaded.
    if (view.recording) {
        ImGui::TextColored(ImVec4(1, 60 / 255.f, 60 / 255.f, 1), "%s", rec_label(ImGui::GetTime()));
        ImGui::SameLine();
        ImGui::TextColored(white, "%s", audioio::minutes_text(audioio::recorded_seconds(*view.recording)).c_str());
        ImGui::SameLine();
        ImGui::Text("%s · %u Hz · %u ch", app::visual_cstr(view.recording->device), view.recording->sample_rate,
                    unsigned(view.recording->channels));
        ImGui::SameLine();
        // Only a request: draw_production_view stops the recording after this panel has returned,
        // so view.recording stays valid for the rest of the panel.
        if (ImGui::SmallButton("Cancel recording")) view.cancel_recording = true;
    } else if (view.open_job) {
        const char spinner[4] = {'|', '/', '-', '\\'};
        // Eight steps a second, with & 3 keeping the index within the four characters: at 1.3 s
        // the product is 10.4, cut to 10, and 10 & 3 is 2, which shows '-'.
        ImGui::Text("%c", spinner[int(ImGui::GetTime() * 8.0) & 3]);
        ImGui::SameLine();
        ImGui::Text("Opening %s…", app::visual_cstr(view.open_job->name));
    } else if (!view.edit) {
        ImGui::TextUnformatted("Nothing loaded");
    } else {
        ImGui::TextColored(white, "%s", app::visual_cstr(loaded_name_text(*view.edit)));
        ImGui::SameLine();
        ImGui::TextUnformatted(loaded_lengths_text(*view.edit).c_str());
    }
    if (view.preview_player.stream) {
        ImGui::SameLine();
        // Headphones, painted: the program's fonts carry no such glyph.
        const float h = ImGui::GetTextLineHeight();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Draw list calls take up no layout space, so this reserves a square of one text height
        // for the symbol and the device name starts after it.
        ImGui::Dummy(ImVec2(h, h));
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 c(at.x + h / 2, at.y + h * 0.55f);
        // Screen y grows downwards, so the arc from pi to 2 pi is the upper half of the circle:
        // the headband. The two rectangles below are the ear cups at its ends.
        draw->PathArcTo(c, h * 0.38f, 3.14159f, 2 * 3.14159f, 12);
        draw->PathStroke(kLabelBlue, 0, 1.5f);
        draw->AddRectFilled(ImVec2(c.x - h * 0.45f, c.y - 1), ImVec2(c.x - h * 0.22f, c.y + h * 0.4f), kLabelBlue, 1.0f);
        draw->AddRectFilled(ImVec2(c.x + h * 0.22f, c.y - 1), ImVec2(c.x + h * 0.45f, c.y + h * 0.4f), kLabelBlue, 1.0f);
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(90 / 255.f, 200 / 255.f, 1, 1), "%s", app::visual_cstr(short_label(view.preview_player.device)));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Previews play on %s", app::visual_cstr(view.preview_player.device));
    }
    status_text(status);
}

// --- main area -------------------------------------------------------------------------------------

void recording_display(ProductionView& view, const AreaInput& main, const AreaInput& strip, float s) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The previous level lives in the view because the meter falls a little in each drawn frame.
    // The caller must have checked that view.recording is set; it is dereferenced throughout.
    view.meter_level = decay_meter(view.meter_level, audioio::take_recording_level(*view.recording));
    const Rect& r = main.rect;
    const float h = r.height(), cy = (r.min.y + r.max.y) / 2.0f;
    draw->PushClipRect(r.min, r.max, true);
    draw->AddRectFilled(r.min, r.max, rgb(0, 0, 0), 2.0f);
    // One peak is asked for per pixel column, and at least one even when the area has no width.
    const auto peaks = audioio::recent_block_peaks(*view.recording, size_t(std::max(r.width(), 1.0f)));
    // Half the height less a margin of 10 scaled points, so a peak of 1.0 stops short of the
    // area's edge. At a height of 220 and scale 1 it reaches 100 either way.
    const float reach = h / 2.0f - 10.0f * s;
    for (size_t i = 0; i < peaks.size(); ++i) {
        // Right-aligned: with the edge at 800 and 300 peaks, the first is drawn at 500.5 and the
        // last at 799.5. A short recording therefore leaves the left side empty, and the added
        // half centres each line on its pixel.
        const float x = r.max.x - float(peaks.size()) + float(i) + 0.5f;
        draw->AddLine(ImVec2(x, cy - peaks[i] * reach), ImVec2(x, cy + peaks[i] * reach), rgb(60, 220, 80), 1.0f);
    }
    const ImVec2 band(r.min.x, r.max.y - 6.0f * s);
    draw->AddRectFilled(band, r.max, rgb(25, 25, 25));
    // Drawn over the dark band, with length and colour both taken from the decayed level, so bar
    // and colour fall together.
    draw->AddRectFilled(band, ImVec2(r.min.x + meter_fraction(view.meter_level) * r.width(), r.max.y),
                        meter_colour(view.meter_level));
    draw->PopClipRect();

    const Rect& t = strip.rect;
    const float ty = (t.min.y + t.max.y) / 2.0f, th = t.height() / 2.0f - 1.0f;
    draw->PushClipRect(t.min, t.max, true);
    draw->AddRectFilled(t.min, t.max, rgb(18, 18, 18), 2.0f);
    const auto buckets = audioio::recording_peaks(*view.recording, size_t(std::max(t.width(), 1.0f)));
    for (size_t i = 0; i < buckets.size(); ++i) {
        // The strip fills from the left, one bucket per column, unlike the main area above, which
        // is aligned to the right.
        const float x = t.min.x + float(i) + 0.5f;
        draw->AddLine(ImVec2(x, ty - buckets[i] * th), ImVec2(x, ty + buckets[i] * th), rgb(50, 170, 65), 1.0f);
    }
    draw->PopClipRect();
}

void empty_display(const ProductionView& view, const AreaInput& main, const AreaInput& strip, float s) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const Rect& r = main.rect;
    const float cy = (r.min.y + r.max.y) / 2.0f;
    draw->AddRectFilled(r.min, r.max, rgb(0, 0, 0), 2.0f);
    draw->AddLine(ImVec2(r.min.x, cy), ImVec2(r.max.x, cy), rgb(40, 40, 40), 1.0f);
    // An open job can run while no sound is loaded, so the hint to open a file gives way to the
    // progress text.
    const char* text = view.open_job ? "Opening…" : "Open a file, or press RECORD";
    const float size = drawn_text_px(16.0f * s);
    const ImFont* font = font_for({FontFamily::Proportional, size});
    // Measured with the same font and size it is drawn with, or the centring below would be off.
    // FLT_MAX and a wrap width of 0 keep the text on one line.
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
    draw->AddText(font, size, ImVec2((r.min.x + r.max.x - extent.x) / 2.0f, cy - extent.y / 2.0f), rgb(150, 150, 150),
                  text);
    draw->AddRectFilled(strip.rect.min, strip.rect.max, rgb(18, 18, 18), 2.0f);
}

// --- transport -----------------------------------------------------------------------------------------

void transport_row(ProductionView& view, const PaneFlags& f, float s, const PaneActions& act) {
    const float height = std::round(46.0f * s), g = std::round(8.0f * s);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Reserves the whole row at once; the buttons are then placed by absolute position and the
    // cursor is put back after the loop, so the next row starts below them.
    ImGui::Dummy(ImVec2(width, height));
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // Four buttons share the width left by three gaps: 824 wide with gaps of 8 gives 200 each.
    const float w = (width - 3.0f * g) / 4.0f;
    const bool playing = view.preview_player.is_playing();
    const bool play_ok = can_play(view);
    // The entries must stay in the order of the Transport enum, because the loop turns its index
    // into a Transport. RECORD stays enabled during a recording, although the pane is busy then,
    // since a second press stops it.
    const std::array<std::pair<const char*, bool>, 4> buttons{{{"PLAY EDIT", play_ok},
                                                               {"PLAY", play_ok},
                                                               {"STOP", playing || f.recording},
                                                               {"RECORD", f.recording || !f.busy}}};
    // The click is carried out only after the loop, so the buttons of one frame are drawn from one
    // state and do not change halfway along the row.
    std::optional<Transport> clicked;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (size_t i = 0; i < 4; ++i) {
        const Rect rect{ImVec2(origin.x + float(i) * (w + g), origin.y),
                        ImVec2(origin.x + float(i) * (w + g) + w, origin.y + height)};
        const bool enabled = buttons[i].second;
        const int tone = transport_tone(view, Transport(i), f.recording, ImGui::GetTime());
        ImGui::PushID(int(i));
        ImGui::BeginDisabled(!enabled);
        // The tone number is cast straight to ToneKind, so the values transport_tone returns must
        // stay in step with that enum.
        const ToneButton b = tone_button(rect, buttons[i].first, 20.0f * s, Tone(ToneKind(tone)), s);
        ImGui::EndDisabled();
        ImGui::PopID();
        if (b.pressed && enabled) clicked = Transport(i);
        if (i == 3 && !f.recording)
            draw->AddCircleFilled(ImVec2(rect.min.x + 16.0f * s, (rect.min.y + rect.max.y) / 2.0f), 6.0f * s,
                                  rgb(230, 40, 40));
        if (!enabled) {
            cover_tone_button(draw, rect, s);
            // Tested by rectangle because ImGui by default reports disabled items as not hovered,
            // and this hint is needed just when PLAY is disabled. It appears only if the missing
            // preview output is a reason for that.
            const bool over = ImGui::IsMouseHoveringRect(rect.min, rect.max);
            if (i == 1 && over && !view.preview_player.stream) ImGui::SetTooltip("%s", no_preview_text(view).c_str());
        }
    }
    ImGui::SetCursorScreenPos(after);
    if (clicked) transport_click(view, *clicked, f.recording, act);
}

// --- questions -------------------------------------------------------------------------------------

// A modal question in the window's centre: a heading in strong text, a
// line, and two buttons, the only way to answer it (Escape and clicks
// beside it do nothing). True for the first button, false for the second;
// none while unanswered.
std::optional<bool> question_modal(const char* id, const std::string& heading, const std::string& line,
                                   const char* first, const char* second) {
    // Called in each frame while the question is open; the check keeps OpenPopup to the first of
    // them. Both calls must run at the same level of the ID stack, or BeginPopupModal would not
    // find the popup.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    std::optional<bool> answer;
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    // Placed only when it appears, with the pivot at its own middle, so it is centred whatever
    // size the text gives it.
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        const ImFont* bold = font_for({FontFamily::Bold, 16.0f});
        ImGui::PushFont(const_cast<ImFont*>(bold));
        ImGui::TextUnformatted(heading.c_str());
        ImGui::PopFont();
        ImGui::TextUnformatted(line.c_str());
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button(first)) answer = true;
        ImGui::SameLine();
        if (ImGui::Button(second)) answer = false;
        // Closed only once a button was pressed. The caller then clears the question from the
        // view; if it did not, the next frame would open the popup again.
        if (answer) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    return answer;
}

// None means no answer yet, which the caller must keep apart from KeepEditing: only a real answer
// may clear the pending action.
std::optional<DiscardAnswer> discard_dialog() {
    const auto answer = question_modal("Discard your changes?", "Discard your changes?",
                                       "The edits to this track haven't been saved.", "Discard", "Keep editing");
    if (!answer) return std::nullopt;
    return *answer ? DiscardAnswer::Discard : DiscardAnswer::KeepEditing;
}

std::optional<ReplaceAnswer> replace_dialog(const editor::ReplaceQuestion& question) {
    const auto [heading, line] = replace_question_texts(question);
    // The id is fixed while the heading carries file names, so the popup keeps its identity
    // whatever files are named.
    const auto answer = question_modal("Replace files?", heading, line, "Replace", "Cancel");
    if (!answer) return std::nullopt;
    return *answer ? ReplaceAnswer::Replace : ReplaceAnswer::Cancel;
}

}  // namespace

// --- the frame's order --------------------------------------------------------------------------------------

void draw_production_view(app::AppState& state, Rect pane, float s, const char* id) {
    ProductionView& view = state.production_view;
    // Runs in each frame before anything is drawn, so a changed preview device setting is passed
    // on here; without an audio system the player is left alone. The two polls follow before the
    // flags are read, so this frame already works with what they changed.
    if (state.env.audio) audioio::follow_preview_device(*state.env.audio, view.preview_player, state.settings.preview_device);
    (void)editor::poll_open_job(view);
    editor::poll_save_job(view);

    ImDrawList* back = ImGui::GetWindowDrawList();
    back->AddRectFilled(pane.min, pane.max, rgb(12, 14, 22), corner_radius(4 * s));
    back->AddRect(pane.min, pane.max, rgb(70, 70, 70), 2.0f, 0, 1.0f);
    const float inset = 8.0f * s;
    const Rect content{ImVec2(pane.min.x + inset, pane.min.y + inset), ImVec2(pane.max.x - inset, pane.max.y - inset)};
    ImGui::PushID(id);
    ImGui::SetCursorScreenPos(content.min);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(std::round(6 * s), std::round(6 * s)));
    // Kept at 1 or more because ImGui reads a child size of 0 or below as relative to the space
    // left, which would make a tiny pane grow.
    const ImVec2 size(std::max(content.width(), 1.0f), std::max(content.height(), 1.0f));
    if (!ImGui::BeginChild("production_pane", size, false,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                               ImGuiWindowFlags_NoBackground)) {
        // EndChild is required even when BeginChild returns false. The style variable and the ID
        // are popped here as well, since this path skips the ones at the end.
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopID();
        return;
    }

    if (view.voice_mode) {
        // Previews are silenced for as long as the VOICE tab is shown. The jobs above are still
        // polled, but questions and dialog results wait until the editor is back.
        audioio::stop_preview(view.preview_player);
        show_voicetrack_view(state, content, s);
    } else {
        // Must come before the toolbar: a "Use on air" click there sets the message and the
        // selection together, and both are in place when this test runs again.
        if (!state.selection && view.status && view.status->starts_with("Now click")) view.status.reset();
        // Taken once, before any control acts, and handed to the toolbar and the transport as the
        // frame's starting state; steps that need the effect of a click read the flags again.
        const PaneFlags f = pane_flags(view);
        const PaneActions act = pane_actions(state);
        toolbar(state, f, s, act);

        const auto status = shown_status(view, f.recording);
        production_status_panel(view, status);
        if (view.cancel_recording) {
            view.cancel_recording = false;
            // Passes false where the STOP and RECORD buttons pass true. The request is cleared
            // first, so one click ends one recording and does not touch the next.
            editor::stop_production_recording(view, false);
        }

        // Below the main area: the strip, the transport, the zoom row and
        // the four rows of the edit menu, each with the spacing after it.
        const float avail = ImGui::GetContentRegionAvail().y;
        const float strip_h = std::round(64 * s);
        const float gap = ImGui::GetStyle().ItemSpacing.y;
        // At scale 1 with rows of 24 and gaps of 6 this is 64 + 46 + 120 + 42 = 272, so 600 points
        // of height leave 328 for the waveform. A new row below the waveform has to be added to
        // this sum.
        const float below = strip_h + std::round(46 * s) + 5.0f * row_height(s) + 7.0f * gap;
        // In a very low pane the difference can be negative, so the waveform keeps at least 40
        // scaled points; the rows below then run past the pane and are clipped, as it does not
        // scroll.
        const float main_h = std::max(avail - below, 40 * s);
        const float width = ImGui::GetContentRegionAvail().x;
        // Both areas are sensed before the display is chosen, so their ids and sizes stay the same
        // whether a recording, a sound or nothing is shown.
        const AreaInput main = sense_drag_area("prod_main", ImVec2(width, main_h));
        const AreaInput strip = sense_drag_area("prod_strip", ImVec2(width, strip_h));
        // Tests the view itself, not f, because the toolbar or the cancel request may have ended
        // the recording or closed the sound earlier in this frame.
        if (view.recording) recording_display(view, main, strip, s);
        else if (!view.edit) empty_display(view, main, strip, s);
        else show_waveform_editor(view, main, strip, s);

        transport_row(view, f, s, act);

        // Read again because the transport row may just have started a recording; the zoom row and
        // the edit menu must then be disabled in this frame already.
        const PaneFlags now = pane_flags(view);
        std::optional<double> zoom;
        zoom_toolbar(status_line_text(view), row_height(s), s, zoom, now.can_save);
        if (zoom) apply_zoom_request(view, *zoom);

        MenuContext menu;
        menu.enabled = now.can_save;
        menu.row_height = row_height(s);
        menu.scale = s;
        // A copy, so the menu cannot empty the pane's selection directly; it sets clear_selection,
        // and the zones are cleared after it returns.
        menu.include_zones = view.include_zones;
        // The pointer is never null: while nothing is loaded or the pane is busy, the menu works
        // on the blank edit, and the loaded sound stays untouched during a save. It points into
        // the view, so it is good only for this frame.
        menu.edit = now.can_save ? &*view.edit : &view.blank_edit;
        menu.sample_rate = view.edit ? view.edit->sample_rate : 44100;
        menu.cursor = view.cursor_frame;
        edit_menu(menu);
        if (menu.clear_selection) view.include_zones.clear();

        // Edits are heard at once: a playing preview gets the new plan,
        // built outside the player's lock and sharing the samples.
        if (view.preview_player.is_playing())
            if (auto plan = editor::build_preview_plan(view)) audioio::replace_preview_plan(view.preview_player, std::move(*plan));

        // The questions come last, after the controls that raise them, so a click can bring up its
        // question in the same frame.
        if (view.pending_action)
            if (auto answer = discard_dialog()) answer_discard(view, *answer, act);
        // One question at a time: the replace question waits in the view until the discard
        // question has been answered.
        if (view.replace_question && !view.pending_action)
            if (auto answer = replace_dialog(*view.replace_question)) answer_replace(view, *answer);
    }
    // Closed in the reverse order of opening: the child, the spacing, then the ID.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace vyr::views
