// What the application state keeps for the Button Box view: where the view
// stands (sub box path, open folder button and its search), the decoded
// sounds of the visible page, and the windows the grid leaves open. The
// grid and its editor come with the Button Box view; the frame loop and the
// keyboard only need these records and the search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "buttonbox/button_box.h"
#include "engine/decoder.h"

namespace vyr::views {

// An open Folder button: its audio files and the ones the search keeps.
struct FolderView {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> entries;  // in listing order
    std::vector<size_t> matches;                 // indices into entries
    std::string search;
    size_t page = 0;
};

// Keeps `text` as the search and the entries whose lower-cased file name
// holds every lower-cased word of it (all entries for a blank text), and
// goes back to the first page.
void search_folder_entries(FolderView& view, std::string text);

// The decoded sounds of the visible page, by path.
struct BoxSoundCache {
    std::map<std::string, engine::DecodedAudio> sounds;
    std::map<std::string, std::string> failed;   // path -> error text
    std::map<std::string, bool> requested;       // sent to the decode service
    uint64_t bytes = 0;
};

// A button open in the right-click set-up window.
struct ButtonSetup {
    buttonbox::Button button;
    std::vector<size_t> index_path;
};

// An import of the earlier program's button file waiting for Replace or
// Cancel.
struct PendingBoxImport {
    std::filesystem::path source;
    buttonbox::ButtonBox box;
};

}  // namespace vyr::views
