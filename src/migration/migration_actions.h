// The migration page's two actions, carried out by the configuration
// window's driver after the frame is drawn.
//
// Bring in puts the ticked button sets where the user said: on a button of
// the top Button Box as a sub box, into a Button Box file of their own, or
// in place of the whole top Button Box. It acts on the running program and
// writes files at once, so it first refuses what would lose a live file:
// two sets on one button or in one folder, more than one set in place of
// the Button Box, a blank own-box folder or the Button Box's own folder.
// The live "vyr_buttons.txt" is copied to a name of its own before a set
// replaces the whole Button Box (replaced_box_backup_name), and the note
// says where.
//
// Copy ticked copies the chosen settings file's ticked values into the
// window's working copy and keeps a copy of that file in the data folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>
#include <string>

#include "buttonbox/button_box.h"
#include "migration/migration_model.h"
#include "schedule/settings.h"

namespace vyr::migration {

// The ticked, imported sets into `top` and their folders; the bring-in note
// says what happened. `live` is the settings in force (its Button Box
// folder, blank = `data_folder`). True when the top page changed (the
// caller then shows the top level and drops what pointed into the old one).
// bring_in_files and bring_in_apply in one go, on the calling thread.
bool bring_in(MigrationState& state, buttonbox::ButtonBox& top, const schedule::Settings& live,
              const std::filesystem::path& data_folder);

// Bring in's part that touches the disk, for a worker: the clash checks
// (which resolve folders), the backup before a set replaces the Button
// Box, the own-box folders and files. Nothing of the running program.
BringInWork bring_in_files(std::vector<Vyr3ButtonSet> sets, const schedule::Settings& live,
                           const std::filesystem::path& data_folder);

// Bring in's part in the frame: the sets placed on the live tree `top`
// (as it is now), the live file saved, the ticks and the note. True when
// the top page changed.
bool bring_in_apply(MigrationState& state, buttonbox::ButtonBox& top, BringInWork work);

// What a Bring in runs on its worker; bring_in_files unless a test puts in
// its own.
using BringInFiles = std::function<BringInWork(std::vector<Vyr3ButtonSet>, const schedule::Settings&,
                                               const std::filesystem::path&)>;

// Starts a Bring in of the page's sets on a worker (one at a time; the
// note says "Bringing in…" meanwhile). Never waits.
void start_bring_in(MigrationState& state, const schedule::Settings& live, const std::filesystem::path& data_folder,
                    BringInFiles files = bring_in_files);

// Each frame: the finished Bring in applied to `top`. None while none has
// finished; else whether the top page changed. A worker that failed leaves
// "Bring in failed: {}" as the note. Never waits.
std::optional<bool> take_bring_in_result(MigrationState& state, buttonbox::ButtonBox& top);

// The first free name among "vyr_buttons.txt.before-VYR3.bak",
// "vyr_buttons.txt.before-VYR3-2.bak", ...: no save writes these names, so
// the Button Box a set replaced stays until the user removes it.
std::filesystem::path replaced_box_backup_name(const std::filesystem::path& live_file);

// The set's box as a sub box: its button 1 moved to the first empty button
// (the sub box shows "▲ Up" there), wrapped in a Box button labelled with
// the set's name. `note` receives the move's note, if any.
buttonbox::Button box_button_for(const Vyr3ButtonSet& set, std::string& note);

// The chosen file's ticked values into `working`; the copy note says what
// was copied and where the file's copy is kept.
void copy_ticked(MigrationState& state, schedule::Settings& working, const std::filesystem::path& data_folder,
                 std::chrono::system_clock::time_point now);

}  // namespace vyr::migration
