// What the production pane decides, as plain functions: which controls are
// live, what the status panel and the status line say, what a transport
// button, a toolbar button or the discard question's answer does, where
// files are saved, and the recording meter's look. production_pane.cpp
// draws and calls these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "audioio/device.h"
#include "editor/production_view.h"
#include "schedule/settings.h"

namespace vyr::views {

struct PaneFlags {
    bool busy = false;  // recording, or opening a file
    bool can_open = false;
    bool can_save = false;
    bool recording = false;  // a recording ran when the frame began
};
PaneFlags pane_flags(const editor::ProductionView& view);
// The play buttons: a sound, a preview output, and not busy.
bool can_play(const editor::ProductionView& view);
// "Use on air": saved, clean, loaded and not busy.
bool can_use_on_air(const editor::ProductionView& view);

// The Production Path (`path.prod`) and the save folder (`path.record`,
// else the Production Path).
std::optional<std::string> production_path(const schedule::Settings& settings);
std::optional<std::string> save_folder(const schedule::Settings& settings);

// A "Save as…" choice without an extension gets ".wav" ("take1" →
// "take1.wav", ".hidden" → ".hidden.wav"); one with any extension stays.
std::filesystem::path save_dialog_target(const std::filesystem::path& chosen);

// The status row's message: the pane's own, else the preview output's
// problem (while no recording ran); none otherwise.
std::optional<std::pair<std::string, bool>> shown_status(const editor::ProductionView& view, bool recording_before);
// The "PLAY" hover text while there is no preview output.
std::string no_preview_text(const editor::ProductionView& view);

// "Cursor 1:05.3", then the selection ("  ·  Sel a – b (len)" or
// "  ·  2 zones (len)") and the playhead ("  ·  Playing t").
std::string status_line_text(const editor::ProductionView& view);

// What the state needs to act: the device layer and the settings' texts.
struct PaneActions {
    audioio::AudioSystem* audio = nullptr;
    std::string record_device;
    std::optional<std::string> production_path;
    // Opens the "prod_open" dialog in this folder (none: no folder).
    std::function<void(const std::optional<std::string>&)> open_dialog;
};

enum class Transport { PlayEdit, Play, Stop, Record };
void transport_click(editor::ProductionView& view, Transport button, bool recording_before, const PaneActions& act);
// The transport's tones: 2 green, 7 red, 0 neutral.
int transport_tone(const editor::ProductionView& view, Transport button, bool recording_before, double gui_seconds);

// "Open…", "Close": ask first when the sound has unsaved edits.
void open_clicked(editor::ProductionView& view, const PaneActions& act);
void close_clicked(editor::ProductionView& view);
// "Use on air": the saved file's path and its stem as title.
std::pair<std::string, std::string> use_on_air(editor::ProductionView& view);

enum class DiscardAnswer { Discard, KeepEditing };
void answer_discard(editor::ProductionView& view, DiscardAnswer answer, const PaneActions& act);

// A name chosen in "Save as…": the save starts at once, unless it would
// replace a file the dialog did not ask about; then the replace question
// waits in the view with the files it names.
void take_save_choice(editor::ProductionView& view, const std::filesystem::path& chosen);
// The replace question's heading and line: 'Replace "a.wav"?' or
// 'Replace "a.wav" and "a.VYR"?', then where they are; as drawn (names in
// a right-to-left script in visual order).
std::pair<std::string, std::string> replace_question_texts(const editor::ReplaceQuestion& question);
enum class ReplaceAnswer { Replace, Cancel };
// "Replace" saves as chosen; "Cancel" saves nothing and changes nothing.
void answer_replace(editor::ProductionView& view, ReplaceAnswer answer);

// The recording meter: the decayed peak, its colour and bar fraction.
float decay_meter(float level, float fresh);
ImU32 meter_colour(float level);
float meter_fraction(float level);

}  // namespace vyr::views
