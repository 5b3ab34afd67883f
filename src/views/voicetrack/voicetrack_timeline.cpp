/*
 * Computes where things lie on the voice-track timeline, in seconds with OUT's link point at 0,
 * and turns those seconds into text, pixels and frames. place_take gives a finished recording its
 * trim window and position; the length and end functions and placement_refusal work from such
 * values as they stand in VoiceTrackState. Only zoom_about changes the state, and the rest just
 * return a result.
 */
#include "views/voicetrack/voicetrack_timeline.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vyr::views {

std::string vt_time_text(double seconds, bool sign) {
    // NaN would otherwise reach the integer cast below, which is undefined for it.
    if (std::isnan(seconds)) seconds = 0.0;
    const bool negative = sign && seconds < 0.0;
    // Works in whole tenths from here on: 125.34 s is 1253 tenths, so 2 minutes and 5.3 s, shown
    // as 2:05.3. A time of -0.04 rounds to 0 tenths and gets no minus sign.
    const double tenths = std::round(std::fabs(seconds) * 10.0);
    const double minutes = std::floor(tenths / 600.0);
    const double rest = (tenths - minutes * 600.0) / 10.0;
    return fmt::format("{}{}:{:04.1f}", negative && tenths > 0.0 ? "-" : "", uint64_t(minutes), rest);
}

// With view_start -20, view_span 60, left 0 and width 600, second 0 lies at x = 200. x_to_time is
// the exact reverse, so the two must change together.
double time_to_x(const VoiceTrackState& vt, double t, double left, double width) {
    return left + (t - vt.view_start) / vt.view_span * width;
}

double x_to_time(const VoiceTrackState& vt, double x, double left, double width) {
    return vt.view_start + (x - left) / width * vt.view_span;
}

void zoom_about(VoiceTrackState& vt, double a, double factor) {
    double span = vt.view_span * factor;
    if (span < 2.0) span = 2.0;
    if (span > 600.0) span = 600.0;
    // Uses the limited span, not the factor, so the point stays put at the zoom limits too, and
    // needs the old view_span, which is overwritten next. Zooming by 0.5 about 0 from start -20
    // and span 60 gives start -10 and span 30.
    vt.view_start = a - (a - vt.view_start) * span / vt.view_span;
    vt.view_span = span;
}

double ruler_step(double span, double slots) {
    // Takes the finest step that needs no more than the given slots: a span of 60 s over 12 slots
    // gives 5 s, as 2 s would need 30.
    for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0})
        if (span / step <= slots) return step;
    return 120.0;
}

uint64_t lane_start_frame(const editor::AudioEdit& edit, double start_point) {
    const double f = std::floor(double(edit.sample_rate) * std::max(start_point, 0.0));
    // Written as a negated comparison so that a NaN start point also gives frame 0.
    if (!(f > 0.0)) return 0;
    if (f >= double(edit.frames)) return edit.frames;
    return uint64_t(f);
}

double voice_length(const VoiceTrackState& vt) {
    // Besides a missing take, this keeps out a division by zero and an unsigned wrap when the trim
    // window is empty or reversed.
    if (!vt.voice || vt.voice->sample_rate == 0 || vt.voice->trim_end <= vt.voice->trim_start) return 0.0;
    return double(vt.voice->trim_end - vt.voice->trim_start) / double(vt.voice->sample_rate);
}

double voice_end(const VoiceTrackState& vt) { return vt.voice_start + voice_length(vt); }

double next_start(const VoiceTrackState& vt) { return vt.voice_start + vt.next_in; }

std::optional<std::string> placement_refusal(const VoiceTrackState& vt) {
    if (!vt.voice || vt.out_lane.empty()) return std::nullopt;
    const editor::AudioEdit& out = *vt.out_lane.edit;
    const LaneInfo& info = vt.out_lane.info;
    if (out.sample_rate == 0 || !std::isfinite(info.link_point)) return std::nullopt;
    // A 180 s OUT linked at 175 ends at second 5. A voice at 6.5 is refused as 0:01.5 late, with
    // 0:05.0 as the latest start.
    const double out_end = double(out.frames) / double(out.sample_rate) - info.link_point;
    // The start is saved in whole milliseconds: half of one either way
    // is no move.
    constexpr double kSlack = 0.0005;
    if (vt.voice_start > out_end + kSlack)
        return fmt::format(
            "Not saved: the voice starts {} after OUT ends, and on air it would start as OUT ends. Move it to "
            "start at {} or earlier, then save",
            vt_time_text(vt.voice_start - out_end, false), vt_time_text(out_end));
    // The voice follows OUT in the playlist: its start is passed the moment
    // OUT begins, so a take placed earlier (a long pre-roll) would start
    // later than the presenter heard it.
    const double out_begins = info.start_point - info.link_point;
    if (vt.voice_start < out_begins - kSlack)
        return fmt::format(
            "Not saved: the voice starts {} before OUT begins, and on air it would start as OUT begins. Move it "
            "to start at {} or later, then save",
            vt_time_text(out_begins - vt.voice_start, false), vt_time_text(out_begins, true));
    return std::nullopt;
}

TakePlacement place_take(std::span<const int16_t> samples, uint64_t channels, uint32_t rate,
                         double record_start, std::optional<double> mark) {
    channels = std::max<uint64_t>(channels, 1);
    const uint64_t frames = samples.size() / channels;
    // One channel reaching the threshold is enough, so a voice on a single side of a stereo input
    // is found.
    const auto loud = [&](uint64_t f) {
        for (uint64_t c = 0; c < channels; ++c) {
            const int16_t s = samples[f * channels + c];
            if (s >= 185 || s <= -185) return true;
        }
        return false;
    };
    // These defaults span the whole take and stand when neither search finds a loud frame.
    uint64_t first = 0, after = frames;
    for (uint64_t f = 0; f < frames; ++f)
        if (loud(f)) {
            first = f;
            break;
        }
    for (uint64_t f = frames; f-- > 0;)
        if (loud(f)) {
            after = f + 1;
            break;
        }
    TakePlacement p;
    // Compared before subtracting, since the unsigned difference would wrap for a voice near the
    // start. At 48000 Hz the margin is 2400 frames: a first loud frame at 10000 gives 7600, one at
    // 1000 gives 0.
    p.trim_start = first > rate / 20 ? first - rate / 20 : 0;
    p.trim_end = std::min<uint64_t>(frames, after + rate / 4);
    p.trim_end = std::max(p.trim_end, p.trim_start + 1);
    const double r = double(std::max<uint32_t>(rate, 1));
    // Trimming the front moves the start by the same amount, so the voice stays where it was
    // spoken. With record_start -10 and 96000 frames cut at 48000 Hz it starts at -8, and a mark
    // at 3 then gives a next_in of 11.
    p.voice_start = record_start + double(p.trim_start) / r;
    if (mark) {
        p.next_in = std::max(*mark - p.voice_start, 0.0);
    } else {
        p.next_in = double(p.trim_end - p.trim_start) / r;
    }
    return p;
}

}  // namespace vyr::views
