/*
 * Turns the state held in ProductionView into answers for drawing, and turns clicks into changes
 * to that state, keeping nothing of its own between calls. A click that would lose unsaved edits
 * or replace a file nobody asked about does not act: it parks a pending action or a replace
 * question in the view, and the matching answer function later takes it out and finishes the work.
 * The recording_before argument carries the state at the frame's start, so a recording that begins
 * or ends midway through a frame does not change what a button means.
 */
#include "views/production/pane_logic.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/visual_text.h"
#include "editor/edit_ops.h"
#include "editor/edit_save.h"
#include "schedule/keys.h"
#include "views/paint.h"
#include "views/production/waveform_logic.h"

namespace vyr::views {

using editor::ProductionView;

PaneFlags pane_flags(const ProductionView& view) {
    PaneFlags f;
    f.recording = view.recording.has_value();
    // A running save counts as busy too, so opening, saving, playing and "Use on air" all wait
    // until the save job is gone from the view.
    f.busy = f.recording || view.open_job.has_value() || view.save_job.has_value();
    f.can_open = !f.busy;
    f.can_save = view.edit.has_value() && !f.busy;
    return f;
}

bool can_play(const ProductionView& view) {
    return view.edit && view.preview_player.stream && !pane_flags(view).busy;
}

bool can_use_on_air(const ProductionView& view) {
    return view.saved_path && !pane_flags(view).busy && view.edit && !view.edit->dirty;
}

std::optional<std::string> production_path(const schedule::Settings& settings) {
    return schedule::path_setting(settings.paths, schedule::PathKey::Prod);
}

std::optional<std::string> save_folder(const schedule::Settings& settings) {
    if (auto record = schedule::path_setting(settings.paths, schedule::PathKey::Record)) return record;
    return production_path(settings);
}

std::filesystem::path save_dialog_target(const std::filesystem::path& chosen) {
    const std::string name = chosen.filename().string();
    const size_t dot = name.rfind('.');
    // A dot at position 0 only marks a hidden file and is no extension. A trailing dot does count
    // as one, so "take1." is left as it is.
    if (dot == std::string::npos || dot == 0) {
        std::filesystem::path out = chosen;
        out += ".wav";
        return out;
    }
    return chosen;
}

std::string no_preview_text(const ProductionView& view) {
    if (view.preview_player.error) return fmt::format("{} (Config › Input/Output)", *view.preview_player.error);
    return "No preview output: choose one in Config (Ctrl+Q) › Input/Output";
}

std::optional<std::pair<std::string, bool>> shown_status(const ProductionView& view, bool recording_before) {
    if (view.status) return std::pair(*view.status, view.status_is_error);
    if (!view.preview_player.stream && !recording_before) return std::pair(no_preview_text(view), true);
    return std::nullopt;
}

std::string status_line_text(const ProductionView& view) {
    // Without a sound, or with a rate of 0, 44100 stands in, so the division below is defined. At
    // 44100, frame 66150 reads as 1.5 seconds.
    const double rate = view.edit && view.edit->sample_rate ? double(view.edit->sample_rate) : 44100.0;
    auto t = [&](uint64_t f) { return editor::edit_time_text(double(f) / rate); };
    std::string line = fmt::format("Cursor {}", t(view.cursor_frame));
    if (view.include_zones.size() == 1) {
        const auto& z = view.include_zones.front();
        // The subtraction is unsigned, so the smaller bound is taken off: a zone from 500 to 300
        // gives 300 - 300 = 0 instead of wrapping to a huge length.
        line += fmt::format("  ·  Sel {} – {} ({})", t(z.start), t(z.end), t(z.end - std::min(z.start, z.end)));
    } else if (view.include_zones.size() > 1) {
        uint64_t sum = 0;
        for (const auto& z : view.include_zones) sum += z.end - std::min(z.start, z.end);
        line += fmt::format("  ·  {} zones ({})", view.include_zones.size(), t(sum));
    }
    if (const auto play = editor::playhead_frame(view)) line += fmt::format("  ·  Playing {}", t(*play));
    return line;
}

void transport_click(ProductionView& view, Transport button, bool recording_before, const PaneActions& act) {
    switch (button) {
        case Transport::PlayEdit: {
            // The mode is stored first because build_preview_plan receives only the view. When it
            // returns no plan, nothing is started and the mode stays changed.
            view.preview_mode = view.include_zones.empty() ? editor::PreviewMode::Edit : editor::PreviewMode::Zones;
            if (auto plan = editor::build_preview_plan(view))
                audioio::play_preview(view.preview_player, std::move(*plan), 0);
            break;
        }
        case Transport::Play: {
            view.preview_mode = editor::PreviewMode::FromCursor;
            if (auto plan = editor::build_preview_plan(view)) {
                // The offset is read from the plan's segments before the plan is moved into the
                // player; as an argument of the same call it might be read after the move.
                const uint64_t start = cursor_offset(plan->segments, view.cursor_frame);
                audioio::play_preview(view.preview_player, std::move(*plan), start);
            }
            break;
        }
        case Transport::Stop:
            if (recording_before) editor::stop_production_recording(view, true);
            else audioio::stop_preview(view.preview_player);
            break;
        case Transport::Record:
            if (recording_before) editor::stop_production_recording(view, true);
            else if (view.edit && view.edit->dirty) view.pending_action = editor::PendingAction::Record;
            else if (act.audio) editor::start_production_recording(view, *act.audio, act.record_device);
            break;
    }
}

int transport_tone(const ProductionView& view, Transport button, bool recording_before, double gui_seconds) {
    const bool playing = view.preview_player.is_playing();
    switch (button) {
        // Both the Edit and the Zones mode light this button, since one click chooses between them
        // by whether zones exist.
        case Transport::PlayEdit: return playing && view.preview_mode != editor::PreviewMode::FromCursor ? 2 : 0;
        case Transport::Play: return playing && view.preview_mode == editor::PreviewMode::FromCursor ? 2 : 0;
        case Transport::Stop: return 0;
        case Transport::Record:
            if (!recording_before) return 0;
            // Blinks in half-second steps: at 0.3 s floor(0.6) is 0 and the button is red, at 0.7
            // s floor(1.4) is 1 and it is neutral.
            return int64_t(std::floor(2.0 * gui_seconds)) % 2 != 0 ? 0 : 7;
    }
    return 0;
}

void open_clicked(ProductionView& view, const PaneActions& act) {
    if (view.edit && view.edit->dirty) {
        view.pending_action = editor::PendingAction::Open;
        return;
    }
    if (act.open_dialog) act.open_dialog(act.production_path);
}

void close_clicked(ProductionView& view) {
    if (view.edit && view.edit->dirty) {
        view.pending_action = editor::PendingAction::Close;
        return;
    }
    audioio::stop_preview(view.preview_player);
    view.edit.reset();
}

std::pair<std::string, std::string> use_on_air(ProductionView& view) {
    const std::filesystem::path path = view.saved_path.value_or(std::filesystem::path());
    // draw_production_view finds this message by its opening words "Now click" and removes it when
    // the selection is gone, so both places must change together.
    view.status = "Now click a port or a playlist row to put it there";
    view.status_is_error = false;
    return {path.string(), path.stem().string()};
}

void answer_discard(ProductionView& view, DiscardAnswer answer, const PaneActions& act) {
    // Copied before the reset, so the question is closed on every path, including the early
    // returns, and the action can still be carried out below.
    const auto action = view.pending_action;
    view.pending_action.reset();
    if (answer == DiscardAnswer::KeepEditing) {
        // A sound that finished opening meanwhile gives way to the edits.
        view.arrived_edit.reset();
        return;
    }
    audioio::stop_preview(view.preview_player);
    view.edit.reset();
    if (view.arrived_edit) {
        // The sound opened while the edits were made takes their place,
        // whichever action asked.
        editor::install_edit(view, std::move(*view.arrived_edit));
        view.arrived_edit.reset();
        return;
    }
    if (!action) return;
    // The edited sound is already gone here, so a recording can start without asking again and
    // Close has nothing left to do.
    switch (*action) {
        case editor::PendingAction::Open:
            if (act.open_dialog) act.open_dialog(act.production_path);
            break;
        case editor::PendingAction::Record:
            if (act.audio) editor::start_production_recording(view, *act.audio, act.record_device);
            break;
        case editor::PendingAction::Close: break;
    }
}

void take_save_choice(ProductionView& view, const std::filesystem::path& chosen) {
    const std::filesystem::path target = save_dialog_target(chosen);
    // Both names are passed because the dialog asked only about the chosen one: "take1" becomes
    // "take1.wav", which may exist although "take1" does not.
    auto files = editor::files_replaced_unasked(target, chosen);
    if (files.empty()) {
        editor::start_save_job(view, target);
        return;
    }
    view.replace_question = editor::ReplaceQuestion{target, std::move(files)};
}

std::pair<std::string, std::string> replace_question_texts(const editor::ReplaceQuestion& question) {
    std::string names;
    for (const auto& f : question.files) {
        if (!names.empty()) names += " and ";
        names += fmt::format("\"{}\"", f.filename().string());
    }
    const std::string folder = question.target.parent_path().string();
    const bool one = question.files.size() == 1;
    // Applied to the finished sentence, not to each name, so the reordering sees the names within
    // their surrounding text.
    const auto drawn = [](const std::string& text) { return std::string(app::visual_text(text)); };
    return {drawn(fmt::format("Replace {}?", names)),
            drawn(fmt::format("{} already in {}. Saving replaces {}.", one ? "It is" : "They are",
                              folder.empty() ? std::string(".") : folder, one ? "it" : "them"))};
}

void answer_replace(ProductionView& view, ReplaceAnswer answer) {
    auto question = std::move(view.replace_question);
    // Moving from an optional leaves it holding a value, so without this reset the question would
    // be asked again in the next frame.
    view.replace_question.reset();
    if (question && answer == ReplaceAnswer::Replace) editor::start_save_job(view, question->target);
}

float decay_meter(float level, float fresh) {
    // NaN stands for no new reading: the level just falls. It drops by 15% per call, from 1.0 to
    // 0.85 to 0.7225, so the speed follows the frame rate.
    if (std::isnan(fresh)) return level * 0.85f;
    return std::max(level * 0.85f, fresh);
}

ImU32 meter_colour(float level) {
    // The floor keeps log10 away from zero and limits silence to -100 dB. A level of 0.5 is about
    // -6 dB and shows amber; 0.8 is about -1.9 dB and shows red.
    const float db = 20.0f * std::log10(std::max(level, 0.00001f));
    if (db > -3.0f) return rgb(255, 0, 0);
    if (db > -12.0f) return rgb(240, 190, 40);
    return rgb(90, 220, 90);
}

float meter_fraction(float level) {
    const float db = 20.0f * std::log10(std::max(level, 0.00001f));
    // Maps -60 to 0 dB onto 0 to 1, so 0.5 (about -6 dB) fills roughly 0.9 of the bar, and levels
    // above full scale stay at 1.
    return std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
}

}  // namespace vyr::views
