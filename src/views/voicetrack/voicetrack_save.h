// Saving a voice track into the playlist: the take as a WAV file with a
// companion file that records its placement, a "VT" item right after the
// OUT item, and the playlist saved. And Discard.
//
//   sanitize_file_name .. names safe for the file system
//   voicetrack_folder ... where the take goes
//   prepare_take ........ markers, title and companion entries
//   save_voice_track / poll_voicetrack_save / discard_voice_track
//
// User-interface thread; the files are written on workers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "views/voicetrack/voicetrack_state.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

// At most 60 characters; letters, digits, space and "-_.()" kept, every
// other character "_"; trimmed, trailing dots and blanks removed. May
// be empty.
std::string sanitize_file_name(std::string_view text);

// The playlist's name for the folder (its file's stem, else "Unsaved
// playlist"), and the base folder: the `voicetracks` path as given, else
// "Voicetracks" beside the playlist's file, else under the `prod` path,
// else in the working folder.
std::string voicetrack_playlist_name(const std::optional<std::filesystem::path>& source);
std::filesystem::path voicetrack_base_folder(const std::optional<std::string>& voicetracks,
                                             const std::optional<std::filesystem::path>& source,
                                             const std::optional<std::string>& prod);

// "{base}.wav" in `folder`, else "{base} 2.wav", "{base} 3.wav", ... the
// first at which neither the sound nor its cue file exists.
std::filesystem::path unique_wav_path(const std::filesystem::path& folder, const std::string& base);

// Sets the take's segue marker (where NEXT comes in), its title "Voice
// track → {next}" and the entries "Voice Track", "Start Offset" and "Duck".
void prepare_take(VoiceTrackState& vt, const std::string& next_title);

// "SAVE to playlist": acts only with a take and an anchor whose item is
// still the one OUT was loaded from, and no save under way. Starts writing
// the take on a worker and says "Saving the voice track…"; the frame goes
// on meanwhile.
void save_voice_track(app::AppState& state);
// The frame loop, every frame: a take whose file is written goes into the
// playlist as a "VT" item after OUT (while OUT is still at its place) and
// the playlist is saved on a worker; the outcome of each becomes the
// status. A write that failed keeps the take, with the reason.
void poll_voicetrack_save(app::AppState& state);
// "Discard": stops the mix, drops the take, clears the status.
void discard_voice_track(VoiceTrackState& vt);

}  // namespace vyr::views
