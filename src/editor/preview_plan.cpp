/*
 * Lays out an edit as kept source ranges with a linear gain and clamped fades, then answers for a
 * plan position which source frame it falls on and how strongly that frame is scaled.
 */
#include "editor/preview_plan.h"

#include <algorithm>
#include <cmath>

namespace vyr::editor {

PreviewPlan plan_for_edit(const AudioEdit& edit, PreviewMode mode, const std::vector<EditZone>& include_zones) {
    PreviewPlan plan;
    plan.segments = kept_segments(edit);
    const uint64_t total = kept_total(plan.segments);
    plan.fade_in_frames = std::min(total, edit.fade_in_frames);
    plan.fade_out_frames = std::min(total, edit.fade_out_frames);
    plan.gain = std::pow(10.0f, edit.gain_db / 20.0f);
    plan.samples = edit.samples;
    plan.sample_count = edit.sample_count;
    plan.channels = edit.channels;
    plan.sample_rate = edit.sample_rate;
    if (mode == PreviewMode::Zones && !include_zones.empty()) {
        std::vector<std::pair<uint64_t, uint64_t>> zoned;
        // The zones set the playing order, and a zone lying across a cut yields two parts: [50,
        // 250) over kept [0, 100) and [200, 300) gives [50, 100) and [200, 250).
        for (const auto& z : include_zones) {
            for (const auto& [s, e] : plan.segments) {
                const uint64_t a = std::max(z.start, s), b = std::min(z.end, e);
                if (a < b) zoned.emplace_back(a, b);
            }
        }
        plan.segments = std::move(zoned);
        plan.fade_in_frames = 0;
        plan.fade_out_frames = 0;
    }
    return plan;
}

std::optional<uint64_t> plan_source_frame(const PreviewPlan& plan, uint64_t position) {
    for (const auto& [s, e] : plan.segments) {
        if (position < e - s) return s + position;
        position -= e - s;
    }
    return std::nullopt;
}

float plan_gain_at(const PreviewPlan& plan, uint64_t t, uint64_t total) {
    float g = plan.gain;
    if (t < plan.fade_in_frames) g = g * (float(t) / float(plan.fade_in_frames));
    // Needs `t` to be at most `total`, as the subtraction is unsigned. With a total of 1000 and a
    // fade of 100, frame 900 is still full, 950 is half and 999 a hundredth.
    if (plan.fade_out_frames > 0 && t + plan.fade_out_frames > total) {
        g = g * (float(total - t) / float(plan.fade_out_frames));
    }
    return g;
}

}  // namespace vyr::editor
