// Recording a voice take in the voice-track view: starting it with the OUT
// monitor playing from the pre-roll, marking where NEXT comes in, and
// ending it into the VOICE lane.
//
// User-interface thread; the capture runs on the device layer's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "views/voicetrack/voicetrack_state.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

// RECORD: opens the recording input on `device` and plays OUT from
// -pre_roll; a failure becomes the status and changes nothing else.
void start_voicetrack_recording(app::AppState& state, const std::string& device);
// NEXT ▶ or Enter, once per take: marks the timeline second reached and
// brings NEXT into the monitor there.
void mark_next_in(VoiceTrackState& vt);
// STOP or RECORD while recording: the take, named "VT {minute}", trimmed
// and placed in the VOICE lane.
void stop_voicetrack_recording(VoiceTrackState& vt, const std::string& minute);

// The running take's length and its peaks over `buckets` columns.
double voicetrack_recorded_seconds(VoiceTrackState& vt);
std::vector<float> voicetrack_recording_peaks(VoiceTrackState& vt, uint64_t buckets);
// The running input's first error and any audio lost, shown while the take
// goes on: what was recorded is kept.
std::optional<std::string> voicetrack_recording_error(const VoiceTrackState& vt);
// Each frame, from the frame loop whether the view is drawn or not: takes
// in what the input delivered, so a take recorded with another pane on
// screen loses nothing.
void watch_voicetrack_recording(VoiceTrackState& vt);

}  // namespace vyr::views
