/*
 * Mixes clips into an output stream's buffer while the user-interface side steers the playback.
 * Play, stop and add change the shared state under its lock; the callback takes that lock only if
 * it is free, mixes frame by frame while advancing the state's time, then publishes position and
 * playing as relaxed atomics. The callback goes by the locked state, not by those atomics.
 */
#include "audioio/mix_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "audioio/preview_player.h"
#include "engine/outputs.h"

namespace vyr::audioio {

namespace {

// In milliseconds: -2.5 s is stored as 999,997,500 and decodes back to -2.5.
constexpr double kPositionOffset = 1'000'000'000.0;
constexpr double kRamp = 0.3;

uint64_t saturate_u64(double v) {
    // Written as a negated test so that NaN also gives 0; the cast below is undefined for NaN and
    // out-of-range values.
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return UINT64_MAX;
    return uint64_t(v);
}

}  // namespace

double MixClip::length() const {
    if (end_frame <= first_frame || rate == 0) return 0.0;
    return double(end_frame - first_frame) / double(rate);
}

double MixPlayer::position_seconds() const {
    return decode_mix_position(position->load(std::memory_order_relaxed));
}

uint64_t encode_mix_position(double seconds) {
    return saturate_u64(std::max(seconds, -1'000'000.0) * 1000.0 + kPositionOffset);
}

uint64_t encode_mix_position_unfloored(double seconds) { return saturate_u64(seconds * 1000.0 + kPositionOffset); }

double decode_mix_position(uint64_t value) { return (double(value) - kPositionOffset) / 1000.0; }

float clip_duck_factor(const MixClip& clip, double t) {
    if (clip.duck.empty()) return 1.0f;
    // Infinity marks that no interval has given a usable factor yet; if each one is NaN, the
    // result falls back to 1.
    float g = std::numeric_limits<float>::infinity();
    for (const auto& [from, to] : clip.duck) {
        double e;
        if (t < from - kRamp || t > to + kRamp) {
            e = 0.0;
        } else if (t < from) {
            // With an interval from 10 to 12 and duck_gain 0.25, t = 9.85 gives e = 0.5 and a
            // factor of 1 - 0.5 * 0.75 = 0.625.
            e = (t - (from - kRamp)) / kRamp;
        } else if (t > to) {
            e = 1.0 - (t - to) / kRamp;
        } else {
            e = 1.0;
        }
        const float f = 1.0f - float(e) * (1.0f - clip.duck_gain);
        if (!std::isnan(f)) g = std::min(g, f);
    }
    return std::isinf(g) ? 1.0f : g;
}

void mix_voicetrack_clips(MixContext& ctx, float* out, size_t samples) {
    std::fill(out, out + samples, 0.0f);
    std::unique_lock lock(ctx.state->lock, std::try_to_lock);
    // The buffer is already silent, and st.time has not moved, so the mix resumes where it was
    // instead of skipping ahead.
    if (!lock.owns_lock()) return;
    MixState& st = ctx.state->state;
    if (!st.playing) return;
    const size_t channels = size_t(std::max<uint64_t>(ctx.device_channels, 1));
    constexpr float kScale = 1.0f / 32768.0f;
    for (size_t at = 0; at < samples; at += channels) {
        if (st.time >= st.end) {
            st.playing = false;
            break;
        }
        const double t = st.time;
        const size_t n = std::min(channels, samples - at);
        float* frame = out + at;
        for (const MixClip& clip : st.clips) {
            const double len = clip.length();
            if (!(clip.start <= t && t < clip.start + len)) continue;
            const float g = clip_duck_factor(clip, t);
            // Truncates to a source frame without interpolating: start 2.0, rate 44100,
            // first_frame 1000 and t = 2.5 give frame 23050.
            const uint64_t k = clip.first_frame + uint64_t((t - clip.start) * double(clip.rate));
            const uint64_t clip_channels = std::max<uint64_t>(clip.channels, 1);
            const bool multi = clip.channels >= 2;
            const int16_t* data = clip.samples.data();
            const size_t size = clip.samples.size();
            for (size_t c = 0; c < n; ++c) {
                // A clip with two or more channels maps them one to one and leaves further outputs
                // untouched; a mono clip goes to every output.
                if (multi && c >= clip.channels) continue;
                float s = 0.0f;
                // Rounding in t can push k up to end_frame, and the samples may be fewer than the
                // frame range claims; both cases add silence.
                if (k < clip.end_frame) {
                    const uint64_t index = k * clip_channels + (multi ? c : 0);
                    if (index < size) s = float(data[index]);
                }
                frame[c] += s * kScale * g;
            }
        }
        for (size_t c = 0; c < n; ++c) frame[c] = std::clamp(frame[c], -1.0f, 1.0f);
        st.time += ctx.seconds_per_frame;
    }
    ctx.position->store(encode_mix_position(st.time), std::memory_order_relaxed);
    ctx.playing->store(st.playing, std::memory_order_relaxed);
}

Status build_mix_stream(AudioSystem& system, MixPlayer& player, const std::string& device) {
    return open_preview_stream(
        system, device, "voice track preview",
        [&](const StreamConfig& wanted) -> OutputCallback {
            // The context copies the shared pointers, so the callback's state stays alive
            // independently of the player.
            MixContext ctx{player.state, player.position, player.playing, std::max<uint64_t>(wanted.channels, 1),
                           1.0 / double(std::max<uint32_t>(wanted.sample_rate, 1))};
            const uint64_t channels = ctx.device_channels;
            return [ctx, channels](float* out, size_t frames) mutable {
                mix_voicetrack_clips(ctx, out, frames * channels);
            };
        },
        player.stream, player.error);
}

MixPlayer open_mix_player(AudioSystem& system, const std::string& device) {
    MixPlayer p;
    p.device_name = device;
    if (!device.empty()) (void)build_mix_stream(system, p, device);
    return p;
}

void play_mix(MixPlayer& player, std::vector<MixClip> clips, double from, double to) {
    {
        std::lock_guard lock(player.state->lock);
        std::swap(player.state->state.clips, clips);
        player.state->state.time = from;
        player.state->state.end = to;
        player.state->state.playing = true;
    }
    clips.clear();  // the old clips are released here, outside the lock
    player.position->store(encode_mix_position_unfloored(from), std::memory_order_relaxed);
    player.playing->store(true, std::memory_order_relaxed);
}

void stop_mix(MixPlayer& player) {
    {
        std::lock_guard lock(player.state->lock);
        player.state->state.playing = false;
    }
    // Stored here because the callback returns before publishing once the state says stopped.
    player.playing->store(false, std::memory_order_relaxed);
}

void add_mix_clip(MixPlayer& player, MixClip clip) {
    std::lock_guard lock(player.state->lock);
    MixState& st = player.state->state;
    // The end only ever grows: at 10, a 5 s clip starting at 8 moves it to 13, a 1 s clip leaves
    // it. A stopped mix stays stopped.
    st.end = std::max(st.end, clip.start + clip.length());
    st.clips.push_back(std::move(clip));
}

}  // namespace vyr::audioio
