// The resume document built from the live state: what a program started
// again after a crash needs to carry on (the playlist with its item states,
// the next item, the item on air and how far it played, the four ports with
// their files, positions and lists, the Seq flags, the mode, the panes and
// the day of the last daily playlist).
//
// The document's format lives with resume::ResumeState; this file only maps
// the AppState onto it. Both functions only read the state and never fail.
#pragma once

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "resume/resume_state.h"

namespace vyr::app {

// The words of the document for a content pane ("playlist", "buttons",
// "database", "production") and back (none for any other text).
std::string_view pane_word(PaneKind pane);
std::optional<PaneKind> pane_from_word(std::string_view word);

// The state as the document's plain record. `saved` is the state's wall
// clock in whole Unix seconds.
resume::ResumeState build_resume_state(const AppState& state);
// The same record without the playlist (none): a save takes the playlist
// as a snapshot of its own (resume/playlist_snapshot.h).
resume::ResumeState build_resume_state_but_playlist(const AppState& state);

// The document as a JSON object (every key present, absence told by null).
nlohmann::json build_resume_json(const AppState& state);

}  // namespace vyr::app
