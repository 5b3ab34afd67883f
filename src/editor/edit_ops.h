// What the edit rows under the production waveform do to an AudioEdit:
// trim to the selection, remove it, trim silence, normalise, set and clear
// markers, and the texts they show. Every change that can be undone records
// its undo step first; the rows themselves only call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/audio_edit.h"

namespace vyr::editor {

// Keeps only the include zones, joined: the trim window spans them and the
// gaps between them are removed. Zones must be sorted and merged, and not
// empty. The caller then empties its selection.
void trim_to_selection(AudioEdit& edit, const std::vector<EditZone>& include_zones);
// Removes every include zone (clipped to the sound).
void remove_selection(AudioEdit& edit, const std::vector<EditZone>& include_zones);

// Samples of at least this magnitude (about -50 dB of full scale) are loud.
inline constexpr int16_t kLoudSample = 104;
// Trims quiet start and end, keeping 20 ms around the loud part. False,
// with no undo step, when nothing is loud.
bool trim_silence(AudioEdit& edit);

// The gain range the Gain field offers.
inline constexpr float kMinGainDb = -30.0f;
inline constexpr float kMaxGainDb = 30.0f;
// Sets the gain that brings the loudest kept sample to -0.5 dB, in tenths
// of a dB and within the Gain field's range (a very quiet sound gets
// +30 dB rather than a gain the field would silently pull back). False,
// with no undo step, for silence.
bool normalise(AudioEdit& edit);
// The gain Normalise sets for a peak magnitude (1 to 32768).
float normalise_gain_db(uint32_t peak);

// "Set" (at the cursor, at most the sound's end) and "×"; both record an
// undo step even when nothing changes.
void set_marker(AudioEdit& edit, MarkerKind kind, uint64_t cursor_frame);
void clear_marker(AudioEdit& edit, MarkerKind kind);

// Seconds of a fade field to frames: truncated, negative as 0.
uint64_t seconds_to_frames(double seconds, uint32_t rate);

// "m:ss.s" for a time in seconds, rounded to tenths first so that 59.96 s
// reads "1:00.0"; negative times show as 0.
std::string edit_time_text(double seconds);
// A marker's time, or "--:--.-" when it is not set.
std::string marker_time_text(const std::optional<uint64_t>& frame, uint32_t rate);

// The combo texts: "Cold"/"Quiet" and "-"/"Fades"/"Ends".
const char* opening_label(const std::string& opening);
const char* ending_label(const std::string& ending);

}  // namespace vyr::editor
