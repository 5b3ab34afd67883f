// What the application state keeps for the Button Box view: where the view
// stands (sub box path, open folder button and its search), the decoded
// sounds of the visible page, and the windows the grid leaves open. The
// grid and its editor come with the Button Box view; the frame loop and the
// keyboard only need these records and the search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boxplayer/box_cache.h"
#include "buttonbox/but_import.h"
#include "buttonbox/button_box.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::control {

// An open Folder button: its audio files and the ones the search keeps.
struct FolderView {
    std::filesystem::path folder;  // as mapped when it was opened
    // Present while the listing thread still reads the folder.
    std::optional<Receiver<std::vector<std::filesystem::path>>> listing;
    std::string label;                           // the folder button's cell label
    std::vector<std::filesystem::path> entries;  // the audio files, in natural order
    std::vector<size_t> matches;                 // indices into entries
    std::string search;                          // as typed
    size_t page = 0;                             // 46 matches to a page
    buttonbox::ButtonLook look;                  // every file cell wears the folder button's look
    bool instant = false;                        // and plays (or selects) as it says
};

// Keeps `text` as the search and the entries whose lower-cased stem holds
// every lower-cased word of it (all entries for a blank text), and goes
// back to the first page.
void search_folder_entries(FolderView& view, std::string text);

using BoxSoundCache = boxplayer::BoxSoundCache;

// A button open in the right-click set-up window.
struct ButtonSetup {
    buttonbox::Button button;      // the working copy
    std::vector<size_t> index_path;  // the open box's path and the button's index
    bool had_children = false;     // it was a sub box holding buttons when opened
    // Whether this set-up asked for the file or folder dialog that may be
    // open. A result is taken only by the set-up that asked for it (starting
    // a dialog drops older results under its key); one left behind by a
    // closed set-up is thrown away, never applied to another button.
    bool asked_file = false;
    bool asked_folder = false;
    std::string refusal;  // why the last OK was refused (a line break in a value)
    std::uint64_t tree_version = 0;  // the Button Box tree it was opened on
};

// An import of the earlier program's button file waiting for Replace or
// Cancel.
struct PendingBoxImport {
    std::vector<size_t> target;  // the box whose buttons it replaces; empty = the top box
    buttonbox::BoxImport import;
    std::uint64_t tree_version = 0;  // the Button Box tree the import was asked for on
};

// A ".but" set being read on a worker: a set can sit on a hung share, and a
// hostile one is large, so the frame never reads it itself.
struct BoxImportRead {
    std::filesystem::path file;
    std::vector<size_t> target;
    std::uint64_t tree_version = 0;
    Receiver<Result<buttonbox::BoxImport>> result;
};

}  // namespace vyr::control
