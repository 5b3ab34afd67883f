// The voice-track view's transport: the mixes it plays (PLAY LINK, NO VT,
// the monitor while recording), the five buttons' looks and states, and
// taking a finished recording into the VOICE lane.
//
//   build_voice_track_clips / play_link / play_no_vt
//   TransportButton / transport_buttons
//   start_voicetrack_recording / mark_next_in / stop_voicetrack_recording
//   take_recorded_voice .......... trims, places and keeps a finished take
//
// User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audioio/mix_player.h"
#include "views/paint.h"
#include "views/voicetrack/voicetrack_state.h"

namespace vyr::views {

// OUT, VOICE and NEXT as placed, each only when its lane holds sound; OUT
// and NEXT ducked while the voice sounds.
std::vector<audioio::MixClip> build_voice_track_clips(const VoiceTrackState& vt);
// The linear gain of `duck_db`: 10^(min(db, 0) / 20).
float duck_gain_of(float duck_db);

// PLAY LINK: the link as placed, from 5 s before the voice to 8 s after
// the later of its end and the NEXT start.
void play_link(VoiceTrackState& vt);
// NO VT: OUT at full level and NEXT butted at the link point, -8 s to 10 s.
void play_no_vt(VoiceTrackState& vt);

// OUT and NEXT both hold sound and no decode is running.
bool lanes_loaded(const VoiceTrackState& vt);

struct TransportButton {
    const char* label = "";
    Tone tone;
    bool enabled = false;
};
enum TransportIndex { kPlayLink, kNoVt, kNext, kStop, kRecord };
// The row's five buttons; `gui_time` (seconds) makes RECORD blink.
std::array<TransportButton, 5> transport_buttons(const VoiceTrackState& vt, double gui_time);

// Takes a finished recording: trims it, places it on the timeline and
// makes it the VOICE lane, named `name`. An empty take is discarded; one
// with `lost` samples missing says so in the status. `overview` is the
// take's overview as the recording built it, when there is one.
void take_recorded_voice(VoiceTrackState& vt, engine::SharedArray<int16_t> samples, uint16_t channels, uint32_t rate,
                         std::string name, uint64_t lost = 0, std::vector<editor::PeakPair> overview = {});

}  // namespace vyr::views
