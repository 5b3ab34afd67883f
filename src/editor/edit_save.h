// Saving an edit: the edited result as a 16-bit PCM WAV file written
// through "<name>.wav.<pid>.<n>.part", and beside it the companion cue file
// that carries the markers, opening, ending and title to the decks. The two
// replace an older pair together (util/save_recovery.h): after a kill the
// sound and its cues are both old or both new.
//
// Nothing here may damage the source: the target never is the source file
// (by file identity, not by spelling) and its cue file is never the one the
// source reads (in any letter case, whether or not it exists yet). The
// sound is written under the name it is given, whatever its extension,
// except a cue file's own name (".VYR" in any letter case), where the
// sound and its cues would share a path.
//
// Nor may a save replace a file nobody agreed to: files_replaced_unasked
// names what a save would replace beyond the one file the save dialog
// asked about, and the free names picked without a dialog are free for the
// sound and its cue file alike.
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

// The companion cue file of an audio path: its extension replaced by "VYR".
std::filesystem::path companion_path_of(const std::filesystem::path& audio);

// The existing files that a save to `target` would replace although nobody
// agreed to it: the sound unless it is `confirmed` (the file the save
// dialog asked about; none for a save without a dialog), and its cue file
// unless that goes with a sound being replaced by agreement; a cue file
// beside a new sound belongs to another sound of the same name. Empty when
// the save replaces nothing it should ask about first.
std::vector<std::filesystem::path> files_replaced_unasked(const std::filesystem::path& target,
                                                          const std::optional<std::filesystem::path>& confirmed);

// The same file: the same device and inode when both exist, else the same
// normal absolute path; "/" and "\" and doubled separators are alike.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Renders the edit and writes the WAV file and its companion file. Reads
// only the edit's shared samples, so a copy of the edit may be saved off
// the user-interface thread. Returns the path written, which is `target`.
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
// else the current folder), numbered " 2", " 3", ... while the name or its
// cue file is taken.
std::filesystem::path default_save_path(const AudioEdit& edit, const std::optional<std::string>& folder);

}  // namespace vyr::editor
