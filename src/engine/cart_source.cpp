#include "engine/cart_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/mixer.h"
#include "util/clock.h"

namespace vyr::engine {

namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;
constexpr uint32_t kPublishEvery = 256;  // frames between routine publications
constexpr double kDuckSlewSeconds = 0.3;

uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? kNone64 : r;
}

}  // namespace

CartSource::CartSource(SharedArray<int16_t> samples, size_t deck, std::shared_ptr<PlayControl> control,
                       std::shared_ptr<const std::atomic<bool>> race_flag,
                       std::shared_ptr<DeckShare> share, uint32_t rate, uint16_t channels,
                       audioio::ClockSource clock)
    : samples_(std::move(samples)),
      length_(channels ? samples_.size() / channels * channels : 0),
      deck_(deck),
      control_(std::move(control)),
      race_(std::move(race_flag)),
      share_(std::move(share)),
      clock_(clock),
      duck_step_(float(1.0 / (std::max<uint32_t>(rate, 1) * kDuckSlewSeconds))),
      rate_(std::max<uint32_t>(rate, 1)),
      channels_(std::max<uint16_t>(channels, 1)) {}

void CartSource::continue_at(uint64_t frame, bool playing, bool segue_passed) {
    cursor_ = std::min(length_, saturating_mul(frame, channels_));
    playing_ = playing;
    segue_passed_ = segue_passed;
    segue_fired_ = segue_passed;
}

bool CartSource::idle() const {
    if (playing_ || pending_start_ || finished_ || (segue_passed_ && !segue_fired_)) return false;
    // A stopped playlist player keeps its duck gain at the current target,
    // so that one started while another sound ducks starts ducked instead
    // of swelling in at full level: it is pulled once whenever that target
    // moves.
    if (share_ && is_playlist_deck(deck_) &&
        duck_target_for(share_->ducking_deck.load(std::memory_order_acquire)) != duck_target_)
        return false;
    const PlayControl& c = *control_;
    return !c.closed.load(std::memory_order_acquire) &&
           !c.start_request.load(std::memory_order_acquire) &&
           !c.stop_request.load(std::memory_order_acquire) &&
           c.seek_request.load(std::memory_order_relaxed) == kNoFrame &&
           c.fade_request.load(std::memory_order_relaxed) == 0;
}

void CartSource::pull(float* out, size_t frames) {
    const size_t total = frames * channels_;
    if (finished_) {
        std::memset(out, 0, total * sizeof(float));
        return;
    }
    PlayControl& c = *control_;
    if (c.closed.load(std::memory_order_acquire)) {
        if (share_) {
            uint64_t me = deck_;
            share_->ducking_deck.compare_exchange_strong(me, kNoDeck, std::memory_order_acq_rel);
        }
        finished_ = true;
        std::memset(out, 0, total * sizeof(float));
        return;
    }
    // A racing output pulls far faster than real time: play nothing and
    // let no request or position move until it settles.
    racing_ = race_ && race_->load(std::memory_order_relaxed);
    if (racing_) {
        std::memset(out, 0, total * sizeof(float));
        return;
    }

    take_requests();
    segue_ = c.segue_frame.load(std::memory_order_relaxed);
    update_ducking();
    if (awaiting_link_ && playing_ && valid_deck(share_->next_deck[deck_].load(std::memory_order_relaxed))) {
        // Tried at this block's first frame, like any segue start.
        awaiting_link_ = false;
        segue_fired_ = false;
    }

    size_t i = 0;
    while (i < frames) {
        if (!playing_) {
            // A sound that ended on its segue frame while the next deck's
            // slot was busy keeps trying.
            if (segue_passed_ && !segue_fired_) try_segue(i);
            if (pending_start_) {
                const uint64_t wait = std::min<uint64_t>(start_wait_, frames - i);
                std::memset(out + i * channels_, 0, wait * channels_ * sizeof(float));
                i += wait;
                start_wait_ -= wait;
                if (start_wait_ == 0) {
                    pending_start_ = false;
                    begin_play();
                }
                continue;
            }
            // Silent while stopped; the duck gain follows its target at
            // once, since nobody hears it move.
            duck_gain_ = duck_target_;
            std::memset(out + i * channels_, 0, (frames - i) * channels_ * sizeof(float));
            break;
        }

        // One frame with every per-frame step.
        frame_step(i);
        if (!playing_) continue;
        emit(out + i * channels_, 1, fade_gain_ * ramp_gain_ * duck_gain_);
        cursor_ += channels_;
        ++i;

        // Then as many frames as nothing happens in, at one gain.
        if (fade_left_ != 0 || ramp_state_ != 0 || duck_gain_ != duck_target_) continue;
        if (segue_passed_ && !segue_fired_) continue;  // retrying a busy segue start
        uint64_t run = frames - i;
        run = std::min<uint64_t>(run, (length_ - std::min(cursor_, length_)) / channels_);
        if (!segue_passed_ && segue_ != kNone64) {
            const uint64_t at = cursor_ / channels_;
            run = std::min<uint64_t>(run, segue_ > at ? segue_ - at : 0);
        }
        run = std::min<uint64_t>(run, kPublishEvery - 1 - std::min(publish_count_, kPublishEvery - 1));
        if (run == 0) continue;
        emit(out + i * channels_, run, fade_gain_ * ramp_gain_ * duck_gain_);
        cursor_ += run * channels_;
        publish_count_ += uint32_t(run);
        i += run;
    }

    arm_segue_early(frames);
}

