// The voice-track view's OUT and NEXT lanes: which playlist items they
// are, when they are loaded again, their decodes off the user-interface
// thread, and what each lane keeps of its item. Also the view's mix player
// following the `preview_device` setting, the link buttons' targets and
// the question before an unsaved take is dropped.
//
//   has_voice_track / next_item_after / next_of_anchor / link_back_target
//   follow_mix_device ..... step 1 of a frame
//   follow_anchor ......... step 2: reload when the items changed
//   take_lane_results ..... step 3
//   ask_before_drop / answer_drop_question
//
// User-interface thread.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/decoder.h"
#include "playlist/playlist.h"
#include "views/voicetrack/voicetrack_state.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

// Item n has a companion file that makes it a voice track: a duck level, a
// start offset, or a non-empty first "Voice Track" entry (ASCII case
// ignored; later ones are not looked at).
bool has_voice_track(const playlist::Playlist* playlist, size_t n);

// The next item after row i: the first pending item below it; on a looping
// playlist, wrapping from the top, the first audio item (row i itself when
// it is the only one).
std::optional<size_t> next_item_after(const playlist::Playlist& playlist, size_t i);

// The NEXT item of an anchor: next_item_after, stepping over one voice
// track. `skipped_voice_track` tells whether one was stepped over.
struct NextOfAnchor {
    std::optional<size_t> row;
    bool skipped_voice_track = false;
};
NextOfAnchor next_of_anchor(const playlist::Playlist* playlist, size_t anchor);

// "◀ Link": going up from the row before the anchor, the first audio item
// that is not a voice track. No wrapping.
std::optional<size_t> link_back_target(const playlist::Playlist* playlist, size_t anchor);

// Whether the lanes must be loaded for `anchor` and its NEXT item.
bool lanes_need_reload(const VoiceTrackState& vt, size_t anchor, std::optional<size_t> next);

// What a lane keeps of its item, given the decoded sound.
LaneInfo lane_info_for(const playlist::PlaylistItem& item, const engine::DecodedAudio& audio);

// Step 1: a new mix player when the `preview_device` setting differs from
// the one the player was opened for.
void follow_mix_device(app::AppState& state);
// Step 2: reloads the lanes when the anchor's items changed. An unsaved
// take is not dropped by it without the presenter's answer.
void follow_anchor(app::AppState& state);
// Empties the lanes and starts the decodes for the anchor and `next`.
void reload_lanes(app::AppState& state, std::optional<size_t> next);
// Step 3: takes finished decodes into their lanes.
void take_lane_results(app::AppState& state);

// True when nothing unsaved would be lost by `cause` now; otherwise the
// question is put (once) and false returned.
bool ask_before_drop(VoiceTrackState& vt, DropCause cause, std::optional<size_t> target = std::nullopt);
// The presenter's answer: `drop` discards the take and carries out what
// was asked for (a link button moves the anchor; RECORD is left to the
// caller, which gets true then); keeping it holds a reload back until the
// take is saved or discarded.
bool answer_drop_question(VoiceTrackState& vt, bool drop);

}  // namespace vyr::views
