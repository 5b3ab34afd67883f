/*
 * Turns the deck's starts and seeks into atomic stores for the source; a seek while stopped waits
 * in seek_target until a start takes it.
 */
#include "engine/play_control.h"

namespace vyr::engine {

void PlayControl::request_start(bool skip_lead_in, uint64_t request_time_ns) {
    // Taking the cue empties it, so it serves one start; a cue at frame 0 still counts.
    const int64_t cued = seek_target.exchange(kNoFrame, std::memory_order_acq_rel);
    const uint64_t from = cued >= 0 ? static_cast<uint64_t>(cued) : normal_start_frame(skip_lead_in);
    start_frame.store(from, std::memory_order_relaxed);
    request_time.store(request_time_ns, std::memory_order_relaxed);
    start_delay.store(0, std::memory_order_relaxed);
    start_request.store(true, std::memory_order_release);
}

void PlayControl::request_seek(uint64_t frame) {
    // Uncapped, a frame of 2^64 - 1 would turn into -1, which is kNoFrame.
    const int64_t f = frame > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(frame);
    if (playing.load(std::memory_order_acquire)) {
        seek_request.store(f, std::memory_order_release);
    } else {
        seek_target.store(f, std::memory_order_release);
        position.store(frame, std::memory_order_relaxed);
    }
}

std::optional<double> PlayControl::take_start_latency_ms() {
    const uint64_t ns = start_latency.exchange(kNone64, std::memory_order_acq_rel);
    if (ns == kNone64) return std::nullopt;
    // Nanoseconds to milliseconds: 2,500,000 gives 2.5.
    return double(ns) / 1e6;
}

}  // namespace vyr::engine
