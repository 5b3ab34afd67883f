/*
 * Converts between screen positions and frames and applies zooming, dragging and zone edits to the
 * ProductionView. The visible window is view_start and view_span, in frames, and the zoom and seek
 * functions clamp it to the recording. A main-area drag goes through start_main_drag, then
 * update_main_drag for each pointer position, then end_drag, with its state in view.drag. Include
 * zones belong to the view and change without an undo step; markers, trims and exclude zones
 * belong to the edit, so an undo step is pushed before they change, for a drag once at its start.
 */
#include "views/production/waveform_logic.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "audioio/recording.h"

namespace vyr::views {

using editor::AudioEdit;
using editor::EditZone;
using editor::ProductionView;

double x_to_frame(float left, float right, double upper, float x, double view_start, double view_span) {
    const double w = double(right) - double(left);
    // With an area from 0 to 1000, x 250, view start 1000 and span 4000, this gives frame 2000. An
    // area without width gives the view start.
    const double f = w > 0.0 ? (double(x) - double(left)) / w * view_span + view_start : view_start;
    return std::clamp(f, 0.0, std::max(upper, 0.0));
}

uint64_t frame_index(double frame) {
    // Written as a negated comparison so that NaN also gives 0. The next test catches 2^64 and
    // above, where the conversion would be undefined.
    if (!(frame > 0.0)) return 0;
    if (frame >= 18446744073709551616.0) return UINT64_MAX;
    return uint64_t(frame);
}

double frames_n(const AudioEdit& edit) { return double(std::max<uint64_t>(edit.frames, 1)); }

// The closest zoom shows a fiftieth of a second, 882 frames at 44100 Hz, or the whole recording if
// that is shorter.
double min_span(const AudioEdit& edit) { return std::min(double(edit.sample_rate) / 50.0, frames_n(edit)); }

void wheel_zoom_pan(ProductionView& view, float left, float width, float pointer_x, float dx, float dy) {
    if (!view.edit || width <= 0.0f) return;
    const double n = frames_n(*view.edit);
    if (dy != 0.0f) {
        // Exponential, so equal wheel steps up and down cancel out; a dy of 50 shrinks the span to
        // about 82%.
        const double factor = std::exp(-0.004 * double(dy));
        const double old_span = view.view_span, old_start = view.view_start;
        const double span = std::clamp(old_span * factor, min_span(*view.edit), n);
        const double anchor = std::clamp(double(pointer_x - left) / double(width) * old_span + old_start, 0.0, n);
        view.view_span = span;
        // Keeps the frame under the pointer in place. From start 0 and span 1000 with the pointer
        // a quarter across, the anchor is 250; at span 500 the start becomes 125, and 250 is again
        // a quarter across.
        view.view_start =
            std::clamp(anchor - (anchor - old_start) / old_span * span, 0.0, std::max(n - span, 0.0));
    }
    if (dx != 0.0f) {
        view.view_span = std::min(view.view_span, n);
        view.view_start = std::clamp(view.view_start - double(dx) / double(width) * view.view_span, 0.0,
                                     std::max(n - view.view_span, 0.0));
    }
}

void apply_zoom_request(ProductionView& view, double request) {
    if (!view.edit) return;
    const double n = frames_n(*view.edit);
    if (request == 0.0) {
        view.view_start = 0.0;
        view.view_span = n;
        return;
    }
    const double span = std::clamp(view.view_span * request, min_span(*view.edit), n);
    const double c = double(view.cursor_frame);
    // Zooms around the cursor, not the pointer, and needs the old span, which is why view_span is
    // assigned afterwards. With start 0, span 1000, cursor 400 and request 0.5, the start becomes
    // 200.
    view.view_start = std::clamp(c - (c - view.view_start) / view.view_span * span, 0.0, std::max(n - span, 0.0));
    view.view_span = span;
}

namespace {

// The reverse of x_to_frame, but without clamping: frames outside the window give positions
// outside the area.
float frame_x(const ProductionView& view, float left, float width, double frame) {
    return left + float((frame - view.view_start) / view.view_span * double(width));
}

}  // namespace

std::vector<EdgeHandle> edge_handles(const ProductionView& view, float left, float width) {
    std::vector<EdgeHandle> out;
    if (!view.edit) return out;
    const AudioEdit& e = *view.edit;
    for (size_t i = 0; i < view.include_zones.size(); ++i) {
        const EditZone& z = view.include_zones[i];
        // An include handle carries the zone's opposite edge, which becomes the fixed anchor when
        // it is dragged.
        out.push_back({frame_x(view, left, width, double(z.start)), true, i, z.end});
        out.push_back({frame_x(view, left, width, double(z.end)), true, i, z.start});
    }
    if (e.trim_start > 0)
        out.push_back({frame_x(view, left, width, double(e.trim_start)), false, 0, 0, editor::EdgeKind::TrimStart});
    if (e.trim_end < e.frames)
        out.push_back({frame_x(view, left, width, double(e.trim_end)), false, 0, 0, editor::EdgeKind::TrimEnd});
    for (size_t i = 0; i < e.exclude_zones.size(); ++i) {
        const EditZone& z = e.exclude_zones[i];
        out.push_back({frame_x(view, left, width, double(z.start)), false, i, 0, editor::EdgeKind::ExcludeEdge, true});
        out.push_back({frame_x(view, left, width, double(z.end)), false, i, 0, editor::EdgeKind::ExcludeEdge, false});
    }
    return out;
}

std::optional<size_t> grabbed_handle(const std::vector<EdgeHandle>& handles, float x, float reach) {
    std::optional<size_t> best;
    float best_d = 0.0f;
    for (size_t i = 0; i < handles.size(); ++i) {
        const float d = std::fabs(handles[i].x - x);
        if (d > reach) continue;
        // The nearest handle wins, and on equal distance the earlier one, so include edges go
        // before trim and exclude edges.
        if (!best || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

void start_main_drag(ProductionView& view, float left, float width, float wave_top, float x, float y, bool ctrl,
                     float scale) {
    if (!view.edit) return;
    AudioEdit& e = *view.edit;
    if (y < wave_top) {
        // The first marker in list order within reach is taken, not the nearest. A press that hits
        // none goes on to the handles and the new zone below.
        for (editor::MarkerKind kind : editor::kMarkerKinds) {
            const auto& m = e.marker(kind);
            if (m && std::fabs(frame_x(view, left, width, double(*m)) - x) < 10.0f * scale) {
                editor::push_undo(e);
                view.drag = editor::MarkerDrag{kind};
                return;
            }
        }
    }
    const auto handles = edge_handles(view, left, width);
    if (const auto h = grabbed_handle(handles, x, 7.0f * scale)) {
        const EdgeHandle& g = handles[*h];
        if (g.include) {
            // Dragging an include edge is treated as drawing the zone again from its other edge,
            // with the remaining zones kept. The edge can thus be pulled past the fixed one.
            std::vector<EditZone> others = view.include_zones;
            others.erase(others.begin() + ptrdiff_t(g.zone));
            view.drag = editor::NewZoneDrag{std::move(others), g.other_end};
        } else {
            editor::push_undo(e);
            view.drag = editor::EdgeDrag{g.kind, g.zone, g.start_edge};
        }
        return;
    }
    const double n = frames_n(e);
    const uint64_t anchor = frame_index(x_to_frame(left, left + width, n, x, view.view_start, view.view_span));
    // Ctrl adds to the selection; without it the first update replaces the existing include zones.
    view.drag = editor::NewZoneDrag{ctrl ? view.include_zones : std::vector<EditZone>{}, anchor};
}

void update_main_drag(ProductionView& view, uint64_t f) {
    if (!view.edit || !view.drag) return;
    AudioEdit& e = *view.edit;
    if (auto* m = std::get_if<editor::MarkerDrag>(&*view.drag)) {
        e.marker(m->kind) = f;
    } else if (auto* d = std::get_if<editor::EdgeDrag>(&*view.drag)) {
        switch (d->kind) {
            case editor::EdgeKind::TrimStart:
                // Stops one frame short of the end, so a frame always remains: with trim_end 500
                // and f 900 the start becomes 499. The test for zero prevents unsigned
                // wrap-around.
                e.trim_start = e.trim_end > 0 ? std::min(f, e.trim_end - 1) : 0;
                break;
            case editor::EdgeKind::TrimEnd:
                e.trim_end = std::min(e.frames, std::max(f, e.trim_start + 1));
                break;
            case editor::EdgeKind::ExcludeEdge:
                if (d->zone >= e.exclude_zones.size()) break;
                if (EditZone& z = e.exclude_zones[d->zone]; d->start_edge)
                    z.start = z.end > 0 ? std::min(f, z.end - 1) : 0;
                else
                    z.end = std::min(e.frames, std::max(f, z.start + 1));
                break;
        }
    } else if (auto* z = std::get_if<editor::NewZoneDrag>(&*view.drag)) {
        const uint64_t lo = std::min(z->anchor, f), hi = std::max(z->anchor, f);
        // Rebuilt from the kept zones on each update, so earlier positions of the drag leave
        // nothing behind. Anchor 500 and f 200 give 200–500 with the cursor at 200; equal values
        // add no zone.
        view.include_zones = z->kept;
        if (lo < hi) view.include_zones.push_back({lo, hi});
        std::sort(view.include_zones.begin(), view.include_zones.end(),
                  [](const EditZone& a, const EditZone& b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); });
        view.cursor_frame = lo;
    }
}

void overview_seek(ProductionView& view, double p) {
    if (!view.edit) return;
    const double n = frames_n(*view.edit);
    p = std::clamp(p, 0.0, 1.0);
    const double old_span = view.view_span;
    view.cursor_frame = frame_index(std::min(p * n, n));
    view.view_span = std::min(old_span, n);
    // Centres the window on the sought point: n 1000, span 200 and p 0.5 give start 400, while p
    // 0.95 is held at 800.
    view.view_start = std::clamp(p * n - old_span / 2.0, 0.0, std::max(n - view.view_span, 0.0));
}

void end_drag(ProductionView& view) {
    if (!view.drag) return;
    if (std::holds_alternative<editor::NewZoneDrag>(*view.drag)) {
        editor::normalize_include_zones(view);
    } else if (auto* d = std::get_if<editor::EdgeDrag>(&*view.drag);
               d && d->kind == editor::EdgeKind::ExcludeEdge && view.edit) {
        editor::normalize_exclude_zones(*view.edit);
    }
    // Reset last, because d points into the drag.
    view.drag.reset();
}

void clear_zones_on_double_click(ProductionView& view) {
    view.include_zones.clear();
    // Without exclude zones the edit doesn't change, so no undo step is pushed.
    if (view.edit && !view.edit->exclude_zones.empty()) {
        editor::push_undo(*view.edit);
        view.edit->exclude_zones.clear();
    }
}

// Turns a source frame into an offset within the kept audio; segments must be in order. With
// 100–200 and 300–400, cursor 350 gives 150, cursor 250 in the gap gives 100, where the next
// segment begins, and a cursor past the end gives the full 200.
uint64_t cursor_offset(const std::vector<std::pair<uint64_t, uint64_t>>& segments, uint64_t cursor) {
    uint64_t offset = 0;
    for (const auto& [s, e] : segments) {
        if (s > cursor) break;
        if (cursor < e) return offset + (cursor - s);
        offset += e - s;
    }
    return offset;
}

void restart_preview_at_cursor(ProductionView& view) {
    if (!view.preview_player.is_playing()) return;
    view.preview_mode = editor::PreviewMode::FromCursor;
    auto plan = editor::build_preview_plan(view);
    if (!plan) return;
    // Must be worked out before the plan is moved into the player.
    const uint64_t start = cursor_offset(plan->segments, view.cursor_frame);
    audioio::play_preview(view.preview_player, std::move(*plan), start);
}

double ruler_step(double visible_seconds, float width, float scale) {
    // The number of labels that fit at 70 scaled pixels each. At width 700 and scale 1 that is 10,
    // so 60 visible seconds get a step of 10: a step of 5 would need 12.
    const double fit = double(width) / (70.0 * double(scale));
    for (double step : {0.1, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0})
        if (visible_seconds / step <= fit) return step;
    return 600.0;
}

std::string ruler_label(double seconds) { return audioio::minutes_text(seconds); }

std::pair<uint64_t, uint64_t> column_frames(double view_start, double view_span, uint64_t j, uint64_t c) {
    const uint64_t a = frame_index(view_start + double(j) / double(c) * view_span);
    // Zoomed in, several columns can share a frame, so each covers at least one and the peak range
    // is never empty.
    const uint64_t b = std::max(frame_index(view_start + double(j + 1) / double(c) * view_span), a + 1);
    return {a, b};
}

float envelope_at(const AudioEdit& edit, uint64_t t, uint64_t total) {
    const uint64_t fi = std::min(edit.fade_in_frames, total), fo = std::min(edit.fade_out_frames, total);
    float e = std::pow(10.0f, edit.gain_db / 20.0f);
    if (t < fi) e = e * float(t) / float(fi);
    // The fade-out multiplies whatever the fade-in left, so overlapping fades combine. With total
    // 1000 and a fade-out of 200, t 900 gives half the gain.
    if (fo > 0 && t + fo > total) e = t >= total ? 0.0f : e * float(total - t) / float(fo);
    return std::min(e, 2.0f);
}

ZoneMenu zone_menu_at(const ProductionView& view, uint64_t z) {
    ZoneMenu m;
    for (size_t i = 0; i < view.include_zones.size(); ++i)
        if (view.include_zones[i].start <= z && z < view.include_zones[i].end) {
            m.include = i;
            break;
        }
    if (view.edit) {
        const auto& ex = view.edit->exclude_zones;
        for (size_t i = 0; i < ex.size(); ++i)
            if (ex[i].start <= z && z < ex[i].end) {
                m.exclude = i;
                break;
            }
    }
    return m;
}

void make_zone_include(ProductionView& view, const ZoneMenu& menu) {
    if (!view.edit || !menu.can_include() || *menu.exclude >= view.edit->exclude_zones.size()) return;
    editor::push_undo(*view.edit);
    // Copied, since erasing would invalidate a reference.
    const EditZone z = view.edit->exclude_zones[*menu.exclude];
    view.edit->exclude_zones.erase(view.edit->exclude_zones.begin() + ptrdiff_t(*menu.exclude));
    view.include_zones.push_back(z);
    editor::normalize_include_zones(view);
}

void make_zone_exclude(ProductionView& view, const ZoneMenu& menu) {
    if (!view.edit || !menu.can_exclude() || *menu.include >= view.include_zones.size()) return;
    const EditZone z = view.include_zones[*menu.include];
    view.include_zones.erase(view.include_zones.begin() + ptrdiff_t(*menu.include));
    editor::push_undo(*view.edit);
    // Clipped to the recording; a zone with nothing left inside it is dropped.
    const uint64_t lo = std::min(z.start, z.end), hi = std::min(std::max(z.start, z.end), view.edit->frames);
    if (lo < hi) view.edit->exclude_zones.push_back({lo, hi});
    editor::normalize_exclude_zones(*view.edit);
}

void clear_zone(ProductionView& view, const ZoneMenu& menu) {
    // Where both kinds overlap, the include zone goes first and the exclude zone stays.
    if (menu.include && *menu.include < view.include_zones.size()) {
        view.include_zones.erase(view.include_zones.begin() + ptrdiff_t(*menu.include));
    } else if (menu.exclude && view.edit && *menu.exclude < view.edit->exclude_zones.size()) {
        editor::push_undo(*view.edit);
        view.edit->exclude_zones.erase(view.edit->exclude_zones.begin() + ptrdiff_t(*menu.exclude));
    }
}

void clear_all_zones(ProductionView& view) {
    view.include_zones.clear();
    if (!view.edit) return;
    editor::push_undo(*view.edit);
    view.edit->exclude_zones.clear();
}

}  // namespace vyr::views
