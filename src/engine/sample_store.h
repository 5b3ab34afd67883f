// Memory for a sound's 16-bit samples: grown while the file decodes, then
// handed over, trimmed, as the shared array that decks and caches hold.
//
// On Linux the samples live in a mapping of their own inside a larger
// reservation of address space, so growing never moves or copies them:
// the next stretch of the reservation is made writable, and pages cost
// memory only once written. The reservation is aligned to, and advised
// for, large pages as a whole, so the advice never splits it. Past the
// reservation the kernel moves the mapping's page tables (still no copy).
//
// Writing a fresh page makes the kernel zero it first, which for a long
// file costs as much as a good part of decoding. So the memory of a freed
// sound is kept (two blocks, kMaxRecycledBytes in all) and the next decode
// writes into it instead; the kernel may still take those pages back
// under memory pressure.
//
// Even so, on a virtual machine the zeroing of fresh pages can cost as
// much as decoding a plain WAV file. The length the file states is made
// writable at once, and a long sound gets one helper thread that makes
// the next pages ready in large chunks while the decoder works (at most
// kWarmLead ahead of the writer, never past the length the file states or
// asked for), so the zeroing can run beside the decoding. One helper
// zeroes each page once, as the writer's own faults would: several
// contended for the same page tables and cost more CPU than the pages
// themselves, and on a loaded machine they hid nothing. The large-page
// advice stays where memory is fragmented: the kernel then compacts,
// which costs about what zeroing the sound as small pages costs anyway,
// and the large pages it frees serve the next decode.
//
// Elsewhere the store falls back to realloc.
//
// Threads: a store belongs to the decoding thread; the shared array it
// hands over may be dropped on any thread but an audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/shared_array.h"

namespace vyr::engine {

class SampleStore {
public:
    SampleStore() = default;
    ~SampleStore();
    SampleStore(const SampleStore&) = delete;
    SampleStore& operator=(const SampleStore&) = delete;

    // Makes room for at least `samples`. The first call may take the memory
    // of a freed sound. False when memory or address space ran out (the
    // samples kept so far stay valid).
    bool grow(uint64_t samples);

    int16_t* data() const { return data_; }
    uint64_t capacity() const { return capacity_; }

    // The length the file states, uncapped: the first grow makes up to it
    // writable (at most kMaxStatedBytes), and the helper thread may make
    // pages ready up to it (never more than kWarmLead ahead of the writer),
    // and also up to any length asked for with grow.
    void expect(uint64_t samples) { expected_bytes_ = samples * sizeof(int16_t); }

    // How many samples the decoder has written so far (the helper thread
    // stays just ahead of it).
    void wrote(uint64_t samples) { written_bytes_.store(samples * sizeof(int16_t), std::memory_order_relaxed); }

    // Hands over the first `count` samples and gives the rest back to the
    // system; the store is empty afterwards.
    SharedArray<int16_t> release(uint64_t count);

    // Memory of freed sounds held for the next decode, at most this much.
    static constexpr uint64_t kMaxRecycledBytes = uint64_t{256} << 20;
    // Bytes held for reuse right now (tests and benchmarks).
    static uint64_t recycled_bytes();
    // Gives every held block back to the system.
    static void drop_recycled();

    // Pages made ready ahead of the writer, the length from which a sound
    // gets the helper, and how much it makes ready per call: a large chunk
    // is one walk of the page tables instead of many.
    static constexpr uint64_t kWarmLead = uint64_t{64} << 20;
    static constexpr uint64_t kWarmFrom = uint64_t{16} << 20;
    static constexpr uint64_t kWarmChunk = uint64_t{16} << 20;
    // The most of a stated length made writable in one go (address space
    // only; pages still cost nothing until written).
    static constexpr uint64_t kMaxStatedBytes = uint64_t{4} << 30;

private:
    void warm(uint64_t asked_bytes);
    void start_warming(uint64_t from);
    void stop_warming();

    int16_t* data_ = nullptr;
    uint64_t capacity_ = 0;  // samples writable now
    uint64_t reserved_ = 0;  // bytes of address space held, writable or not
    uint64_t expected_bytes_ = 0;
    std::thread warmer_;
    std::atomic<bool> stop_warming_{false};
    std::atomic<uint64_t> written_bytes_{0};
    std::atomic<uint64_t> warm_limit_{0};  // the most asked for, never past what is writable
};

}  // namespace vyr::engine
