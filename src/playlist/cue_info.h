// What an audio file's companion cue file says: the timing marks and texts
// that decide where a deck starts, where the next sound segues, whether a
// sound ducks the playlist and what the views show.
//
// Plain data with no logic, so that the playlist model, the views and the
// engine can all hold it without pulling in audio code. The engine's
// read_companion_cues (engine/cue_file.h) fills it; the production editor
// and the voice-track view write the companion file from it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vyr::playlist {

// One key line of a companion file, each part trimmed. `section` is the
// last section header above the line, empty before the first header.
struct CompanionEntry {
    std::string section;
    std::string key;
    std::string value;

    bool operator==(const CompanionEntry&) const = default;
};

struct CueInfo {
    std::optional<double> auto_start_point;  // seconds; where the sound normally starts
    std::optional<double> auto_out_point;    // seconds; where the next sound starts
    std::optional<double> intro;             // seconds; end of the intro
    std::optional<double> start_offset;      // seconds; a voice track's offset
    // Every key line of the file in file order, also the keys nobody here
    // interprets: writers read them back to rewrite the file without loss.
    std::vector<CompanionEntry> entries;
    std::filesystem::path companion_path;    // the file read; empty when none
    std::optional<std::string> opening;      // the sound's opening words
    std::optional<std::string> ending;       // the sound's closing words
    std::optional<float> duck;               // dB; present only when negative

    bool operator==(const CueInfo&) const = default;
};

}  // namespace vyr::playlist
