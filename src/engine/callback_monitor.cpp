/*
 * Feeds silence to the mixer and uses the pulls themselves as a measure of the output's pace. pull
 * counts samples and calls stamp at every 16th; stamp reads the clock, judges the race over a
 * window and detects where a new callback began. The counters belong to the audio thread alone,
 * while results leave through relaxed atomics, so a reader may see an interval and a frame count
 * from different callbacks.
 */
#include "engine/callback_monitor.h"

#include <algorithm>
#include <cassert>

namespace vyr::engine {

CallbackMonitor::CallbackMonitor(std::shared_ptr<OutputStats> stats,
                                 std::shared_ptr<std::atomic<bool>> race_flag,
                                 uint64_t slack_frames, uint32_t rate, uint16_t channels,
                                 audioio::ClockSource clock)
    : stats_(std::move(stats)),
      race_(std::move(race_flag)),
      clock_(clock),
      slack_(slack_frames),
      rate_(rate == 0 ? 1 : rate),
      channels_(channels == 0 ? 1 : channels) {
    assert(stats_ && race_);
}

void CallbackMonitor::pull(float* out, size_t frames) {
    size_t left = frames * channels_;
    std::fill(out, out + left, 0.0f);
    // Same counts as stepping sample by sample, stamping at every 16th.
    while (left > 0) {
        // The count towards the next stamp carries over between pulls: 20 samples give one stamp
        // and leave 4, so the next pull stamps after 12.
        const uint32_t to_stamp = kStampEvery - stamp_counter_;
        if (left < to_stamp) {
            window_samples_ += left;
            callback_samples_ += static_cast<uint32_t>(left);
            stamp_counter_ += static_cast<uint32_t>(left);
            return;
        }
        window_samples_ += to_stamp;
        callback_samples_ += to_stamp;
        stamp_counter_ = 0;
        left -= to_stamp;
        stamp();
    }
}

void CallbackMonitor::stamp() {
    const uint64_t now = clock_.now();
    stats_->last_stamp.store(now, std::memory_order_relaxed);
    if (window_start_ == 0) window_start_ = now;

    // Racing: more frames in the window than real time allows, with slack
    // for buffers filled ahead at start and for jitter.
    const double t = static_cast<double>(now > window_start_ ? now - window_start_ : 0) / 1e9;
    const uint64_t frames = window_samples_ / channels_;
    const bool window_over = t >= kWindowSeconds;
    // At 48000 Hz with a slack of 36288, the limit after 2 seconds is 36288 + 144000 = 180288
    // frames, while real time needs 96000. The flag can go up at any stamp, but comes down only
    // when a window ends within the limit.
    if (static_cast<double>(frames) > static_cast<double>(slack_) + rate_ * t * 1.5) {
        race_->store(true, std::memory_order_relaxed);
        if (window_over) {
            window_start_ = now;
            window_samples_ = 0;
        }
    } else if (window_over) {
        race_->store(false, std::memory_order_relaxed);
        window_start_ = now;
        window_samples_ = 0;
    }

    const uint64_t gap = now > previous_stamp_ ? now - previous_stamp_ : 0;
    // This stamp falls 16 samples or fewer into the new callback, and those are counted to the old
    // one. With steady callbacks the shift cancels out, as the previous start was shifted too. The
    // first gap has no earlier start, so it publishes nothing.
    if (gap > kCallbackGapNs) {
        if (callback_start_ != 0) {
            stats_->interval.store(static_cast<int64_t>(now - callback_start_),
                                   std::memory_order_relaxed);
            stats_->frames_per_callback.store(callback_samples_ / channels_,
                                              std::memory_order_relaxed);
        }
        callback_start_ = now;
        callback_samples_ = 0;
    }
    previous_stamp_ = now;
}

// At 48000 Hz a fixed buffer of 512 gives 1536 + 24000 = 25536 frames, and no fixed buffer 36288.
uint64_t output_monitor_slack(const std::optional<uint32_t>& fixed_buffer, uint32_t rate) {
    const uint64_t buffers = fixed_buffer ? 3ull * *fixed_buffer : 12288ull;
    return buffers + rate / 2;
}

}  // namespace vyr::engine
