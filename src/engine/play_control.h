// PlayControl: the control block one installed sound shares between its
// deck (user-interface thread) and its CartSource (the output's audio
// thread).
//
// The deck writes requests, the source takes them at its next block and
// publishes what it did. Every field is one lock-free atomic word with one
// writer, except where noted: the start fields are also written by another
// deck's source when it starts this sound at its segue point (under this
// deck's slot lock in DeckShare), and four values are handed over with an
// exchange (the seek request, the seek target, the start latency and the
// peak). A request flag is stored with release after the values it refers
// to and loaded with acquire before them.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "util/clock.h"

namespace vyr::engine {

// "None" for the signed frame fields (seek request, seek target).
inline constexpr int64_t kNoFrame = -1;

struct PlayControl {
    // --- requests (user-interface thread) ---
    std::atomic<uint64_t> start_frame{0};     // frame the next start plays from
    std::atomic<uint64_t> request_time{0};    // ns since start of the pending start; kNone64 = automatic
    std::atomic<uint64_t> segue_frame{kNone64};  // the next deck of a sequence starts here
    std::atomic<uint64_t> in_frame{0};        // the sound's normal start frame
    std::atomic<uint64_t> lead_in_frame{0};   // first audible frame; set at creation
    // Where a playing sound jumps to (seek with ramps). The source takes it
    // with an exchange; one that reaches a stopped sound is dropped.
    std::atomic<int64_t> seek_request{kNoFrame};
    // Where the next start of a stopped sound plays from instead of the in
    // frame (the "cue position"). A starter takes it with an exchange; the
    // source clears it when it stops the sound.
    std::atomic<int64_t> seek_target{kNoFrame};
    std::atomic<uint32_t> fade_request{0};    // fade-out length in ms; 0 = none; the source clears it
    // How far into the block that takes the start the start belongs, in
    // nanoseconds of audio. Written only by a segue start (0 otherwise), so
    // that the next deck begins on the segue frame even though both
    // sources are pulled in whole blocks.
    std::atomic<uint64_t> start_delay{0};
    // Which output's mixer pulls this sound and in what turn: the output
    // index in the top 16 bits, then a number that grows with every source
    // added. A mixer pulls its sources in the order they were added, so a
    // segue start can tell whether the next sound is pulled before or after
    // the one that starts it within a block. kNone64 while not on a mixer.
    std::atomic<uint64_t> mix_order{kNone64};
    std::atomic<float> level{1.0f};           // < 1: this sound ducks the playlist players to it
    std::atomic<bool> start_request{false};
    std::atomic<bool> stop_request{false};
    std::atomic<bool> closed{false};          // the sound was dropped: the source must end

    // --- published by the source (audio thread) ---
    std::atomic<uint64_t> position{0};        // frames; also written by a seek while stopped
    std::atomic<uint64_t> start_latency{kNone64};  // ns from request to first frame; taken by exchange
    std::atomic<float> peak{0.0f};            // largest output magnitude since last taken
    std::atomic<bool> fading{false};
    std::atomic<bool> playing{false};         // also true while fading
    std::atomic<bool> ended{false};           // played to its last sample
    std::atomic<bool> segue_passed{false};    // position passed the segue frame since the start
    // Starts taken so far. A sound that starts and ends between two frames
    // never shows as playing to the frame loop; its start still shows here.
    std::atomic<uint32_t> starts{0};

    // --- kept by the user-interface thread alone ---
    uint32_t starts_noticed = 0;              // `starts` as the frame loop last took it

    // --- the protocols (user-interface thread unless said otherwise) ---

    // User-interface thread. The start protocol: plays from the seek target
    // when one is pending, else from the in frame (raised to the lead-in
    // frame when `skip_lead_in`). `request_time` is now_ns() for a
    // pressed start, kNone64 for an automatic one (no latency measured).
    void request_start(bool skip_lead_in, uint64_t request_time_ns);

    // User-interface thread. Stop: the source rewinds to frame 0 and drops
    // the seek target.
    void request_stop() { stop_request.store(true, std::memory_order_release); }

    // User-interface thread. Fade out over `ms` (at least 1) and stop. Taken
    // only by a playing source that is not fading yet; otherwise dropped.
    void request_fade(uint32_t ms) {
        fade_request.store(ms == 0 ? 1 : ms, std::memory_order_release);
    }

    // User-interface thread. Seek to `frame` (the caller caps it at the
    // last frame): a playing sound ramps down, jumps and ramps up; a stopped
    // one shows the position and starts there next time.
    void request_seek(uint64_t frame);

    // User-interface thread. The start latency measured since the last
    // call, in milliseconds.
    std::optional<double> take_start_latency_ms();

    // User-interface thread. The peak since the last call (then 0).
    float take_peak() { return peak.exchange(0.0f, std::memory_order_relaxed); }

    // Any thread. Where a plain (non-cued) start plays from.
    uint64_t normal_start_frame(bool skip_lead_in) const {
        const uint64_t in = in_frame.load(std::memory_order_relaxed);
        const uint64_t lead = lead_in_frame.load(std::memory_order_relaxed);
        return skip_lead_in && lead > in ? lead : in;
    }
};

static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace vyr::engine
