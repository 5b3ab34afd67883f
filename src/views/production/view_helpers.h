// Small view pieces the production pane shares with the voice-track view,
// the ports strip and the Button Box: shortened device labels, rows split
// into weighted cells, buttons that fill a rectangle, the EDIT / VOICE
// tabs, and the texts of the production status row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/audio_edit.h"
#include "views/view_hooks.h"

namespace vyr::views {

// The text before the first " (", trimmed, at most 24 characters (not
// bytes), with "…" when cut.
std::string short_label(std::string_view text);

// Cells of a row: gap rnd(8 x scale), each cell floor(w x usable / total)
// wide, starting at the rounded running position.
std::vector<Rect> split_row_cells(ImVec2 origin, float width, float height, const std::vector<float>& weights,
                                  float scale);
// Allocates a row of the full available width and gives its cells.
std::vector<Rect> split_row(const std::vector<float>& weights, float height, float scale);

// A button filling `rect`; true when clicked. Disabled buttons never are.
bool button_in_rect(const char* id, const Rect& rect, bool enabled, const char* label,
                    const char* hover = nullptr);

// The EDIT and VOICE tabs; true when the tab that is not current was
// clicked (and switching is allowed).
bool edit_voice_tabs(const Rect& rect, bool voice_current, bool can_switch, float scale);

// "REC" with a dot that blinks once a second of the GUI clock.
const char* rec_label(double gui_seconds);
// "Name •" with unsaved edits, and "3:20.0 → 3:05.5 · 44100 Hz · 2 ch".
std::string loaded_name_text(const editor::AudioEdit& edit);
std::string loaded_lengths_text(const editor::AudioEdit& edit);

}  // namespace vyr::views
