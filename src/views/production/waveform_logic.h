// What the waveform editor decides, as plain functions over the view's
// state: positions and frames, the wheel's zoom and pan, the edge handles
// and which one a press grabs, what a drag does to the edit and the
// selection, the cursor's place in the kept audio, the time ruler's step,
// the pixel columns of the waveform and the zone menu's actions. The
// drawing (waveform_editor.cpp) only gathers the pointer and calls these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/audio_edit.h"
#include "editor/production_view.h"

namespace vyr::views {

// (x - left) / (right - left) x span + start, clamped to [0, upper].
double x_to_frame(float left, float right, double upper, float x, double view_start, double view_span);
// Truncates a frame position to a whole frame (negative to 0).
uint64_t frame_index(double frame);
// max(frames, 1) of the pane's sound.
double frames_n(const editor::AudioEdit& edit);
// The smallest span a zoom may reach: min(rate / 50, framesN).
double min_span(const editor::AudioEdit& edit);

// The wheel over the main area: dy zooms about the frame under the pointer
// (factor exp(-0.004 dy)), then dx pans.
void wheel_zoom_pan(editor::ProductionView& view, float left, float width, float pointer_x, float dx, float dy);
// The zoom row's request: 0 fits the whole sound, a factor scales the span
// about the cursor, which keeps its place on screen.
void apply_zoom_request(editor::ProductionView& view, double request);

// An edge the pointer can grab: an include zone's edge, or a trim or
// exclude-zone edge.
struct EdgeHandle {
    float x = 0;
    bool include = false;
    uint64_t zone = 0;        // include or exclude zone index
    uint64_t other_end = 0;   // include edges: the zone's other end
    editor::EdgeKind kind = editor::EdgeKind::TrimStart;
    bool start_edge = false;
};
// In grabbing order: include zone edges, the trim edges (when they trim
// something), exclude zone edges.
std::vector<EdgeHandle> edge_handles(const editor::ProductionView& view, float left, float width);
// The handle within `reach` of x: the closest, the earlier on a tie.
std::optional<size_t> grabbed_handle(const std::vector<EdgeHandle>& handles, float x, float reach);

// A press on the main area at (x, y): a marker flag in the top strip, else
// a handle, else a new include zone (kept beside the old ones with Ctrl).
// Starts the drag and records the undo step the grab needs.
void start_main_drag(editor::ProductionView& view, float left, float width, float wave_top, float x, float y,
                     bool ctrl, float scale);
// The drag in progress follows the pointer's frame `f`.
void update_main_drag(editor::ProductionView& view, uint64_t f);
// The overview strip at fraction p of its width: the cursor goes there and
// the view centres on it.
void overview_seek(editor::ProductionView& view, double p);
// The drag ends: the zones it touched are normalised.
void end_drag(editor::ProductionView& view);

// The double-click: the selection goes, and the exclude zones with one
// undo step (none when there are none).
void clear_zones_on_double_click(editor::ProductionView& view);

// Plan frames before the cursor: a cursor in a removed stretch starts at
// the next kept segment, one past the end at the total.
uint64_t cursor_offset(const std::vector<std::pair<uint64_t, uint64_t>>& segments, uint64_t cursor);
// Restarts a playing preview from the cursor (preview mode FromCursor).
void restart_preview_at_cursor(editor::ProductionView& view);

// The ruler's step in seconds for `visible` seconds over `width` points.
double ruler_step(double visible_seconds, float width, float scale);
// The ruler's label for `seconds`: "m:ss.s".
std::string ruler_label(double seconds);

// Source frames [a, b) of pixel column j of c over the view.
std::pair<uint64_t, uint64_t> column_frames(double view_start, double view_span, uint64_t j, uint64_t c);

// The envelope factor of kept-audio position t (gain, fades), at most 2.
float envelope_at(const editor::AudioEdit& edit, uint64_t t, uint64_t total);

// The zone menu at `menu_frame`.
struct ZoneMenu {
    std::optional<size_t> include;  // first include zone holding the frame
    std::optional<size_t> exclude;  // first exclude zone holding the frame
    bool can_include() const { return exclude && !include; }
    bool can_exclude() const { return include && !exclude; }
    bool in_zone() const { return include || exclude; }
};
ZoneMenu zone_menu_at(const editor::ProductionView& view, uint64_t frame);
// "Purple edit (include)": the exclude zone becomes part of the selection.
void make_zone_include(editor::ProductionView& view, const ZoneMenu& menu);
// "Red edit (exclude)": the include zone is removed from the sound.
void make_zone_exclude(editor::ProductionView& view, const ZoneMenu& menu);
// "Clear this zone": an include zone just goes; an exclude zone with an
// undo step.
void clear_zone(editor::ProductionView& view, const ZoneMenu& menu);
// "Clear all edit zones".
void clear_all_zones(editor::ProductionView& view);

}  // namespace vyr::views
