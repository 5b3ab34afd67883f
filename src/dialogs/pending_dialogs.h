// The process-wide table of background file dialogs.
//
// A native file dialog blocks the thread that shows it, and the
// user-interface thread must keep drawing frames, so every dialog runs on a
// detached thread of its own. The finished dialog posts its answer here
// under a text key; the view that asked polls with that key once per frame.
// At most one dialog is open at a time: while one is, further requests are
// dropped and the frame loop ignores keyboard commands.
//
// One mutex guards everything; it is held only to copy, append, remove or
// scan, never while a dialog is shown.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/repaint.h"

namespace vyr::dialogs {

enum class DialogKind {
    PickFile,    // one existing file
    PickFiles,   // several files
    PickFolder,  // one folder
    SaveFile,    // a file name to save under
};

// One finished dialog. `chosen_paths` is empty when the user cancelled or
// the dialog could not be shown.
struct DialogResult {
    std::string key;
    std::vector<std::filesystem::path> chosen_paths;
};

// The main window's native handles, as the window shell reports them. On
// X11 the window is the X window id and the display the `Display*`.
struct ParentWindow {
    std::optional<std::uint64_t> window;
    std::optional<void*> display;
};

class PendingDialogs {
public:
    // Frame loop, at the start of every frame: both handles are copied when
    // both are known (else the previous ones stay); the repaint handle is
    // kept the first time only. User-interface thread.
    void note_frame(const ParentWindow& handles, const window::Repaint& gui_context);

    // Whether a dialog is open now; the frame loop skips keyboard commands
    // while it is. Any thread.
    bool is_dialog_open() const;

    // Removes and returns the paths of the oldest waiting result with
    // exactly this key; none when there is none. An empty list is a
    // cancelled dialog. Any thread.
    std::optional<std::vector<std::filesystem::path>> take_dialog_result(std::string_view key);

    // What starting a dialog needs from the table, taken in one critical
    // section: refuses (none) while a dialog is open; otherwise marks `key`
    // open, drops stale unanswered results with that key and returns copies
    // of the owner handles and the repaint handle.
    struct Claim {
        ParentWindow parent_window;
        std::optional<window::Repaint> gui_context;
    };
    std::optional<Claim> try_open(std::string_view key);

    // Closes the open dialog and appends its answer in one critical
    // section, so no frame sees neither an open dialog nor its answer.
    void post_result(std::string key, std::vector<std::filesystem::path> paths);

private:
    mutable std::mutex mutex_;
    std::deque<DialogResult> results_;
    std::optional<std::string> open_key_;
    ParentWindow parent_window_;
    std::optional<window::Repaint> gui_context_;
};

// The one table of the process; it lives until the process ends.
PendingDialogs& pending_dialogs();

}  // namespace vyr::dialogs
