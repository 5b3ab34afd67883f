/*
 * Changes an edit by moving its trim window, excluded zones, gain and markers in source frames,
 * and leaves the samples alone. Operations that can find nothing to do test for that first, then
 * call push_undo before the first change, so that undo returns to the state before it. Code that
 * adds excluded zones ends by normalizing the list, which may overlap or be out of order until
 * then.
 */
#include "editor/edit_ops.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "audioio/recording.h"
#include "editor/sample_scan.h"

namespace vyr::editor {

void trim_to_selection(AudioEdit& edit, const std::vector<EditZone>& zones) {
    if (zones.empty()) return;
    push_undo(edit);
    edit.trim_start = std::min(edit.frames, zones.front().start);
    edit.trim_end = std::min(edit.frames, zones.back().end);
    // Zones [100, 200) and [300, 400) give the window 100 to 400 and the excluded gap [200, 300).
    for (size_t k = 0; k + 1 < zones.size(); ++k) {
        if (zones[k].end < zones[k + 1].start) {
            edit.exclude_zones.push_back({zones[k].end, zones[k + 1].start});
        }
    }
    normalize_exclude_zones(edit);
}

void remove_selection(AudioEdit& edit, const std::vector<EditZone>& zones) {
    push_undo(edit);
    for (const auto& z : zones) {
        // A zone may run backwards. With 1000 frames, {1200, 900} becomes [900, 1000); one wholly
        // past the end comes out empty and is skipped.
        const uint64_t lo = std::min(z.start, z.end);
        const uint64_t hi = std::min(edit.frames, std::max(z.start, z.end));
        if (lo < hi) edit.exclude_zones.push_back({lo, hi});
    }
    normalize_exclude_zones(edit);
}

bool trim_silence(AudioEdit& edit) {
    const uint64_t frames =
        std::min<uint64_t>(edit.frames, edit.samples.size() / std::max<uint64_t>(edit.channels, 1));
    const auto loud = loud_frame_range(edit.samples.data(), frames, edit.channels, kLoudSample);
    if (!loud) return false;
    push_undo(edit);
    // At 44100 Hz the margin is 882 frames. The comparison below keeps the unsigned subtraction
    // from wrapping near frame 0.
    const uint64_t margin = edit.sample_rate / 50;
    edit.trim_start = loud->first < margin ? 0 : loud->first - margin;
    edit.trim_end = std::min(edit.frames, loud->second + 1 + margin);
    return true;
}

// The constant is 32767 lowered by 0.5 dB. Peak 16384 gives 55.2 tenths, rounded to 5.5 dB. The
// peak must not be 0.
float normalise_gain_db(uint32_t peak) {
    const float db = std::log10(30934.043f / float(peak)) * 20.0f * 10.0f;
    return std::round(db) / 10.0f;  // std::round takes halves away from zero
}

bool normalise(AudioEdit& edit) {
    uint32_t peak = 0;
    for (const auto& [s, e] : kept_segments(edit)) {
        const uint64_t a = s * edit.channels;
        const uint64_t b = std::min<uint64_t>(e * edit.channels, edit.samples.size());
        if (a >= b) continue;
        const auto [lo, hi] = sample_extremes(edit.samples.data() + a, b - a);
        // Widened to 32 bits first, because 32768, the magnitude of -32768, doesn't fit in 16.
        const int32_t magnitude = std::max({-int32_t(lo), int32_t(hi), 0});
        peak = std::max(peak, uint32_t(magnitude));
    }
    if (peak == 0) return false;
    push_undo(edit);
    edit.gain_db = std::clamp(normalise_gain_db(peak), kMinGainDb, kMaxGainDb);
    return true;
}

void set_marker(AudioEdit& edit, MarkerKind kind, uint64_t cursor_frame) {
    push_undo(edit);
    edit.marker(kind) = std::min(cursor_frame, edit.frames);
}

void clear_marker(AudioEdit& edit, MarkerKind kind) {
    push_undo(edit);
    edit.marker(kind).reset();
}

uint64_t seconds_to_frames(double seconds, uint32_t rate) {
    const double f = seconds * double(rate);
    // Written as a negation so that NaN also gives 0. The next test catches values whose
    // conversion to uint64_t would be undefined.
    if (!(f > 0.0)) return 0;
    if (f >= 18446744073709551616.0) return UINT64_MAX;
    return uint64_t(f);
}

std::string edit_time_text(double seconds) { return audioio::minutes_text(seconds); }

std::string marker_time_text(const std::optional<uint64_t>& frame, uint32_t rate) {
    if (!frame) return "--:--.-";
    return edit_time_text(rate ? double(*frame) / double(rate) : 0.0);
}

const char* opening_label(const std::string& opening) { return opening == "Q" ? "Quiet" : "Cold"; }

const char* ending_label(const std::string& ending) {
    if (ending == "F") return "Fades";
    if (ending == "E") return "Ends";
    return "-";
}

}  // namespace vyr::editor
