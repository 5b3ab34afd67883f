// The production preview player and the voice-track mix player: the
// program's own output streams on the preview device, apart from the
// on-air outputs.
//
// The preview player plays a PreviewPlan (the edit as it will be saved)
// from a given plan frame. The user-interface thread swaps plans under the
// state's lock; the audio callback only tries that lock and plays silence
// while it is busy, so the audio thread never waits for a frame. Position
// and playing are published as atomics for the pane to read without the
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "audioio/device.h"
#include "editor/preview_plan.h"

namespace vyr::audioio {

struct PreviewState {
    std::optional<editor::PreviewPlan> plan;
    double position = 0.0;  // plan frames, fractional
    bool playing = false;
};

struct PreviewShared {
    std::mutex lock;
    PreviewState state;
};

static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

struct PreviewPlayer {
    std::unique_ptr<Stream> stream;  // present while the preview device is open
    std::string device;              // the `preview_device` it was made for; blank = off
    std::optional<std::string> error;
    std::shared_ptr<PreviewShared> shared = std::make_shared<PreviewShared>();
    std::shared_ptr<std::atomic<uint64_t>> position = std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<std::atomic<bool>> playing = std::make_shared<std::atomic<bool>>(false);

    // Any thread: what the callback last published.
    uint64_t published_position() const { return position->load(std::memory_order_relaxed); }
    bool is_playing() const { return playing->load(std::memory_order_relaxed); }
};

// Never fails: no stream, a blank device name, nothing to play.
PreviewPlayer new_preview_player();

// What the preview stream's callback holds.
struct PreviewContext {
    std::shared_ptr<PreviewShared> shared;
    std::shared_ptr<std::atomic<uint64_t>> position;
    std::shared_ptr<std::atomic<bool>> playing;
    double device_rate = 48000.0;
    uint64_t device_channels = 2;
};

// Audio thread: renders `frames` interleaved frames of the plan into `out`
// (silence when busy, idle or past the end) and publishes the position.
// Allocates nothing and never waits.
void render_preview_plan(PreviewContext& context, float* out, size_t frames);

// UI thread: opens the player's stream on `device` (see find_output_device)
// with the device's own configuration. Keeps `device` as the player's name;
// a failure leaves no stream and gives the error text, which is also kept
// in the player.
Status build_preview_stream(AudioSystem& system, PreviewPlayer& player, const std::string& device);

// UI thread: a new player for the `preview_device` setting when it differs
// from the one the player was made for (a blank name opens nothing). A
// failed device is not tried again until the setting changes.
void follow_preview_device(AudioSystem& system, PreviewPlayer& player, const std::string& setting);

// UI thread: plays `plan` from plan frame `start`; the old plan is dropped
// here, never on the audio thread.
void play_preview(PreviewPlayer& player, editor::PreviewPlan plan, uint64_t start);
// UI thread: stops; the plan and position stay.
void stop_preview(PreviewPlayer& player);
// UI thread: while playing, puts `plan` in place of the present one,
// keeping the position, so edits are heard at once. Dropped when nothing
// plays.
void replace_preview_plan(PreviewPlayer& player, editor::PreviewPlan plan);

// The preview outputs serve these device formats.
bool preview_format_served(SampleFormat format);

// The preview output named `device` and the stream settings it is opened
// with (its own rate and channels, the layer's buffer size), or the text
// that says why it can't be: both preview players open it this way.
struct PreviewOutput {
    Device device;
    StreamConfig config;
};
Result<PreviewOutput> find_preview_output(AudioSystem& system, const std::string& device);

// UI thread: the one way the preview and the mix player open their stream:
// on the output find_preview_output gives for `device`, in its own
// configuration, with the callback `make_callback` makes for that
// configuration; the stream's errors print as "{label}: {text}" lines. On
// failure `stream` stays empty and `error` keeps the text that is also
// returned; on success `error` is cleared.
Status open_preview_stream(AudioSystem& system, const std::string& device, std::string_view label,
                           const std::function<OutputCallback(const StreamConfig&)>& make_callback,
                           std::unique_ptr<Stream>& stream, std::optional<std::string>& error);

}  // namespace vyr::audioio
