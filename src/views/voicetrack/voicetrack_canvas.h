// The voice-track view's canvas: the OUT, VOICE and NEXT lanes with their
// waveforms and the time ruler, the playhead, and the pointer on it (the
// drags that move and trim the take and move the NEXT start, panning, and
// the wheel zoom).
//
//   CanvasLayout / canvas_layout .. the lanes' and the ruler's boxes
//   next_placement ................ where NEXT is drawn, and whether placed
//   drag_at_press / apply_drag .... the pointer's decisions, without a GUI
//   paint_lane_waveform ........... one column per pixel, from peak_range
//   draw_voicetrack_canvas ........ painting and input for one frame
//
// User-interface thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "editor/audio_edit.h"
#include "views/view_hooks.h"
#include "views/voicetrack/voicetrack_state.h"

namespace vyr::views {

struct CanvasLayout {
    Rect canvas;
    Rect out_box, voice_box, next_box;  // each lane less its 2-pixel gap
    Rect ruler;
};
CanvasLayout canvas_layout(Rect canvas, float scale);

// The canvas height for `available` pixels under the status line.
float canvas_height(float available, float scale);

// What the recording adds to the picture this frame.
struct RecordingView {
    bool running = false;
    double seconds = 0.0;       // recorded so far
    std::vector<float> peaks;   // one per pixel column of the growing take
};

struct NextPlacement {
    double start = 0.0;
    bool placed = false;
};
NextPlacement next_placement(const VoiceTrackState& vt, const RecordingView& rec);

// An empty music lane's label: why it will not load when it will not (in
// the error colour for a failure), "(loading…)" while an anchor is set,
// else the bare name.
struct LaneLabel {
    std::string text;
    bool failed = false;
};
LaneLabel empty_lane_label(const char* name, const VoiceLane& lane, bool anchored);

// The drag a press at (x, y) starts; none while recording.
std::optional<VoiceDrag> drag_at_press(const VoiceTrackState& vt, const CanvasLayout& layout, ImVec2 press,
                                       float scale, bool recording);
// One frame of a drag with the pointer at x.
void apply_drag(VoiceTrackState& vt, const CanvasLayout& layout, double x);

// Draws frames [first_frame, end_frame) of `edit` as they sound when the
// first plays at `clip_start`, one 1-pixel line per column of `box`.
void paint_lane_waveform(const VoiceTrackState& vt, ImDrawList* draw, Rect box, const editor::AudioEdit& edit,
                         uint64_t first_frame, uint64_t end_frame, double clip_start, ImU32 colour);

// Paints the canvas into `canvas` and handles the pointer on it.
void draw_voicetrack_canvas(VoiceTrackState& vt, Rect canvas, float scale, const RecordingView& rec);

}  // namespace vyr::views
