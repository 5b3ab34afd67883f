// The voice-track mix player: clips of shared 16-bit samples placed on a
// timeline in seconds, mixed in the callback of the program's own output
// stream on the preview device, with the music ducked under the voice.
//
//   MixClip, MixState, MixShared, MixPlayer, MixContext
//   encode_mix_position / decode_mix_position ... the published position
//   clip_duck_factor ............................ the duck envelope
//   mix_voicetrack_clips ........................ the callback body
//   open_mix_player / build_mix_stream
//   play_mix / stop_mix / add_mix_clip .......... user-interface thread
//
// The user-interface thread waits for the state's lock only to swap the
// clip list or set times and flags; the callback only tries it and plays
// silence while it is busy. Replaced clips are released on the
// user-interface thread, never in the callback, so the audio thread never
// frees sample memory. Position and playing are single atomics read
// without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audioio/device.h"
#include "engine/shared_array.h"

namespace vyr::audioio {

// One sound on the timeline: frames [first_frame, end_frame) of `samples`,
// the first sounding at `start` seconds, at the clip's own rate.
struct MixClip {
    std::vector<std::pair<double, double>> duck;  // timeline intervals under the voice
    engine::SharedArray<int16_t> samples;         // interleaved, shared with its lane
    uint64_t channels = 1;                        // 0 counts as 1
    uint64_t first_frame = 0;
    uint64_t end_frame = 0;
    double start = 0.0;
    uint32_t rate = 48000;
    float duck_gain = 1.0f;  // linear gain at full duck

    // Seconds on the timeline: max(end - first, 0) / rate.
    double length() const;
};

struct MixState {
    std::vector<MixClip> clips;
    double time = 0.0;  // timeline second of the next output frame
    double end = 0.0;   // play stops here
    bool playing = false;
};

struct MixShared {
    std::mutex lock;
    MixState state;
};

static_assert(std::atomic<uint64_t>::is_always_lock_free);

struct MixPlayer {
    std::unique_ptr<Stream> stream;  // present while the device is open
    std::string device_name;         // the `preview_device` it was made for; empty = none
    std::optional<std::string> error;
    std::shared_ptr<MixShared> state = std::make_shared<MixShared>();
    std::shared_ptr<std::atomic<uint64_t>> position = std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> playing = std::make_shared<std::atomic<bool>>(false);

    // Any thread: what was last published.
    bool is_playing() const { return playing->load(std::memory_order_relaxed); }
    double position_seconds() const;
};

// Milliseconds offset by 10^9 so that negative times fit: truncate(
// max(t, -1e6) x 1000 + 1e9), saturated to the u64 range.
uint64_t encode_mix_position(double seconds);
// Without the -1,000,000 s floor (what play_mix publishes).
uint64_t encode_mix_position_unfloored(double seconds);
double decode_mix_position(uint64_t value);

// The clip's gain at timeline second t: 1 without duck intervals, else the
// deepest of its intervals, each fading over 0.3 s before and after.
float clip_duck_factor(const MixClip& clip, double t);

// What the stream's callback holds.
struct MixContext {
    std::shared_ptr<MixShared> state;
    std::shared_ptr<std::atomic<uint64_t>> position;
    std::shared_ptr<std::atomic<bool>> playing;
    uint64_t device_channels = 2;
    double seconds_per_frame = 1.0 / 48000.0;
};

// Audio thread: fills `samples` interleaved floats (a last partial frame
// takes what remains). Never waits, never allocates, never frees.
void mix_voicetrack_clips(MixContext& context, float* out, size_t samples);

// UI thread. A player with an empty mix; with a device name its stream is
// opened there (a failure becomes the player's error text).
MixPlayer open_mix_player(AudioSystem& system, const std::string& device);
// UI thread: opens the player's stream on `device` (see find_output_device)
// with the device's own configuration; keeps the error text in the player.
Status build_mix_stream(AudioSystem& system, MixPlayer& player, const std::string& device);

// UI thread: plays `clips` from `from` to `to` seconds, replacing whatever
// played; the playhead shows `from` at once.
void play_mix(MixPlayer& player, std::vector<MixClip> clips, double from, double to);
// UI thread: stops; the clips, the time and the position stay.
void stop_mix(MixPlayer& player);
// UI thread: adds a clip to a running mix and lengthens its end to cover it.
void add_mix_clip(MixPlayer& player, MixClip clip);

}  // namespace vyr::audioio
