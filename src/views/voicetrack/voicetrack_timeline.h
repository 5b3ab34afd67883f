// The voice-track timeline's arithmetic: time texts, the lanes' x <-> t
// mapping, zooming, the ruler's step, where each lane starts and ends, and
// how a finished take is trimmed and placed. Plain functions, no GUI.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "editor/audio_edit.h"
#include "views/voicetrack/voicetrack_state.h"

namespace vyr::views {

// "{}{}:{:04.1}": "-" for a negative time when `sign` (else nothing), whole
// minutes and seconds with one decimal, rounded to tenths first so that
// 59.96 s reads 1:00.0, never 0:60.0.
std::string vt_time_text(double seconds, bool sign = true);

// x of timeline second t on lanes at [left, left + width), and back.
double time_to_x(const VoiceTrackState& vt, double t, double left, double width);
double x_to_time(const VoiceTrackState& vt, double x, double left, double width);

// Zooms about timeline second `a` by `factor`, the span kept within 2 to
// 600 s, `a` staying where it was.
void zoom_about(VoiceTrackState& vt, double a, double factor);

// The ruler's tick step for a span across `slots` 60-pixel slots.
double ruler_step(double span, double slots);

// A lane's first sounding frame: min(frames, floor(rate x max(start_point, 0))).
uint64_t lane_start_frame(const editor::AudioEdit& edit, double start_point);

// The take's kept length in seconds (0 without one), its end, and the NEXT
// start (voice_start + next_in).
double voice_length(const VoiceTrackState& vt);
double voice_end(const VoiceTrackState& vt);
double next_start(const VoiceTrackState& vt);

// Why the take cannot be saved where it lies, or none. On air the voice
// starts at OUT's segue frame, moved by the saved start to OUT's link
// point plus `voice_start`, and that frame stops at OUT's last frame: a
// voice placed after OUT's end would start as OUT ends, not after the gap
// PLAY LINK let the presenter hear. Such a placement is refused with the
// latest start that plays as placed; so is one before OUT begins (its
// start point), which on air would start only as OUT begins, with the
// earliest start that plays as placed. Nothing is refused while OUT is not
// loaded.
std::optional<std::string> placement_refusal(const VoiceTrackState& vt);

// A finished take's trim window and place on the timeline.
struct TakePlacement {
    uint64_t trim_start = 0;
    uint64_t trim_end = 0;
    double voice_start = 0.0;
    double next_in = 0.0;
};
// Keeps 50 ms before the first and 250 ms after the last loud frame (a
// sample of magnitude 185 or more, about -45 dBFS); a take that is never
// loud is kept whole. The take's frame 0 lies at `record_start`; NEXT comes
// in at `mark` (not before the voice), or right after the voice without a
// mark.
TakePlacement place_take(std::span<const int16_t> samples, uint64_t channels, uint32_t rate,
                         double record_start, std::optional<double> mark);

}  // namespace vyr::views
