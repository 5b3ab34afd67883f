// The native file dialog on Linux: zenity, run as a child process.
//
// zenity is started with an argument vector (never through a shell), so a
// start folder or suggested name holding blanks, quotes, "$" or ";" reaches
// it unchanged. The call blocks until the user closes the dialog: call it
// only from a dialog thread, never from the user-interface thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/pending_dialogs.h"

namespace vyr::dialogs {

// One named file filter: "Audio" with "mp3", "wav", ...
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// Everything the native dialog is shown with.
struct NativeDialog {
    DialogKind kind = DialogKind::PickFile;
    std::optional<FileFilter> filter;           // ignored for PickFolder
    std::optional<std::filesystem::path> start_folder;
    std::optional<std::string> suggested_name;  // SaveFile only
    std::optional<std::uint64_t> owner_window;  // X window id of the main window (zenity cannot use it)
};

// The arguments after the program name. Pure.
std::vector<std::string> zenity_arguments(const NativeDialog& dialog);

// zenity's standard output turned into paths: one path for the single
// choices (everything up to the final line end, so a name holding a line
// end survives), one per line for PickFiles. Pure.
std::vector<std::filesystem::path> parse_zenity_output(std::string_view output, DialogKind kind);

// Shows the dialog and waits for the user. An empty list when the user
// cancelled, when zenity is missing or cannot be started, or when it fails.
// Dialog threads only.
std::vector<std::filesystem::path> show_native_dialog(const NativeDialog& dialog);

}  // namespace vyr::dialogs
