// Process-wide facts worked out once: the data folder, where every file
// the program keeps for itself lives, and whether this is a Raspberry Pi.
// (The nanosecond time base lives in util/clock.h.)
//
// Data folder on Linux: the program's own folder, like a portable install,
// unless the program is installed under /usr or /opt (system-managed,
// shared by every user) or its folder is not writable; then the per-user
// "$XDG_DATA_HOME/vyr" (default "~/.local/share/vyr"). The decision is the
// pure function choose_data_folder(), so it can be tested with a table.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::paths {

// The data folder, worked out and created on the first call (any thread;
// concurrent first callers wait for one computation). Never changes after.
const std::filesystem::path& data_folder();

// Works the data folder out from this process and creates it with its
// parents (a failure to create it is ignored: later file operations report
// their own errors). data_folder() calls this once.
std::filesystem::path init_data_folder();

// The text a path is compared in: invalid UTF-8 as U+FFFD, leading
// "\\?\" prefixes removed, "/" turned into "\", then lower-cased (full
// Unicode lower-casing). Works on Windows-style and POSIX texts alike.
std::string path_compare_text(std::string_view path);
std::string path_compare_text(const std::filesystem::path& path);
// Plain texts would convert to both of the above; these pick the text form.
inline std::string path_compare_text(const std::string& path) { return path_compare_text(std::string_view(path)); }
inline std::string path_compare_text(const char* path) { return path_compare_text(std::string_view(path)); }

// Everything the data-folder decision depends on.
struct DataFolderInputs {
    std::filesystem::path program_folder;       // "." when the program's path is unknown
    bool program_folder_writable = true;
    std::optional<std::string> xdg_data_home;   // $XDG_DATA_HOME
    std::optional<std::string> home;            // $HOME
};

// True when `program_folder` lies below /usr or /opt (not /usr itself).
bool is_system_install(const std::filesystem::path& program_folder);

// The data-folder rule; does not touch the file system.
std::filesystem::path choose_data_folder(const DataFolderInputs& in);

// The folder holding the running program, or "." when it cannot be found.
std::filesystem::path program_folder();

// True on a Raspberry Pi: read once from "/proc/device-tree/model".
bool is_raspberry_pi();
bool init_is_raspberry_pi();

// True when `model` is valid UTF-8 and contains "Raspberry Pi" (exact case).
bool model_says_raspberry_pi(std::string_view model);

}  // namespace vyr::paths
