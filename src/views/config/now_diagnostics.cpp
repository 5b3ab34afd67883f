// The live figures of the "Outputs", "Now" and "Window" sections, built
// afresh every frame the configuration window is open.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app_state.h"
#include "views/config/config_sections.h"

namespace vyr::views {

std::string latency_text(const app::StartLatencies& l) {
    // Also keeps the average below from dividing by zero. Two starts of 10 and 20 ms give "2
    // starts: min 10.0 ms · avg 15.0 ms · max 20.0 ms".
    if (l.count == 0) return "no manual starts yet";
    const double min = std::isinf(l.min) ? 0.0 : l.min;  // every entry was not a number
    const double max = std::max(l.max, 0.0);
    const double avg = l.sum / double(l.count);
    return fmt::format("{} starts: min {:.1f} ms · avg {:.1f} ms · max {:.1f} ms", l.count, min, avg, max);
}

std::optional<std::string> callback_text(int64_t interval_ns, uint32_t frames_per_callback) {
    if (interval_ns < 0) return std::nullopt;  // no callback measured yet
    // Nanoseconds to milliseconds: 480 frames and 10,000,000 ns give "480 frames every 10.0 ms".
    return fmt::format("{} frames every {:.1f} ms", frames_per_callback, double(interval_ns) / 1e6);
}

// The graphics and latency figures are filled in before the output is looked at, so they are there
// even when no output could be opened and the function returns early with the error text.
NowDiagnostics build_now_diagnostics(const app::AppState& app) {
    NowDiagnostics now;
    now.graphics_name = app.graphics_name;
    now.graphics_detail = app.graphics_detail;
    now.latency_text = latency_text(app.start_latencies);
    if (!app.output_set) {
        now.outputs_failed = true;
        now.main_text = app.output_error;
        return now;
    }
    const engine::OutputSet& set = *app.output_set;
    now.main_text = set.main_description;
    now.reopen_count = set.reconnects;
    now.missing_devices = set.failed_names;
    now.open_outputs.reserve(set.outputs.size());
    for (const engine::AudioOutput& out : set.outputs) now.open_outputs.emplace_back(out.name, out.description);
    // Only the first output supplies the callback figure. Without outputs or stats it stays unset.
    // The two relaxed loads are separate, so they may straddle an update, which matters little for
    // a display.
    if (!set.outputs.empty() && set.outputs[0].stats) {
        const engine::OutputStats& stats = *set.outputs[0].stats;
        now.callback_text = callback_text(stats.interval.load(std::memory_order_relaxed),
                                          stats.frames_per_callback.load(std::memory_order_relaxed));
    }
    return now;
}

}  // namespace vyr::views
