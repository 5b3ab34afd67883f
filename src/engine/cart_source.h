// CartSource: the sample source that plays one deck's decoded sound on an
// output's mixer. It obeys the requests in its PlayControl, fades, ramps
// seeks over 5 ms so a jump never clicks, starts the next deck of a port
// sequence at its segue frame, ducks the playlist players and publishes
// its position and peak. It stays silent and frozen while its output races.
//
// Requests are taken once per block, at its first frame, so a whole block
// comes from one consistent state; everything else (fade steps, seek
// ramps, the segue, the end, the duck slew) happens at exact frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audioio/clock_source.h"
#include "engine/deck.h"
#include "engine/play_control.h"
#include "engine/sample_source.h"
#include "engine/shared_array.h"

namespace vyr::engine {

class CartSource final : public SampleSource {
public:
    // User-interface thread. `race_flag` (may be null) is the output's flag
    // that its CallbackMonitor raises while the output pulls faster than real
    // time; `share` may be null in tests that drive one source alone.
    // `clock` times the start latency (the output's clock; tests fake it).
    CartSource(SharedArray<int16_t> samples, size_t deck, std::shared_ptr<PlayControl> control,
               std::shared_ptr<const std::atomic<bool>> race_flag, std::shared_ptr<DeckShare> share,
               uint32_t rate, uint16_t channels, audioio::ClockSource clock = {});

    // User-interface thread, before the source is added to a mixer. Makes
    // it carry on a sound whose output was reopened: at `frame`, playing or
    // not, and with its segue frame already passed when `segue_passed` (its
    // next deck was reached then and is not started a second time).
    void continue_at(uint64_t frame, bool playing, bool segue_passed);

    // Any thread.
    int channels() const override { return channels_; }
    int sample_rate() const override { return int(rate_); }

    // Audio thread.
    void pull(float* out, size_t frames) override;
    bool finished() const override { return finished_; }
    bool idle() const override;

    // Seek ramp length in frames at `rate`: 5 ms, at least one frame.
    static uint32_t ramp_frames(uint32_t rate) { return rate / 200 > 0 ? rate / 200 : 1; }

private:
    void take_requests();
    void update_ducking();
    float duck_target_for(uint64_t ducking_deck) const;
    void begin_play();
    void stop_play();
    void frame_step(size_t frame_in_block);
    void try_segue(size_t frame_in_block);
    void arm_segue_early(size_t frames);
    void publish();
    void emit(float* out, size_t frames, float gain);

    const SharedArray<int16_t> samples_;
    const uint64_t length_;  // samples
    uint64_t cursor_ = 0;    // index of the next sample; always a frame start
    const uint64_t deck_;
    uint64_t jump_target_ = 0;  // frames: the seek in progress
    const std::shared_ptr<PlayControl> control_;
    const std::shared_ptr<const std::atomic<bool>> race_;
    const std::shared_ptr<DeckShare> share_;
    const audioio::ClockSource clock_;
    uint64_t segue_ = kNone64;  // the control's segue frame, read per block

    uint32_t publish_count_ = 0;
    float peak_ = 0.0f;

    // Raised-cosine fade: the gain follows (cos(theta) + 1) / 2 with theta
    // stepping by pi / length per frame, advanced by rotation so the curve
    // costs no cosine per frame.
    float fade_gain_ = 1.0f;
    uint32_t fade_length_ = 0;
    uint32_t fade_left_ = 0;  // 0 = no fade running
    double fade_cos_ = 1.0, fade_sin_ = 0.0, step_cos_ = 1.0, step_sin_ = 0.0;

    float ramp_gain_ = 1.0f;
    uint32_t ramp_count_ = 0;
    uint8_t ramp_state_ = 0;  // 0 none, 1 down, 2 up
    bool ramp_fresh_ = false;  // the ramp-down began at this block's first frame

    float duck_gain_ = 1.0f;
    float duck_target_ = 1.0f;
    const float duck_step_;

    const uint32_t rate_;
    const uint16_t channels_;
    bool playing_ = false;
    bool segue_passed_ = false;  // published once per start
    bool segue_fired_ = false;   // the next deck was reached (or there is none)
    bool pending_start_ = false; // a segue start waits for its frame
    // The segue frame was passed while no next deck was linked: the frame
    // loop links a deck only once it has seen it start, so a segue frame
    // within the sound's first frames comes before the link. The link, once
    // it appears, starts the next deck at once.
    bool awaiting_link_ = false;
    uint64_t start_wait_ = 0;    // frames left before that start
    bool racing_ = false;
    bool finished_ = false;
};

}  // namespace vyr::engine
