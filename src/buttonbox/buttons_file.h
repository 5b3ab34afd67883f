// "vyr_buttons.txt": the Button Box tree as text.
//
//   ; VYR Button Box
//
//   [5]
//   Type=Box
//   Label=Jingles
//   ...
//   [5/3]
//   Type=Audio
//   File=/audio/jingle.wav
//
// One section per non-empty button, named by its 1-based index path, a sub
// box's sections right after its own. The reader is lenient: it never
// rejects a file, skips what it cannot use, and lets everything a file does
// not set keep the value of a fresh button. User-interface thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "buttonbox/button_box.h"
#include "util/result.h"

namespace vyr::buttonbox {

inline constexpr const char* kButtonsFileName = "vyr_buttons.txt";
inline constexpr const char* kButtonsFileHeader = "; VYR Button Box";

// The whole file text for `top`.
std::string buttons_file_text(const ButtonBox& top);

// Appends the sections of `box` (and of its sub boxes) to `out`; `prefix`
// is the parent's section name followed by "/", or empty for the top box.
void write_box_section(std::string& out, const ButtonBox& box, const std::string& prefix);

// Writes vyr_buttons.txt into `folder` (none = the data folder); a tree the
// reader would not read back whole is refused (buttons_tree_refusal). The file is replaced through a
// temporary file, so a crash or a full disk mid-write never leaves half a
// Button Box behind. A missing folder is not created. Failure text:
// "Couldn't save the buttons: {}".
Status save_buttons_file(const ButtonBox& top, const std::optional<std::filesystem::path>& folder = std::nullopt);

// Keeps `target`, when it exists, as "vyr_buttons.txt.bak" (or the first
// free "…bak2", "…bak3" when ".bak" holds a file the reader set aside, or
// the file itself is not UTF-8) before a writer that is not the Button
// Box's own replaces it. Failure: "Can't keep {} as {}: {}".
Status keep_existing_buttons_file(const std::filesystem::path& target);

// The most boxes one file may create (a box is 48 buttons): far more than a
// studio builds, few enough that a crafted file cannot take the memory.
inline constexpr std::size_t kMaxBoxesPerFile = 2048;

// Applies the file's text to a fresh box. Pure; never fails. Sections that
// would need a box beyond kMaxBoxesPerFile are skipped and counted in
// `skipped_sections` when given.
ButtonBox parse_buttons_text(std::string_view text, std::size_t* skipped_sections = nullptr);

// The deepest level a buttons file keeps a button at (the top box's buttons
// are level 1): a section name holds at most this many numbers.
inline constexpr int kMaxButtonLevel = kMaxBoxDepth - 1;

// The largest buttons file read at start. A studio's file is some kilobytes;
// a full tree of kMaxBoxesPerFile boxes with long paths stays well below.
inline constexpr std::size_t kMaxButtonsFileBytes = std::size_t{64} << 20;

// Why the reader would not read back all of `top` (a button deeper than
// kMaxButtonLevel or more than kMaxBoxesPerFile boxes), as a sentence;
// none when it would. Every writer of
// the tree asks first, so what is saved is what the next start shows.
std::optional<std::string> buttons_tree_refusal(const ButtonBox& top);

struct ButtonsFileRead {
    ButtonBox box;
    // The file the box came from; empty when none could be read.
    std::filesystem::path source;
    // Set when the file a save would write exists but could not be used (it
    // has been moved aside to a ".bak" name so the next save cannot destroy
    // it), or when sections were skipped. A text for the Button Box message
    // and the log; the caller shows and logs it.
    std::string notice;
};

// The start-up reader. Candidates, first usable wins: vyr_buttons.txt in
// `buttonbox_setting` (trimmed) when not blank, else in `data_folder`; then
// in `data_folder`; then in the current folder. A file that is missing,
// unreadable or not UTF-8 is skipped; with none usable the box is fresh.
ButtonsFileRead read_buttons_file(std::string_view buttonbox_setting,
                                  const std::filesystem::path& data_folder);

// Start-up's call: the settings' `paths` (its "buttonbox" entry) and the
// process's data folder.
ButtonsFileRead read_buttons_file(std::span<const std::string> settings_paths);

// The folder save_buttons_file writes to: the trimmed setting when not
// blank, else the data folder.
std::filesystem::path buttons_folder(std::string_view buttonbox_setting,
                                     const std::filesystem::path& data_folder);

}  // namespace vyr::buttonbox
