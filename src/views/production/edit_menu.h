// The four rows of edit controls under the production waveform: trims,
// Normalise, Undo and Redo; gain and fades; the three markers; the title,
// opening and ending. What each control does lives in editor/edit_ops.h;
// here they are laid out and wired. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/audio_edit.h"

namespace vyr::views {

struct MenuContext {
    bool enabled = false;  // a sound is loaded, nothing is recorded or opened
    float row_height = 24.0f;
    float scale = 1.0f;
    std::vector<editor::EditZone> include_zones;
    editor::AudioEdit* edit = nullptr;  // the pane's sound, or its blank one
    bool clear_selection = false;       // out: the pane empties its selection
    uint32_t sample_rate = 44100;
    uint64_t cursor = 0;
};

void edit_menu(MenuContext& ctx);

// A number field's frame: editing begins with a drag's start, or with a
// typed change while no drag runs; a beginning records one undo step.
struct FieldEvent {
    bool started = false;
    bool changed = false;
};
// Gain and fades after a field reported `event` with `value`.
void apply_gain_field(editor::AudioEdit& edit, FieldEvent event, float value_db);
void apply_fade_field(editor::AudioEdit& edit, bool fade_in, FieldEvent event, float seconds, uint32_t rate);

}  // namespace vyr::views