// A next sound that the mixer pulls before this one has already been
// pulled for the block in which the segue frame falls by the time this
// source reaches it. So when the segue frame lies within the coming block,
// that sound gets its start now, with the delay to the segue frame; it
// counts the delay down in its own frames and lands on the frame. The
// decision is thus made up to a block (a few ms) ahead: a stop or fade
// requested within that block no longer holds the next deck back.
void CartSource::arm_segue_early(size_t frames) {
    if (!playing_ || segue_passed_ || segue_fired_ || segue_ == kNone64 || fade_left_ != 0 || !share_ ||
        !valid_deck(deck_))
        return;
    const uint64_t at = cursor_ / channels_;
    const uint64_t window = std::max<uint64_t>(frames, Mixer::kChunkFrames);
    if (segue_ < at || segue_ - at >= window) return;
    const uint64_t next = share_->next_deck[deck_].load(std::memory_order_relaxed);
    if (!valid_deck(next)) return;
    const uint64_t delay_ns = (segue_ - at) * 1'000'000'000ull / rate_;
    if (share_->try_start_next(next, control_.get(), delay_ns, /*early=*/true) ==
        DeckShare::SegueStart::Done)
        segue_fired_ = true;
}

void CartSource::take_requests() {
    PlayControl& c = *control_;
    if (c.start_request.load(std::memory_order_acquire)) {
        // A segue start says how far into this block it belongs, in
        // nanoseconds of audio; at equal rates this gives back the frame.
        const uint64_t delay_ns = c.start_delay.load(std::memory_order_relaxed);
        const uint64_t delay =
            uint64_t((unsigned __int128)delay_ns * rate_ / 1'000'000'000u +
                     ((unsigned __int128)delay_ns * rate_ % 1'000'000'000u >= 500'000'000u ? 1 : 0));
        c.start_request.store(false, std::memory_order_relaxed);
        c.stop_request.store(false, std::memory_order_relaxed);
        c.fade_request.store(0, std::memory_order_relaxed);
        if (delay == 0) {
            pending_start_ = false;
            begin_play();
        } else {
            if (playing_) stop_play();
            pending_start_ = true;
            start_wait_ = delay;
        }
    } else if (c.stop_request.load(std::memory_order_acquire)) {
        c.stop_request.store(false, std::memory_order_relaxed);
        pending_start_ = false;
        stop_play();
    } else if (const uint32_t ms = c.fade_request.load(std::memory_order_acquire); ms != 0) {
        c.fade_request.store(0, std::memory_order_relaxed);
        if (playing_ && fade_left_ == 0) {
            const uint64_t n = std::max<uint64_t>(uint64_t(rate_) * ms / 1000, 1);
            fade_length_ = fade_left_ = uint32_t(std::min<uint64_t>(n, UINT32_MAX));
            fade_cos_ = 1.0;
            fade_sin_ = 0.0;
            const double step = std::numbers::pi / fade_length_;
            step_cos_ = std::cos(step);
            step_sin_ = std::sin(step);
            c.fading.store(true, std::memory_order_release);
        }
    }

    // A seek reaching a stopped sound is dropped: its caller shows the cue
    // position instead.
    const int64_t seek = c.seek_request.exchange(kNoFrame, std::memory_order_acq_rel);
    ramp_fresh_ = false;
    if (seek != kNoFrame && playing_) {
        const uint32_t r = ramp_frames(rate_);
        jump_target_ = uint64_t(std::max<int64_t>(seek, 0));
        ramp_state_ = 1;
        ramp_count_ = r - 1;
        ramp_gain_ = float(ramp_count_) / float(r);
        ramp_fresh_ = true;
    }
}

void CartSource::update_ducking() {
    if (!share_) {
        duck_target_ = 1.0f;
        return;
    }
    const float level = control_->level.load(std::memory_order_relaxed);
    const uint64_t d = share_->ducking_deck.load(std::memory_order_acquire);
    if (level < 1.0f && playing_) {
        if (d != deck_) share_->ducking_deck.store(deck_, std::memory_order_release);
        share_->duck_level.store(level, std::memory_order_relaxed);
    } else if (d == deck_) {
        uint64_t me = deck_;
        share_->ducking_deck.compare_exchange_strong(me, kNoDeck, std::memory_order_acq_rel);
    }
    duck_target_ = duck_target_for(d);
}

float CartSource::duck_target_for(uint64_t ducking) const {
    return (share_ && ducking != kNoDeck && ducking != deck_ && is_playlist_deck(deck_))
               ? share_->duck_level.load(std::memory_order_relaxed)
               : 1.0f;
}

void CartSource::begin_play() {
    PlayControl& c = *control_;
    if (!playing_) duck_gain_ = duck_target_;
    cursor_ = std::min(length_, saturating_mul(c.start_frame.load(std::memory_order_relaxed), channels_));
    fade_gain_ = 1.0f;
    fade_length_ = fade_left_ = 0;
    ramp_state_ = 0;
    ramp_gain_ = 1.0f;
    ramp_fresh_ = false;
    playing_ = true;
    segue_passed_ = false;
    segue_fired_ = false;
    awaiting_link_ = false;
    c.fading.store(false, std::memory_order_relaxed);
    c.segue_passed.store(false, std::memory_order_relaxed);
    c.ended.store(false, std::memory_order_relaxed);
    c.starts.store(c.starts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    c.playing.store(true, std::memory_order_release);
    const uint64_t requested = c.request_time.load(std::memory_order_relaxed);
    if (requested != kNone64) {
        const uint64_t now = clock_.now();
        c.start_latency.store(now > requested ? now - requested : 0, std::memory_order_release);
    }
    publish();
}

void CartSource::stop_play() {
    PlayControl& c = *control_;
    const bool was_playing = playing_;
    playing_ = false;
    fade_gain_ = 1.0f;
    fade_length_ = fade_left_ = 0;
    ramp_state_ = 0;
    ramp_gain_ = 1.0f;
    cursor_ = 0;
    segue_fired_ = true;  // a stopped sound starts nothing
    awaiting_link_ = false;
    c.fading.store(false, std::memory_order_relaxed);
    c.seek_target.store(kNoFrame, std::memory_order_relaxed);
    c.playing.store(false, std::memory_order_release);
    publish();
    if (was_playing && share_) {
        uint64_t me = deck_;
        share_->ducking_deck.compare_exchange_strong(me, kNoDeck, std::memory_order_acq_rel);
    }
}

// Steps taken at the start of every playing frame, in this order: fade,
// seek ramp, segue, end, duck slew, routine publication.
void CartSource::frame_step(size_t frame_in_block) {
    PlayControl& c = *control_;

    if (fade_left_ != 0) {
        if (--fade_left_ == 0) {
            stop_play();  // the fade's last frame is silent
            return;
        }
        const double nc = fade_cos_ * step_cos_ - fade_sin_ * step_sin_;
        const double ns = fade_sin_ * step_cos_ + fade_cos_ * step_sin_;
        fade_cos_ = nc;
        fade_sin_ = ns;
        fade_gain_ = float((fade_cos_ + 1.0) * 0.5);
    }

    if (ramp_state_ == 1) {
        if (ramp_fresh_) {
            ramp_fresh_ = false;  // the gain was set when the request was taken
        } else if (ramp_count_ != 0) {
            --ramp_count_;
            ramp_gain_ = float(ramp_count_) / float(ramp_frames(rate_));
        } else {
            // The jump frame itself stays silent.
            const uint64_t last = length_ >= channels_ ? length_ - channels_ : 0;
            cursor_ = std::min(last, saturating_mul(jump_target_, channels_));
            ramp_state_ = 2;
            publish();
        }
    } else if (ramp_state_ == 2) {
        const uint32_t r = ramp_frames(rate_);
        ++ramp_count_;
        ramp_gain_ = float(ramp_count_) / float(r);
        if (ramp_count_ >= r) {
            ramp_state_ = 0;
            ramp_gain_ = 1.0f;
        }
    }

    if (!segue_passed_ && segue_ != kNone64 && cursor_ >= saturating_mul(segue_, channels_)) {
        segue_passed_ = true;
        c.segue_passed.store(true, std::memory_order_release);
    }
    if (segue_passed_ && !segue_fired_) try_segue(frame_in_block);

    if (cursor_ >= length_) {
        playing_ = false;
        awaiting_link_ = false;
        fade_gain_ = 1.0f;
        fade_length_ = fade_left_ = 0;
        c.fading.store(false, std::memory_order_relaxed);
        c.ended.store(true, std::memory_order_relaxed);
        c.playing.store(false, std::memory_order_release);
        publish();
        if (share_) {
            uint64_t me = deck_;
            share_->ducking_deck.compare_exchange_strong(me, kNoDeck, std::memory_order_acq_rel);
        }
        return;
    }

    if (duck_gain_ != duck_target_) {
        if (duck_gain_ < duck_target_) {
            duck_gain_ = std::min(duck_target_, duck_gain_ + duck_step_);
        } else {
            duck_gain_ = std::max(duck_target_, duck_gain_ - duck_step_);
        }
    }

    if (++publish_count_ >= kPublishEvery) publish();
}

// The next deck of a sequence starts on this frame. When its slot lock is
// busy (the user-interface thread is installing or clearing it right now)
// the start is tried again at every following frame, also after the sound
// reached its end: a missed segue is dead air. A fade, a stop or a close
// ends the attempts.
void CartSource::try_segue(size_t frame_in_block) {
    // A fading sound is on its way out: it starts nothing.
    if (!share_ || fade_left_ != 0) {
        segue_fired_ = true;
        return;
    }
    const uint64_t next = share_->next_deck[deck_ < kDeckCount ? deck_ : 0].load(std::memory_order_relaxed);
    if (!valid_deck(deck_) || !valid_deck(next)) {
        segue_fired_ = true;
        // Only a sound that still plays can be linked later; one that
        // has ended starts nothing any more.
        awaiting_link_ = playing_ && valid_deck(deck_);
        return;
    }
    // The next sound is pulled in whole blocks too; tell it how far into
    // the block this frame lies, as audio time, so it lands on this frame
    // whatever its rate.
    const uint64_t delay_ns = uint64_t(frame_in_block) * 1'000'000'000ull / rate_;
    if (share_->try_start_next(next, control_.get(), delay_ns) == DeckShare::SegueStart::Done) {
        segue_fired_ = true;
    }
}

void CartSource::publish() {
    PlayControl& c = *control_;
    c.position.store(cursor_ / channels_, std::memory_order_relaxed);
    const float before = c.peak.load(std::memory_order_relaxed);
    if (peak_ > before) c.peak.store(peak_, std::memory_order_relaxed);
    publish_count_ = 0;
    peak_ = 0.0f;
}

void CartSource::emit(float* out, size_t frames, float gain) {
    const size_t n = frames * channels_;
    const int16_t* src = samples_.data() + cursor_;
    const float g = gain * kSampleScale;
    float peak = peak_;
    for (size_t k = 0; k < n; ++k) {
        const float x = float(src[k]) * g;
        out[k] = x;
        peak = std::max(peak, std::fabs(x));
    }
    peak_ = peak;
}

}  // namespace vyr::engine
