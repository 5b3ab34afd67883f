// What a relaunch readies while it sits out its restart wait, so that after
// the wait only the window and its first frame remain before the station is
// back on air: the fonts' first atlas (its glyphs need no window) and the
// audio outputs (opened once the crashed run has let go of its devices).
// Nothing is decided here: the application's creation asks for the same
// things as ever and takes what was readied when it is what it asks for,
// else makes it itself.
//
//   prepare_fonts / prepared_font_atlas / take_prepared_fonts
//   prepare_outputs / take_prepared_outputs
//
// Main thread only, but for prepare_fonts, which may run on a helper while
// no GUI context exists yet, and prepare_outputs, which may run on a helper
// the main thread joins before it takes them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/outputs.h"

struct ImFontAtlas;

namespace vyr::audioio {
class AudioSystem;
}

namespace vyr::app {

class UiFonts;

// Builds the fonts' first atlas now, with the system's fonts, as the
// application's creation would.
void prepare_fonts();

// For the window's run: the atlas prepared above, handed out once (null
// when none was prepared or it was handed out before). It stays valid to
// the process's end.
ImFontAtlas* prepared_font_atlas();

// For the application's creation: the fonts built into `atlas` when it is
// the prepared one, once; else null (the caller builds its own).
std::unique_ptr<UiFonts> take_prepared_fonts(const ImFontAtlas* atlas);

// Opens the outputs that `outputs` names (the settings' output keys in
// order) with the requested buffer and rate, as the application state's
// construction would. A failure keeps nothing: that construction tries again
// and reports it.
void prepare_outputs(audioio::AudioSystem& system, const std::vector<std::string>& outputs,
                     std::optional<uint32_t> buffer, std::optional<uint32_t> rate);

// The outputs prepared above when they were opened on `system` for exactly
// these names, buffer and rate; once. None otherwise (an unused set is
// closed here).
std::optional<engine::OutputSet> take_prepared_outputs(const audioio::AudioSystem& system,
                                                       const std::vector<std::string>& outputs,
                                                       std::optional<uint32_t> buffer,
                                                       std::optional<uint32_t> rate);

}  // namespace vyr::app
