// What one frame of the configuration window asks its driver to do. The
// pages only record wishes here; the driver carries them out after the
// window has been drawn, so nothing heavy happens in the middle of drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vyr::views {

enum class ConfigTab : uint8_t {
    Options = 0,
    Paths = 1,
    Playlist = 2,
    TimedEvents = 3,
    InputOutput = 4,
    Network = 5,
    KeyboardCommands = 6,
    Vyr3Migration = 7,
};

enum class ConfigOutcome : uint8_t { Save = 0, SaveAndLoadToday = 1, Close = 2, None = 255 };

// A wish of the Timed Events page, at most one per frame.
struct TimedRequest {
    enum class Kind : uint8_t { RunNow, ImportFile, PickPlaylist };
    Kind kind = Kind::RunNow;
    std::string command;  // RunNow: the row's command line at the click
    unsigned row = 0;     // PickPlaylist: the event whose command gets the playlist
};

// Folder-picker targets besides the path keys 0 to 17.
inline constexpr unsigned LOOK_IN_TARGET = 10000;
inline constexpr unsigned SET_FOLDER_TARGET = 20000;  // + the found set's index

// A wish of the migration page, at most one per frame.
struct ConfigAction {
    enum class Kind : uint8_t { OpenPicker, BringIn, StartSearch, CopyTicked };
    Kind kind = Kind::OpenPicker;
    std::string start;    // OpenPicker: the field's current text
    unsigned target = 0;  // OpenPicker: where the choice goes
};

}  // namespace vyr::views
