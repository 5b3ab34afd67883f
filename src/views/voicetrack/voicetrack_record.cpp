/*
 * Carries one take from start to finish against the monitor mix. Starting opens the input, plays
 * OUT from the pre-roll and stores the take in vt.recording, and from then on timeline time is
 * record_start plus the recorded length. The NEXT mark is measured on that clock, and stopping
 * hands the samples to take_recorded_voice. A set vt.recording is the sign that a take is running:
 * without it the functions after the start do nothing or return an empty result.
 */
#include "views/voicetrack/voicetrack_record.h"

#include <fmt/format.h>

#include "app/app_state.h"
#include "audioio/recording.h"
#include "views/voicetrack/voicetrack_timeline.h"
#include "views/voicetrack/voicetrack_transport.h"

namespace vyr::views {

void start_voicetrack_recording(app::AppState& s, const std::string& device) {
    auto& vt = s.voice_track;
    audioio::stop_mix(vt.mix_player);
    if (!s.env.audio) {
        vt.status = "No recording input found";
        vt.status_is_error = true;
        return;
    }
    auto opened = audioio::open_recording_input(*s.env.audio, device);
    if (!opened) {
        vt.status = opened.error();
        vt.status_is_error = true;
        return;
    }
    // The take's first frame lies where OUT starts playing. With a pre-roll of 10, recorded second
    // 12.5 is timeline second 2.5.
    vt.record_start = -vt.pre_roll;
    vt.next_in_mark.reset();
    // Dropped only once the input is open, so a failed open keeps the earlier take.
    vt.voice.reset();
    if (!vt.out_lane.empty()) {
        auto clips = build_voice_track_clips(vt);
        // Relies on the builder putting OUT first. NEXT must not be scheduled yet, since
        // mark_next_in adds it.
        clips.resize(1);  // OUT alone, undimmed
        clips[0].duck.clear();
        clips[0].duck_gain = 1.0f;
        audioio::play_mix(vt.mix_player, std::move(clips), -vt.pre_roll, 3600.0);
    }
    // Reads the device name before the recording is moved out of opened.
    vt.status = fmt::format("Recording from {}: press NEXT (or Enter) for the next track", opened.value().device);
    vt.status_is_error = false;
    vt.recording.emplace(std::move(opened).value());
}

void mark_next_in(VoiceTrackState& vt) {
    if (!vt.recording || vt.next_in_mark) return;
    const double mark = vt.record_start + voicetrack_recorded_seconds(vt);
    // Set even when no NEXT is loaded: only the monitor clip needs the lane.
    vt.next_in_mark = mark;
    if (vt.next_lane.empty()) return;
    const auto& e = *vt.next_lane.edit;
    audioio::MixClip c;
    c.samples = e.samples;
    c.channels = e.channels;
    c.rate = e.sample_rate;
    c.first_frame = lane_start_frame(e, vt.next_lane.info.start_point);
    c.end_frame = e.frames;
    c.start = mark;
    audioio::add_mix_clip(vt.mix_player, std::move(c));
}

void stop_voicetrack_recording(VoiceTrackState& vt, const std::string& minute) {
    if (!vt.recording) return;
    audioio::Recording recording = std::move(*vt.recording);
    // Moving from an optional leaves it engaged, so the reset is what ends the running state.
    vt.recording.reset();
    audioio::stop_mix(vt.mix_player);
    audioio::RecordedTake take = audioio::finish_recording(std::move(recording));
    take_recorded_voice(vt, std::move(take.samples), take.channels, take.sample_rate, fmt::format("VT {}", minute),
                        take.lost_samples, std::move(take.overview));
}

std::optional<std::string> voicetrack_recording_error(const VoiceTrackState& vt) {
    return vt.recording ? audioio::recording_trouble(*vt.recording) : std::nullopt;
}

void watch_voicetrack_recording(VoiceTrackState& vt) {
    if (vt.recording && vt.recording->buffer) audioio::drain_recording(*vt.recording->buffer);
}

double voicetrack_recorded_seconds(VoiceTrackState& vt) {
    return vt.recording ? audioio::recorded_seconds(*vt.recording) : 0.0;
}

std::vector<float> voicetrack_recording_peaks(VoiceTrackState& vt, uint64_t buckets) {
    return vt.recording ? audioio::recording_peaks(*vt.recording, size_t(buckets)) : std::vector<float>{};
}

}  // namespace vyr::views
