// What an open folder picker holds (views/config/folder_picker.h draws and
// drives it), apart from its drawing, so the configuration window's state
// can keep one without reaching the views' drawing code.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "paths/folder_tree.h"
#include "util/channel.h"

namespace vyr::views {

enum class FolderCheck : std::uint8_t { NotAFolder = 0, IsFolder = 1, Checking = 2 };

// The last trimmed path sent for checking and its answer.
struct LastCheck {
    std::string path;
    FolderCheck state = FolderCheck::Checking;
    std::chrono::steady_clock::time_point since;  // when the check was asked
};

struct FolderPicker {
    unsigned target = 0;  // 0-17 a path key, LOOK_IN_TARGET, SET_FOLDER_TARGET + k
    std::string label;    // "Choose a folder · {}"
    std::string text;     // the path field, as typed
    paths::FolderTree tree;
    Sender<paths::CheckAnswer> check_tx;
    Receiver<paths::CheckAnswer> check_rx;
    std::optional<LastCheck> last_check;
    paths::FolderChecker* checker = nullptr;  // the process's unless a test gives one
};

// What the picker box answered this frame.
struct PickerDecision {
    enum class Kind : std::uint8_t { Choose, Cancel };
    Kind kind = Kind::Cancel;
    std::string path;  // Choose: the chosen path's text; empty = Clear
};

}  // namespace vyr::views
