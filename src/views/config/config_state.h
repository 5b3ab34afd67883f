// The configuration window's working copy, made on Ctrl+Q and dropped on
// Cancel or a Save that needs no restart. Every page edits this copy;
// nothing reaches the running program before Save.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <optional>

#include "schedule/settings.h"
#include "views/config/config_requests.h"
#include "views/config/folder_picker_state.h"
#include "views/config/migration_state.h"
#include "timed/timed_editor.h"
#include "timed/timed_event.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::views {

// A "Timed_Events.Cfg" being imported. It is read on a worker: the file may
// sit on a share that hangs, or be something huge, and the window (and
// with it the whole program's frames) must not wait for it.
struct TimedImportRead {
    std::filesystem::path file;
    Receiver<Result<std::vector<timed::TimedEvent>>> result;
};

struct ConfigState {
    std::optional<TimedImportRead> timed_import;
    std::optional<unsigned> timed_pl_row;
    std::optional<FolderPicker> picker;
    MigrationState migration;
    schedule::Settings settings;
    std::string paths_text;
    std::vector<std::string> output_devices;
    std::vector<std::string> input_devices;
    // The system's default output device when the window opened: "Main
    // output" and "(system default)" both play there, so the flip-flop line
    // compares what each entry resolves to. None when there is none.
    std::optional<std::string> default_output;
    timed::TimedEditor timed;
    // When the settings were last loaded or saved ("Cfg last loaded").
    std::chrono::system_clock::time_point last_loaded;
    // The footer's status line; empty = none. Written by Save.
    std::string status;
    bool status_error = false;
    ConfigTab tab = ConfigTab::Options;
    // Set by the configuration window in every frame it draws this copy.
    // The keys read and clear it once per frame: they give way only to a
    // window that is on screen, never to a copy nothing shows.
    bool on_screen = false;
    // What the keys found this frame: the window drew the copy last frame.
    // The main window goes inert by the same fact, so a copy nothing shows
    // never leaves the window dimmed and deaf.
    bool shown_last_frame = false;
};

}  // namespace vyr::views
