/*
 * Turns the state of the voice-track view into sound and button looks. Both previews build clips
 * on one timeline, in seconds, whose zero is OUT's link point, and hand them to the same mix
 * player with a start and an end time. link_preview records which preview was started last, and
 * transport_buttons combines it with the player's state to light the matching button.
 * take_recorded_voice fills the VOICE lane that later builds of the link read.
 */
#include "views/voicetrack/voicetrack_transport.h"

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "views/voicetrack/voicetrack_timeline.h"

namespace vyr::views {

namespace {

// The edit is dereferenced unchecked, so callers test the lane for empty() first. The clip runs to
// the edit's last frame, and its duck fields are left for the caller to set.
audioio::MixClip lane_clip(const VoiceLane& lane, double start, uint64_t first_frame) {
    const editor::AudioEdit& e = *lane.edit;
    audioio::MixClip c;
    c.samples = e.samples;
    c.channels = e.channels;
    c.rate = e.sample_rate;
    c.first_frame = first_frame;
    c.end_frame = e.frames;
    c.start = start;
    return c;
}

}  // namespace

// -20 dB gives 0.1 and -6 dB about 0.5; +6 dB is taken as 0 dB and gives 1, so ducking cannot
// raise a lane.
float duck_gain_of(float duck_db) { return std::pow(10.0f, std::min(duck_db, 0.0f) / 20.0f); }

std::vector<audioio::MixClip> build_voice_track_clips(const VoiceTrackState& vt) {
    std::vector<audioio::MixClip> clips;
    std::vector<std::pair<double, double>> duck;
    if (vt.voice) duck.emplace_back(vt.voice_start, voice_end(vt));
    const float gain = duck_gain_of(vt.duck_db);
    if (!vt.out_lane.empty()) {
        const auto& info = vt.out_lane.info;
        // The sound begins at start_point but is placed so that link_point falls on zero: a
        // start_point of 100 and a link_point of 180 put the clip's start at -80.
        auto c = lane_clip(vt.out_lane, info.start_point - info.link_point,
                           lane_start_frame(*vt.out_lane.edit, info.start_point));
        c.duck = duck;
        c.duck_gain = gain;
        clips.push_back(std::move(c));
    }
    if (vt.voice) {
        audioio::MixClip c;
        c.samples = vt.voice->samples;
        c.channels = vt.voice->channels;
        c.rate = vt.voice->sample_rate;
        // Trimming only narrows the frame range; the clip is still given the take's whole samples.
        c.first_frame = vt.voice->trim_start;
        c.end_frame = vt.voice->trim_end;
        c.start = vt.voice_start;
        clips.push_back(std::move(c));
    }
    if (!vt.next_lane.empty()) {
        auto c = lane_clip(vt.next_lane, next_start(vt),
                           lane_start_frame(*vt.next_lane.edit, vt.next_lane.info.start_point));
        c.duck = duck;
        c.duck_gain = gain;
        clips.push_back(std::move(c));
    }
    return clips;
}

void play_link(VoiceTrackState& vt) {
    vt.link_preview = LinkPreviewMode::Link;
    double to = voice_end(vt);
    const double next = next_start(vt);
    // next_start can be NaN, and then the voice's end alone sets the range. A voice from 2 to 12
    // with NEXT at 10 plays from -3 to 20.
    if (!std::isnan(next)) to = std::max(to, next);
    audioio::play_mix(vt.mix_player, build_voice_track_clips(vt), vt.voice_start - 5.0, to + 8.0);
}

void play_no_vt(VoiceTrackState& vt) {
    vt.link_preview = LinkPreviewMode::NoVoice;
    std::vector<audioio::MixClip> clips;
    if (!vt.out_lane.empty()) {
        const auto& info = vt.out_lane.info;
        clips.push_back(lane_clip(vt.out_lane, info.start_point - info.link_point,
                                  lane_start_frame(*vt.out_lane.edit, info.start_point)));
    }
    if (!vt.next_lane.empty())
        clips.push_back(
            lane_clip(vt.next_lane, 0.0, lane_start_frame(*vt.next_lane.edit, vt.next_lane.info.start_point)));
    audioio::play_mix(vt.mix_player, std::move(clips), -8.0, 10.0);
}

bool lanes_loaded(const VoiceTrackState& vt) {
    return !vt.out_lane.empty() && !vt.next_lane.empty() && vt.decode_jobs.empty();
}

std::array<TransportButton, 5> transport_buttons(const VoiceTrackState& vt, double gui_time) {
    const bool recording = vt.recording.has_value();
    const bool playing = vt.mix_player.is_playing();
    const bool stream = vt.mix_player.stream != nullptr;
    const bool loaded = lanes_loaded(vt);
    std::array<TransportButton, 5> b;
    b[kPlayLink] = {"PLAY LINK",
                    playing && vt.link_preview == LinkPreviewMode::Link && !recording ? ToneKind::Green
                                                                                      : ToneKind::Grey,
                    loaded && vt.voice && stream && !recording};
    b[kNoVt] = {"NO VT", playing && vt.link_preview == LinkPreviewMode::NoVoice ? ToneKind::Green : ToneKind::Grey,
                loaded && stream && !recording};
    b[kNext] = {"NEXT \u25B6", recording && vt.next_in_mark ? ToneKind::Blue : ToneKind::Grey,
                recording && !vt.next_in_mark};
    b[kStop] = {"STOP", ToneKind::Grey, playing || recording};
    // The lit half comes first in each second: at 3.2 s floor(6.4) is 6, even, so on; at 3.7 s it
    // is 7, odd, so off.
    const bool blink_on = int64_t(std::floor(2.0 * gui_time)) % 2 == 0;
    // Stays enabled while recording because a second press ends the take.
    b[kRecord] = {"RECORD", recording && blink_on ? ToneKind::Red : ToneKind::Grey,
                  recording || (!playing && loaded && !vt.save_job)};
    return b;
}

void take_recorded_voice(VoiceTrackState& vt, engine::SharedArray<int16_t> samples, uint16_t channels, uint32_t rate,
                         std::string name, uint64_t lost, std::vector<editor::PeakPair> overview) {
    if (samples.empty()) {
        vt.status = "Recording discarded";
        vt.status_is_error = false;
        return;
    }
    const uint64_t ch = std::max<uint16_t>(channels, 1);
    // Placement and count both read the samples, so they come before the move into the new edit.
    const TakePlacement p = place_take(samples.span(), ch, rate, vt.record_start, vt.next_in_mark);
    const uint64_t count = samples.size();
    auto edit =
        editor::new_audio_edit(std::nullopt, std::move(name), std::move(samples), count, ch, rate, std::move(overview));
    edit.trim_start = p.trim_start;
    edit.trim_end = p.trim_end;
    edit.dirty = true;
    vt.voice_start = p.voice_start;
    vt.next_in = p.next_in;
    vt.voice = std::move(edit);
    // Has to follow the assignment of vt.voice, since the length shown is that of the new take.
    vt.status = fmt::format("Recorded {}: drag to adjust, PLAY LINK to hear it, then SAVE",
                            vt_time_text(voice_length(vt), false));
    vt.status_is_error = false;
    if (lost) {
        *vt.status += fmt::format(" \u00b7 {}", audioio::lost_audio_text(lost, rate, channels));
        vt.status_is_error = true;
    }
}

}  // namespace vyr::views
