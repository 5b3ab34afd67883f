// The migration page's state: what a finished search turned into rows, with
// the user's ticks and choices, and the notes the two actions leave.
// Made empty when the configuration window opens, dropped when it closes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "buttonbox/but_import.h"
#include "migration/vyr3_search.h"
#include "migration/vyr3_settings.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::migration {

// Where a ticked set goes; the values are the page's stored choice.
enum class SetPlacement : uint8_t {
    OnButton = 0,            // a sub box on button N of the top Button Box
    OwnButtonBox = 1,        // a Button Box file of its own in a folder
    InPlaceOfButtonBox = 2,  // replaces the whole top Button Box
};

struct Vyr3ButtonSet {
    std::filesystem::path path;  // the top ".but" file
    std::string where;           // relative to "Look in", else the whole path
    std::string name;
    std::string folder;  // for OwnButtonBox
    Result<buttonbox::BoxImport> import = make_error("");
    int button = 1;  // for OnButton, 1 to 48
    bool ticked = false;
    SetPlacement placement = SetPlacement::OnButton;
};

struct Vyr3SettingsChoice {
    Vyr3SettingsFile file;
    std::array<bool, kVyr3FolderCount> path_ticks{};
    bool pattern_tick = false;
    bool autoload_tick = false;
    bool clock_tick = false;
};

struct MigrationNote {
    std::string text;
    bool error = false;
};

// What a Bring in's worker did on disk, for the frame to finish: the sets
// it was given, the live Button Box folder, the clashes refused, and per
// set whether it goes ahead and its note.
struct BringInWork {
    enum class Step : uint8_t { Skip, Go, Failed };
    std::vector<Vyr3ButtonSet> sets;
    std::filesystem::path live_folder;
    std::map<std::size_t, std::string> refused;
    std::vector<Step> step;
    std::vector<std::string> set_notes;
    std::optional<std::string> failure;  // the worker threw: why
};

struct MigrationState {
    std::optional<Vyr3Search> search;
    std::string look_in;
    std::vector<Vyr3ButtonSet> sets;
    std::vector<std::filesystem::path> orphans;
    std::vector<Vyr3SettingsChoice> settings_files;  // newest first
    std::optional<MigrationNote> copy_note;
    std::optional<std::string> summary;
    std::optional<MigrationNote> bring_in_note;
    std::optional<Receiver<BringInWork>> bring_in_run;  // a Bring in working on the disk
    std::size_t chosen = 0;
};

}  // namespace vyr::migration
