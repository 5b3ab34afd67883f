/*
 * Draws the voice-track timeline and turns pointer input into edits of VoiceTrackState.
 * draw_voicetrack_canvas drives the rest once per frame: canvas_layout gives the boxes, the
 * pointer then changes the zoom, the drag and the take, and painting follows from the changed
 * state. A drag is stored in the state by drag_at_press at the press and replayed by apply_drag on
 * each frame the button is held. The lanes share one time axis, on which 0 is OUT's link point.
 * Waveforms go through paint_lane_waveform except the take being recorded, whose peaks come ready
 * from RecordingView.
 */
#include "views/voicetrack/voicetrack_canvas.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "views/paint.h"
#include "views/voicetrack/voicetrack_timeline.h"

namespace vyr::views {

namespace {

constexpr ImU32 kCanvasBg = rgb(0, 0, 0);
constexpr ImU32 kMusicLaneBg = rgb(10, 10, 10);
constexpr ImU32 kVoiceLaneBg = rgb(14, 14, 14);
constexpr ImU32 kMusicWave = rgb(60, 220, 80);
constexpr ImU32 kNextDim = rgb(45, 110, 55);
constexpr ImU32 kVoiceOrange = rgb(255, 170, 60);
// Premultiplied colours, as the toolkit blends them straight.
constexpr ImU32 kVoiceBody = rgb(90 * 90 / 255, 50 * 90 / 255, 10 * 90 / 255, 90);
constexpr ImU32 kDucked = rgb(0, 0, 0, 110);
constexpr ImU32 kNextRegion = rgb(20 * 80 / 255, 50 * 80 / 255, 90 * 80 / 255, 80);
constexpr ImU32 kLinkRed = rgb(255, 90, 90);
constexpr ImU32 kNextBlue = rgb(90, 160, 255);
constexpr ImU32 kPlayhead = rgb(255, 220, 60);
constexpr ImU32 kTick = rgb(120, 120, 120);
constexpr ImU32 kPlaceholder = rgb(150, 150, 150);

float rnd(float v) { return std::round(v); }

// The ruler's labels, at their size or the smallest size text is drawn at.
constexpr float kRulerTextSize = 10.0f;

// The ruler strip: 16 × s, but never lower than its labels need (their
// top 2 below the strip's, a line of text, a pixel to spare), or the
// canvas cuts them at the smallest windows.
float ruler_height(float s) {
    return std::max(rnd(16.0f * s), std::ceil(drawn_text_px(kRulerTextSize * s)) + 3.0f);
}

// Uses the canvas's left edge and width, not a lane's, so that one time falls on the same x in the
// lanes, the ruler and the playhead. The result is not clamped and may lie outside the canvas.
double x_of(const VoiceTrackState& vt, const CanvasLayout& l, double t) {
    return time_to_x(vt, t, l.canvas.min.x, l.canvas.width());
}

bool inside(const Rect& r, ImVec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

// Converting a negative, NaN or too large double to uint64_t is undefined, so those are caught
// first. The test is written as !(v > 0.0) because NaN fails every comparison, and 1.8e19 lies
// just below 2^64 (about 1.845e19).
uint64_t whole_frames(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 1.8e19) return UINT64_MAX;
    return uint64_t(v);
}

void lane_label(ImDrawList* draw, const Rect& box, float s, const std::string& text, ImU32 colour) {
    paint_text(draw, ImVec2(box.min.x + 6.0f * s, box.min.y + 3.0f * s), kLeftTop, text,
               FontSpec{FontFamily::Bold, 12.0f * s}, colour);
}

// One pixel column from y0 to y1 (the line through the column's centre),
// filled whole so the waveform keeps its colour exactly; a line this thin
// drawn anti-aliased comes out at three quarters of it.
void column(ImDrawList* draw, float left, float y0, float y1, ImU32 colour) {
    // Silence has y0 equal to y1 and would fill nothing. It is widened to one pixel about its
    // centre: 40 to 40 becomes 39.5 to 40.5.
    if (y1 - y0 < 1.0f) {
        const float c = (y0 + y1) * 0.5f;
        y0 = c - 0.5f;
        y1 = c + 0.5f;
    }
    draw->AddRectFilled(ImVec2(left, y0), ImVec2(left + 1.0f, y1), colour);
}

void vline(ImDrawList* draw, float x, const Rect& box, ImU32 colour, float width) {
    draw->AddLine(ImVec2(x, box.min.y), ImVec2(x, box.max.y), colour, width);
}

// Shades the span of the take on a music lane. Callers check that vt.voice is set and call it
// after the waveform, so that the translucent black darkens the wave.
void ducked_stretch(const VoiceTrackState& vt, const CanvasLayout& l, ImDrawList* draw, const Rect& box) {
    const float a = float(x_of(vt, l, vt.voice_start));
    const float b = float(x_of(vt, l, voice_end(vt)));
    draw->AddRectFilled(ImVec2(a, box.min.y), ImVec2(b, box.max.y), kDucked);
}

}  // namespace

// The ruler's height comes off first and the lanes share the rest equally. With a canvas 316 high
// and a ruler of 16, each lane gets 100: the boxes start at 0, 100 and 200 and are 98 high, and
// the ruler runs from 300 to 316.
CanvasLayout canvas_layout(Rect canvas, float s) {
    CanvasLayout l;
    l.canvas = canvas;
    const float r16 = ruler_height(s);
    const float lane = (canvas.height() - r16) / 3.0f;
    Rect* boxes[3] = {&l.out_box, &l.voice_box, &l.next_box};
    for (int i = 0; i < 3; ++i) {
        const float top = canvas.min.y + lane * float(i);
        *boxes[i] = Rect{ImVec2(canvas.min.x, top), ImVec2(canvas.max.x, top + lane - 2.0f)};
    }
    l.ruler = Rect{ImVec2(canvas.min.x, canvas.max.y - r16), canvas.max};
    return l;
}

float canvas_height(float available, float s) {
    const float r24 = rnd(24.0f * s), r46 = rnd(46.0f * s), r16 = ruler_height(s);
    // The minimum of 120 × s applies to the lanes alone, and the ruler is added on top. At s = 1
    // with a ruler of 16, 400 available gives 260 + 16 = 276, while 200 available leaves only 60
    // and so gives 120 + 16 = 136.
    return std::max(120.0f * s, available - 2.0f * r24 - r46 - 30.0f * s - r16) + r16;
}

LaneLabel empty_lane_label(const char* name, const VoiceLane& lane, bool anchored) {
    // The order matters: a failure hides a note, and either hides the loading text, which would
    // otherwise stay for as long as the anchor is set.
    if (lane.failure) return {fmt::format("{}  {}", name, *lane.failure), true};
    if (lane.note) return {fmt::format("{}  {}", name, *lane.note), false};
    if (anchored) return {fmt::format("{}  (loading\u2026)", name), false};
    return {name, false};
}

NextPlacement next_placement(const VoiceTrackState& vt, const RecordingView& rec) {
    // A preview without the voice comes before everything else: NEXT then starts at 0, right on
    // OUT's link point, wherever the take would have put it.
    if (vt.mix_player.is_playing() && vt.link_preview == LinkPreviewMode::NoVoice) return {0.0, true};
    if (!rec.running) {
        if (vt.voice) return {next_start(vt), true};
        return {0.0, false};
    }
    if (vt.next_in_mark) return {*vt.next_in_mark, true};
    // Until a mark is set during recording, NEXT's start moves along with the recording head, and
    // it counts as not placed.
    return {vt.record_start + rec.seconds, false};
}

// The result carries the time under the pointer and the value being dragged, both as they were at
// the press. Moves are computed from these two; the trims in apply_drag use neither and measure
// from the take's current edge.
std::optional<VoiceDrag> drag_at_press(const VoiceTrackState& vt, const CanvasLayout& l, ImVec2 press, float s,
                                       bool recording) {
    if (recording) return std::nullopt;
    const double t = x_to_time(vt, press.x, l.canvas.min.x, l.canvas.width());
    const double grab = 7.0 * s;
    const bool in_width = press.x >= l.canvas.min.x && press.x <= l.canvas.max.x;
    if (vt.voice && in_width) {
        if (inside(l.voice_box, press)) {
            const double a = x_of(vt, l, vt.voice_start), b = x_of(vt, l, voice_end(vt));
            // The edges are tested before the body, and the start before the end. On a take so
            // short that both edges lie within the 7 × s reach, a press there trims the start.
            if (std::fabs(press.x - a) <= grab) return VoiceDrag{VoiceDragKind::TrimVoiceStart, t, vt.voice_start};
            if (std::fabs(press.x - b) <= grab) return VoiceDrag{VoiceDragKind::TrimVoiceEnd, t, vt.voice_start};
            if (press.x > a && press.x < b) return VoiceDrag{VoiceDragKind::MoveVoice, t, vt.voice_start};
        }
        if (inside(l.next_box, press)) {
            // NEXT can be gripped anywhere right of its start, plus the grab margin to the left of
            // it. Further left in the lane the press pans the view.
            if (press.x >= x_of(vt, l, next_start(vt)) - grab) return VoiceDrag{VoiceDragKind::MoveNext, t, vt.next_in};
            return VoiceDrag{VoiceDragKind::PanView, t, vt.view_start};
        }
    }
    return VoiceDrag{VoiceDragKind::PanView, t, vt.view_start};
}

void apply_drag(VoiceTrackState& vt, const CanvasLayout& l, double x) {
    if (!vt.drag) return;
    const VoiceDrag d = *vt.drag;
    const double t = x_to_time(vt, x, l.canvas.min.x, l.canvas.width());
    switch (d.kind) {
        // Computed from the value at the press rather than added up frame by frame, so rounding
        // does not build up and going back to the press point restores the old position.
        case VoiceDragKind::MoveVoice: vt.voice_start = d.grab_value + (t - d.grab_time); break;
        case VoiceDragKind::TrimVoiceStart: {
            if (!vt.voice || vt.voice->sample_rate == 0) break;
            auto& e = *vt.voice;
            const double rate = double(e.sample_rate);
            // voice_start is the time at which trim_start sounds, so this is the pointer's
            // distance from the current edge in whole frames. Both change below, and the next
            // frame measures from the new edge.
            double moved = std::trunc((t - vt.voice_start) * rate);
            if (std::isnan(moved)) moved = 0.0;
            // Leaves at least one frame before trim_end. With trim_end at 0 the upper bound is 0
            // too, which keeps the subtraction from wrapping round.
            const double hi = e.trim_end > 0 ? double(e.trim_end - 1) : 0.0;
            const double fresh = std::clamp(double(e.trim_start) + moved, 0.0, hi);
            const double delta = (fresh - double(e.trim_start)) / rate;
            e.trim_start = uint64_t(fresh);
            // The take's start moves by what was really trimmed, after clamping, so the remaining
            // sound keeps its place in time. At 48000 Hz, dragging the edge from 2.0 to 2.5 s adds
            // 24000 to trim_start, puts voice_start at 2.5 and takes 0.5 off next_in. The sum of
            // voice_start and next_in stays the same unless next_in stops at 0.
            vt.voice_start += delta;
            vt.next_in = std::max(vt.next_in - delta, 0.0);
            break;
        }
        case VoiceDragKind::TrimVoiceEnd: {
            if (!vt.voice || vt.voice->sample_rate == 0) break;
            auto& e = *vt.voice;
            double moved = std::trunc((t - vt.voice_start) * double(e.sample_rate));
            if (std::isnan(moved)) moved = 0.0;
            // The pointer's distance from voice_start is counted on from trim_start: with
            // voice_start 2.0, trim_start 24000 and the pointer at 3.0 s, trim_end becomes 72000
            // at 48000 Hz. One frame is kept at least. The inner max keeps the upper bound from
            // falling below the lower one, for which std::clamp is undefined.
            const double v = std::clamp(double(e.trim_start) + moved, double(e.trim_start + 1),
                                        std::max(double(e.frames), double(e.trim_start + 1)));
            e.trim_end = uint64_t(v);
            break;
        }
        case VoiceDragKind::MoveNext: vt.next_in = std::max(d.grab_value + (t - d.grab_time), 0.0); break;
        case VoiceDragKind::PanView:
            // Solves for the view start that puts the grabbed time under the pointer. It does not
            // use t, which depends on the view_start being changed here. With a span of 60 s over
            // 600 pixels, time 10 held at pixel 300 gives 10 - 30 = -20.
            vt.view_start = d.grab_time - (x - l.canvas.min.x) / l.canvas.width() * vt.view_span;
            break;
    }
}

void paint_lane_waveform(const VoiceTrackState& vt, ImDrawList* draw, Rect box, const editor::AudioEdit& edit,
                         uint64_t first_frame, uint64_t end_frame, double clip_start, ImU32 colour) {
    const int w = int(std::max(box.width(), 1.0f));
    const double rate = double(edit.sample_rate);
    const float mid = (box.min.y + box.max.y) * 0.5f;
    // Half the box less a margin of 3 pixels, the same scale as the recording's peaks in
    // draw_voicetrack_canvas, so a take keeps its height once it is finished.
    const float h = box.height() / 2.0f - 3.0f;
    const double first = double(first_frame);
    for (int i = 0; i < w; ++i) {
        // fa and fb are the frame positions at the column's left and right edges. They stay
        // fractional and may be negative, as the view can begin long before the clip.
        const double fa = (vt.view_start + vt.view_span * double(i) / w - clip_start) * rate + first;
        const double fb = (vt.view_start + vt.view_span * double(i + 1) / w - clip_start) * rate + first;
        if (fb < first || fa >= double(end_frame)) continue;
        const uint64_t from = whole_frames(std::max(fa, first));
        // Zoomed in, a column can span less than one frame. Taking the end as at least fa + 1
        // gives a column that starts inside the clip a frame to show: fa = 100.2 and fb = 100.5
        // read frames 100 to 101.
        const uint64_t to = whole_frames(std::max(std::min(double(end_frame), fb), std::max(fa, 0.0) + 1.0));
        const auto [lo, hi] = peak_range(edit, from, to);
        // Screen y grows downwards, so the highest sample gives the upper end of the column.
        column(draw, box.min.x + float(i), mid - hi * h, mid - lo * h, colour);
    }
}

void draw_voicetrack_canvas(VoiceTrackState& vt, Rect canvas, float s, const RecordingView& rec) {
    const CanvasLayout l = canvas_layout(canvas, s);
    ImGui::SetCursorScreenPos(canvas.min);
    // The toolkit asserts on an invisible button of zero size, hence the minimum of one pixel each
    // way.
    ImGui::InvisibleButton("vt_canvas", ImVec2(std::max(canvas.width(), 1.0f), std::max(canvas.height(), 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    const ImGuiIO& io = ImGui::GetIO();

    // The pointer first, so this frame paints what it did.
    // The wheel: the toolkit counts notches, 50 points each.
    if (hovered && io.MouseWheel != 0.0f) {
        const double dy = double(io.MouseWheel) * 50.0;
        // One notch up scales by exp(-0.2), about 0.82, and one notch down by about 1.22, so equal
        // turns up and down cancel out. The time under the pointer is the fixed point.
        zoom_about(vt, x_to_time(vt, io.MousePos.x, canvas.min.x, canvas.width()), std::exp(-0.004 * dy));
    }
    // Uses the position of the press, not the current one, since the pointer may have moved within
    // the frame. The drag must be set before apply_drag runs below, and it is cleared on the first
    // frame the button is no longer active.
    if (ImGui::IsItemActivated()) vt.drag = drag_at_press(vt, l, io.MouseClickedPos[0], s, rec.running);
    if (active) {
        apply_drag(vt, l, io.MousePos.x);
    } else {
        vt.drag.reset();
    }
    if (vt.voice && hovered) {
        const ImVec2 p = io.MousePos;
        const double a = x_of(vt, l, vt.voice_start), b = x_of(vt, l, voice_end(vt));
        const double grab = 7.0 * s;
        if (inside(l.voice_box, p) && (std::fabs(p.x - a) <= grab || std::fabs(p.x - b) <= grab)) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        } else if ((inside(l.voice_box, p) && p.x > a && p.x < b) ||
                   (inside(l.next_box, p) && p.x >= x_of(vt, l, next_start(vt)))) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
    }

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Times are mapped to x without limits, so a take or region may reach past the canvas. This
    // clip cuts it off.
    draw->PushClipRect(canvas.min, canvas.max, true);
    draw->AddRectFilled(canvas.min, canvas.max, kCanvasBg, corner_radius(2.0f));

    // OUT.
    draw->AddRectFilled(l.out_box.min, l.out_box.max, kMusicLaneBg);
    if (vt.out_lane.empty()) {
        const LaneLabel label = empty_lane_label("OUT", vt.out_lane, vt.anchor.has_value());
        lane_label(draw, l.out_box, s, label.text, label.failed ? kAmber : kPlaceholder);
    } else {
        const auto& e = *vt.out_lane.edit;
        const auto& info = vt.out_lane.info;
        // OUT's first audible position is placed so that its link point falls on time 0: start 1
        // and link 181 give a clip start of -180.
        paint_lane_waveform(vt, draw, l.out_box, e, lane_start_frame(e, info.start_point), e.frames,
                            info.start_point - info.link_point, kMusicWave);
        // The shading goes over the wave but under the link line and the title, which stay at full
        // brightness.
        if (vt.voice) ducked_stretch(vt, l, draw, l.out_box);
        vline(draw, float(x_of(vt, l, 0.0)), l.out_box, kLinkRed, 1.5f);
        lane_label(draw, l.out_box, s, fmt::format("OUT  {}", info.title), kWhite);
    }

    // VOICE.
    draw->AddRectFilled(l.voice_box.min, l.voice_box.max, kVoiceLaneBg);
    if (rec.running) {
        const float x0 = float(x_of(vt, l, vt.record_start));
        const float mid = (l.voice_box.min.y + l.voice_box.max.y) * 0.5f;
        const float h = l.voice_box.height() / 2.0f - 3.0f;
        for (size_t i = 0; i < rec.peaks.size(); ++i) {
            // Peaks are placed by pixel and not by time: the first sits at record_start and each
            // further one a pixel to the right.
            column(draw, x0 + float(i), mid - rec.peaks[i] * h, mid + rec.peaks[i] * h, kVoiceOrange);
        }
        lane_label(draw, l.voice_box, s, "VOICE  recording", kLinkRed);
    } else if (!vt.voice) {
        lane_label(draw, l.voice_box, s, "VOICE  press RECORD", kPlaceholder);
    } else {
        const auto& e = *vt.voice;
        const ImVec2 a(float(x_of(vt, l, vt.voice_start)), l.voice_box.min.y);
        const ImVec2 b(float(x_of(vt, l, voice_end(vt))), l.voice_box.max.y);
        draw->AddRectFilled(a, b, kVoiceBody, 3.0f);
        paint_lane_waveform(vt, draw, l.voice_box, e, e.trim_start, e.trim_end, vt.voice_start, kVoiceOrange);
        draw->AddRect(a, b, kVoiceOrange, 3.0f, 0, 1.5f);
        const float mid = (l.voice_box.min.y + l.voice_box.max.y) * 0.5f;
        // The handles show where the trims are gripped, but the whole height of the lane reacts,
        // within 7 × s of an edge.
        for (float x : {a.x, b.x})
            draw->AddRectFilled(ImVec2(x - 4.0f * s, mid - 12.0f * s), ImVec2(x + 4.0f * s, mid + 12.0f * s),
                                kVoiceOrange, 3.0f);
        lane_label(draw, l.voice_box, s, fmt::format("VOICE  {}", vt_time_text(voice_length(vt))), kVoiceOrange);
    }

    // NEXT.
    draw->AddRectFilled(l.next_box.min, l.next_box.max, kMusicLaneBg);
    if (vt.next_lane.empty()) {
        const LaneLabel label = empty_lane_label("NEXT", vt.next_lane, vt.anchor.has_value());
        lane_label(draw, l.next_box, s, label.text, label.failed ? kAmber : kPlaceholder);
    } else {
        const auto& e = *vt.next_lane.edit;
        const auto& info = vt.next_lane.info;
        const NextPlacement at = next_placement(vt, rec);
        const uint64_t first = lane_start_frame(e, info.start_point);
        if (!at.placed) {
            // A start that is still moving is drawn dim, without the region, the start line or the
            // intro mark.
            paint_lane_waveform(vt, draw, l.next_box, e, first, e.frames, at.start, kNextDim);
        } else {
            const float x = float(x_of(vt, l, at.start));
            draw->AddRectFilled(ImVec2(x, l.next_box.min.y), ImVec2(canvas.max.x, l.next_box.max.y), kNextRegion);
            paint_lane_waveform(vt, draw, l.next_box, e, first, e.frames, at.start, kMusicWave);
            if (vt.voice && !rec.running) ducked_stretch(vt, l, draw, l.next_box);
            vline(draw, x, l.next_box, kNextBlue, 1.5f);
            if (info.intro) {
                // intro and start_point both count from the start of the file, and start_point
                // sounds at at.start. With a start point of 0.5, an intro of 12.5 and NEXT at 3,
                // the line stands at 15.
                const float xi = float(x_of(vt, l, at.start + *info.intro - info.start_point));
                vline(draw, xi, l.next_box, kNextBlue, 1.5f);
                paint_text(draw, ImVec2(xi + 3.0f, l.next_box.max.y - 3.0f), kLeftBottom, "Intro",
                           FontSpec{FontFamily::Bold, 11.0f * s}, kNextBlue);
            }
        }
        lane_label(draw, l.next_box, s, fmt::format("NEXT  {}", info.title), kWhite);
    }

    // Ruler.
    const double slots = double(canvas.width()) / (60.0 * s);
    const double step = ruler_step(vt.view_span, slots);
    // Starts at the first multiple of the step inside the view, so ticks keep to round times while
    // panning. With a step of 15 and a view from -20, the first is -15.
    for (double t = std::ceil(vt.view_start / step) * step; t < vt.view_start + vt.view_span; t += step) {
        const float x = float(x_of(vt, l, t));
        draw->AddLine(ImVec2(x, l.ruler.min.y), ImVec2(x, l.ruler.min.y + 5.0f * s), kTick, 1.0f);
        paint_text(draw, ImVec2(x + 2.0f, l.ruler.min.y + 2.0f), kLeftTop, vt_time_text(t),
                   FontSpec{FontFamily::Proportional, kRulerTextSize * s}, kPlaceholder);
    }

    // Playhead.
    std::optional<double> head;
    // While recording, the head follows the recorded length even if the mix player is playing as
    // well.
    if (rec.running) {
        head = vt.record_start + rec.seconds;
    } else if (vt.mix_player.is_playing()) {
        head = vt.mix_player.position_seconds();
    }
    if (head) {
        const float x = float(x_of(vt, l, *head));
        draw->AddLine(ImVec2(x, canvas.min.y), ImVec2(x, l.ruler.min.y), kPlayhead, 2.0f);
    }
    draw->PopClipRect();
}

}  // namespace vyr::views
