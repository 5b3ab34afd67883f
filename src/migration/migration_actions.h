// The migration page's two actions, carried out by the configuration
// window's driver after the frame is drawn.
//
// Bring in puts the ticked button sets where the user said: on a button of
// the top Button Box as a sub box, into a Button Box file of their own, or
// in place of the whole top Button Box. It acts on the running program and
// writes files at once, so it first refuses what would lose a live file:
// two sets on one button or in one folder, more than one set in place of
// the Button Box, a blank own-box folder or the Button Box's own folder.
// The live "vyr_buttons.txt" is copied to "vyr_buttons.txt.bak" before a
// set replaces the whole Button Box.
//
// Copy ticked copies the chosen settings file's ticked values into the
// window's working copy and keeps a copy of that file in the data folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "buttonbox/button_box.h"
#include "migration/migration_model.h"
#include "schedule/settings.h"

namespace vyr::migration {

// The ticked, imported sets into `top` and their folders; the bring-in note
// says what happened. `live` is the settings in force (its Button Box
// folder, blank = `data_folder`). True when the top page changed (the
// caller then shows the top level and drops what pointed into the old one).
bool bring_in(MigrationState& state, buttonbox::ButtonBox& top, const schedule::Settings& live,
              const std::filesystem::path& data_folder);

// The set's box as a sub box: its button 1 moved to the first empty button
// (the sub box shows "▲ Up" there), wrapped in a Box button labelled with
// the set's name. `note` receives the move's note, if any.
buttonbox::Button box_button_for(const Vyr3ButtonSet& set, std::string& note);

// The chosen file's ticked values into `working`; the copy note says what
// was copied and where the file's copy is kept.
void copy_ticked(MigrationState& state, schedule::Settings& working, const std::filesystem::path& data_folder,
                 std::chrono::system_clock::time_point now);

}  // namespace vyr::migration
