// The folder picker: a modal box over the configuration window with a
// path field, a tree of the machine's drives and a live check of the typed
// path. It lives in the window's state while open; the window's driver
// feeds it with the answers of its threads, draws it and carries a choice
// back into the field that opened it (run_folder_picker, config_pages.h).
//
// The tree itself, its listings and the typed-path check are paths/
// folder_tree.h; what stands here is the picker's state, its per-frame
// decisions as plain functions, and its drawing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "paths/folder_tree.h"
#include "views/config/folder_picker_state.h"

namespace vyr::views {

// A picker for `target` starting at `initial` (untrimmed in the field),
// over this machine's drives and the process's folder checker.
FolderPicker open_folder_picker(unsigned target, std::string label, std::string initial);

// The same over the given roots, listing and checker (tests).
FolderPicker open_folder_picker(unsigned target, std::string label, std::string initial,
                                std::vector<std::filesystem::path> roots, paths::ListFn list,
                                paths::FolderChecker* checker);

// --- the driver's steps of one frame, in order ------------------------------------

// Takes every waiting listing and every check answer; an answer counts only
// when it answers the path now in `last_check`.
void take_picker_answers(FolderPicker& picker);

// Checks a new typed path: at once when it is the selected folder and that
// folder has been listed, else by asking the checker. A check that has not
// answered within the checker's time limit counts as no folder (a dead
// mount), so the field never stays "Checking…" for ever.
void check_typed_path(FolderPicker& picker, std::chrono::steady_clock::time_point now);

// `last_check`'s state, Checking when there is none.
FolderCheck picker_check_state(const FolderPicker& picker);

// "  Select  " is enabled: a typed path that is a folder.
bool picker_can_select(const FolderPicker& picker);

// The box's size for a screen: 0.6 × its width within 420-760 by 0.7 × its
// height within 320-640.
ImVec2 picker_box_size(ImVec2 screen);

// --- drawing -------------------------------------------------------------------------

// The picker's body in a column `width` wide; the tree's scroll area is
// `height` - 110 tall. A click on Select, Cancel or Clear stores the
// decision.
void folder_picker_window(float width, float height, FolderPicker& picker, std::optional<PickerDecision>& decision);

}  // namespace vyr::views
