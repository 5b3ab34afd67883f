// Saving an edit: the edited result as a 16-bit PCM WAV file written
// through "<name>.wav.<pid>.<n>.part", and beside it the companion cue file
// that carries the markers, opening, ending and title to the decks. The two
// replace an older pair together (util/save_recovery.h): after a kill the
// sound and its cues are both old or both new.
//
// Nothing here may damage the source: the target never is the source file
// (by file identity, not by spelling), its cue file is never the one the
// source reads (in any letter case, whether or not it exists yet), and it
// always ends in ".wav" so that the sound and its cues never share a path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editor/audio_edit.h"
#include "playlist/cue_info.h"
#include "util/result.h"

namespace vyr::editor {

// The 44-byte header (one or two channels) or the 68-byte extensible one,
// for `data_bytes` of samples.
std::string wav_header(uint64_t channels, uint32_t rate, uint32_t data_bytes);

// The path a save really writes: `target` with any extension other than
// ".wav" (in any letter case) replaced by ".wav".
std::filesystem::path wav_target(const std::filesystem::path& target);
// The companion cue file of an audio path: its extension replaced by "VYR".
std::filesystem::path companion_path_of(const std::filesystem::path& audio);

// The same file: the same device and inode when both exist, else the same
// normal absolute path; "/" and "\" and doubled separators are alike.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Renders the edit and writes the WAV file and its companion file. Reads
// only the edit's shared samples, so a copy of the edit may be saved off
// the user-interface thread. Returns the path written (see wav_target).
Result<std::filesystem::path> write_audio_edit(const AudioEdit& edit,
                                               const std::filesystem::path& target);
// write_audio_edit, then clears `dirty` on success.
Result<std::filesystem::path> save_audio_edit(AudioEdit& edit, const std::filesystem::path& target);

// Merges `new_values` into `source_entries` by key (ASCII case ignored,
// whatever the section), drops blank values and writes the CR LF text
// safely (a temporary file renamed over the target).
Status write_companion_file(const std::filesystem::path& path,
                            const std::vector<playlist::CompanionEntry>& source_entries,
                            const std::vector<NewCompanionValue>& new_values);
// The text write_companion_file writes.
std::string companion_text(const std::vector<playlist::CompanionEntry>& entries);

// Where Save puts an edit: "{stem} (edit).wav" beside its source, or the
// recording's name in `folder` (else Documents in the home, else the home,
// else the current folder), numbered " 2", " 3", ... while taken.
std::filesystem::path default_save_path(const AudioEdit& edit, const std::optional<std::string>& folder);

}  // namespace vyr::editor
