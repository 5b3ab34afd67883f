// The mixer of one output: sums pull-style sources of any rate and channel
// count into the output's format.
//
// Threads. add(), remove() and release_finished() belong to the non-audio
// side (in practice the user-interface thread; they serialise among
// themselves with a lock that the audio thread never touches). render()
// belongs to the output's audio thread and follows the callback contract of
// sample_source.h: everything it touches (slots, resampler states, scratch
// buffers) is made by the constructor or by add(), so it never allocates,
// frees or waits.
//
// Rate groups. Sources at the output's rate are mixed straight in. Sources
// at another rate are first summed, at their own rate and in the output's
// channel layout, into the bus of their rate group, and each group's bus
// goes through one libsoxr resampler: fifteen 44.1 kHz decks cost one
// conversion, not fifteen, and sounds of one rate keep their timing
// against each other to the frame. Groups are made by add() and live as
// long as the mixer (an output meets only a handful of rates).
//
// Hand-over. add() prepares a slot (the source, its scratch buffer, its
// rate group) and pushes it through a fixed-size lock-free queue; render() takes new slots at the start of each callback.
// A finished or removed source goes back through a second queue and is
// destroyed by the next add() or release_finished() on the non-audio side.
// Capacity is fixed: add() refuses a source when `capacity` slots are alive
// (playing, queued or waiting to be freed), so neither queue can overflow.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/sample_source.h"
#include "util/result.h"

namespace vyr::engine {

class Mixer {
public:
    using SourceId = uint64_t;

    // Blocks of at most this many output frames are mixed at a time, so the
    // scratch buffers do not depend on the device's buffer size.
    static constexpr size_t kChunkFrames = 1024;
    static constexpr size_t kDefaultCapacity = 64;
    // Distinct foreign source rates one output can convert.
    static constexpr size_t kMaxRateGroups = 16;

    // UI thread. The output's format; `capacity` is the most sources alive
    // at once (the output's CallbackMonitor counts as one).
    Mixer(uint32_t sample_rate, uint16_t channels, size_t capacity = kDefaultCapacity);
    // Any thread, once no stream pulls this mixer any more (the stream's
    // callback holds a shared handle, so this is automatic).
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Any thread.
    uint32_t sample_rate() const { return rate_; }
    uint16_t channels() const { return channels_; }
    size_t capacity() const { return capacity_; }

    // UI thread. Takes the source, prepares its converter and queues it for
    // the audio thread, which pulls it from its next callback on. Frees the
    // sources handed back since the last call first. Fails (and destroys the
    // source here) when the mixer is full, the source's format is unusable
    // or the resampler can't be made.
    Result<SourceId> add(std::unique_ptr<SampleSource> source);

    // UI thread. Asks the audio thread to drop the source at its next
    // callback; it is then handed back and freed like a finished one. An
    // unknown or already released id is ignored.
    void remove(SourceId id);

    // UI thread. Destroys the sources the audio thread has handed back;
    // returns how many.
    size_t release_finished();

    // UI thread. Sources added and not yet released.
    size_t live_count() const;

    // UI thread. Takes the mixer out of play without waiting for its
    // stream to close (which may hang on a hung driver): every later
    // render writes silence and touches no source, so its sources may be
    // put on another output at once. Returns once no render is under way,
    // waiting for one that is at most `wait` (one callback's work; a
    // stalled stream calls none); false when that was not enough.
    bool retire(std::chrono::nanoseconds wait = std::chrono::milliseconds(100));

    // Audio thread. Overwrites `out` with `frames` interleaved frames of the
    // mix (channels() values each), clipped to -1..1. Any frame count works.
    void render(float* out, size_t frames);

private:
    struct Slot;
    struct RateGroup;
    template <class T>
    class SpscQueue;

    Result<RateGroup*> group_for_rate_locked(uint32_t rate);  // lock_ held
    void mix_slot(Slot& s, float* out, size_t frames);
    void mix_group(RateGroup& g, float* out, size_t frames);
    bool resample_group_block(RateGroup& g);
    void hand_back_done();
    size_t release_locked();  // lock_ held

    const uint32_t rate_;
    const uint16_t channels_;
    const size_t capacity_;

    // Non-audio side.
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Slot>> owned_;
    std::vector<std::unique_ptr<RateGroup>> groups_;  // never shrinks: the audio side holds pointers
    SourceId next_id_ = 1;

    // Between the sides.
    std::unique_ptr<SpscQueue<Slot*>> added_;
    std::unique_ptr<SpscQueue<Slot*>> done_;

    // Between the sides: retire() raises the first, render() holds the
    // second up while it runs (sequentially consistent, so one of them
    // sees the other).
    std::atomic<bool> retired_{false};
    std::atomic<bool> rendering_{false};

    // Audio side.
    std::vector<Slot*> active_;  // reserved to capacity_; never grows past it
    std::vector<RateGroup*> active_groups_;  // reserved to kMaxRateGroups
};

}  // namespace vyr::engine
