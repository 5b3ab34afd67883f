// Sections: lock-free queue, slot and rate group, adding and releasing
// (non-audio side), rendering (audio side).
#include "engine/mixer.h"

#include <soxr.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace vyr::engine {

namespace {

constexpr int kMaxChannels = 32;

// A stopped source is skipped only after this much silence has gone
// through its resampler, so the filter's tail has played out and its state
// is all zeros: skipping is then indistinguishable from resampling silence.
constexpr size_t kIdleFlushFrames = 8192;

// 16-bit sources want no more than libsoxr's medium quality (16-bit
// precision); it costs a little less than the high-quality recipe.
constexpr unsigned long kSoxrQuality = SOXR_MQ;

// Source frames per resampler call, always the same (see resample_block),
// and room for the most that libsoxr hands out at once. Larger blocks cost
// less per second but pull a source further ahead of what is heard (a
// stop takes effect up to one block later); 1024 is about 23 ms at 44.1 kHz.
constexpr size_t kInBlock = 1024;
constexpr size_t kBurstFrames = 8192;

// Adds `frames` frames of `src` (sc channels) to `dst` (dc channels).
// Equal counts map one to one; mono feeds every output channel; a mono
// output takes the average; otherwise channel k goes to channel k and
// channels the other side lacks are left out.
void add_mapped(const float* src, int sc, float* dst, int dc, size_t frames) {
    if (sc == dc) {
        const size_t n = frames * static_cast<size_t>(sc);
        for (size_t i = 0; i < n; ++i) dst[i] += src[i];
    } else if (sc == 1) {
        for (size_t f = 0; f < frames; ++f) {
            const float x = src[f];
            float* d = dst + f * static_cast<size_t>(dc);
            for (int c = 0; c < dc; ++c) d[c] += x;
        }
    } else if (dc == 1) {
        const float scale = 1.0f / static_cast<float>(sc);
        for (size_t f = 0; f < frames; ++f) {
            const float* s = src + f * static_cast<size_t>(sc);
            float sum = 0.0f;
            for (int c = 0; c < sc; ++c) sum += s[c];
            dst[f] += sum * scale;
        }
    } else {
        const int common = std::min(sc, dc);
        for (size_t f = 0; f < frames; ++f) {
            const float* s = src + f * static_cast<size_t>(sc);
            float* d = dst + f * static_cast<size_t>(dc);
            for (int c = 0; c < common; ++c) d[c] += s[c];
        }
    }
}

}  // namespace

// ---- Lock-free queue --------------------------------------------------------

// One producer, one consumer, fixed capacity, storage made up front.
template <class T>
class Mixer::SpscQueue {
public:
    explicit SpscQueue(size_t capacity) : items_(capacity + 1) {}

    // Producer side.
    bool push(T v) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t next = (tail + 1) % items_.size();
        if (next == head_.load(std::memory_order_acquire)) return false;
        items_[tail] = v;
        tail_.store(next, std::memory_order_release);
        return true;
    }

    // Consumer side.
    bool pop(T& v) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        v = items_[head];
        head_.store((head + 1) % items_.size(), std::memory_order_release);
        return true;
    }

private:
    std::vector<T> items_;
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

// ---- Slot -------------------------------------------------------------------

struct Mixer::Slot {
    std::unique_ptr<SampleSource> source;
    Mixer::SourceId id = 0;
    int channels = 0;
    RateGroup* group = nullptr;  // null when the source runs at the output rate
    std::vector<float> in;       // one pull: kChunkFrames, or kInBlock in a rate group
    std::atomic<bool> remove_requested{false};

    // Audio side only.
    bool done = false;
};

// The bus of one foreign source rate: its sources are summed here in the
// output's channel layout, then converted together.
struct Mixer::RateGroup {
    uint32_t rate = 0;
    int channels = 0;            // the output's
    soxr_t resampler = nullptr;
    std::vector<float> in;       // kInBlock frames of the summed sources
    std::vector<float> pending;  // converted frames not mixed yet
    size_t pending_frames = 0;
    size_t pending_capacity = 0;  // in frames

    // Audio side only.
    size_t discard = 0;  // warm-up silence still inside the resampler, dropped first
    size_t idle_frames = 0;
    bool registered = false;  // in active_groups_

    ~RateGroup() {
        if (resampler) soxr_delete(resampler);
    }

    // One fixed-size block of `in` through the resampler; everything it
    // gives goes to `pending`. Because libsoxr always sees the same call,
    // its internal buffers stop growing once it has been warmed up.
    // Returns false when the resampler failed.
    bool convert_block() {
        size_t used = 0, made = 0;
        const soxr_error_t err = soxr_process(resampler, in.data(), kInBlock, &used,
                                              pending.data() + pending_frames * static_cast<size_t>(channels),
                                              pending_capacity - pending_frames, &made);
        pending_frames += made;
        if (discard > 0) {
            const size_t d = std::min(discard, pending_frames);
            drop_pending(d);
            discard -= d;
        }
        return err == nullptr;
    }

    void drop_pending(size_t frames) {
        const size_t ch = static_cast<size_t>(channels);
        std::copy(pending.begin() + static_cast<std::ptrdiff_t>(frames * ch),
                  pending.begin() + static_cast<std::ptrdiff_t>(pending_frames * ch), pending.begin());
        pending_frames -= frames;
    }
};

// ---- Adding and releasing (non-audio side) ----------------------------------

Mixer::Mixer(uint32_t sample_rate, uint16_t channels, size_t capacity)
    : rate_(sample_rate == 0 ? 48000 : sample_rate),
      channels_(channels == 0 ? 2 : channels),
      capacity_(std::max<size_t>(capacity, 1)),
      added_(std::make_unique<SpscQueue<Slot*>>(capacity_)),
      done_(std::make_unique<SpscQueue<Slot*>>(capacity_)) {
    assert(sample_rate > 0 && channels > 0);
    active_.reserve(capacity_);
    active_groups_.reserve(kMaxRateGroups);
}

Mixer::~Mixer() = default;

Result<Mixer::RateGroup*> Mixer::group_for_rate_locked(uint32_t sr) {
    for (const auto& g : groups_)
        if (g->rate == sr) return g.get();
    if (groups_.size() >= kMaxRateGroups)
        return make_error(fmt::format("Can't convert {} Hz to {} Hz: too many sample rates on one output", sr, rate_));

    auto g = std::make_unique<RateGroup>();
    g->rate = sr;
    g->channels = channels_;
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(kSoxrQuality, 0);
    g->resampler = soxr_create(static_cast<double>(sr), static_cast<double>(rate_),
                               static_cast<unsigned>(channels_), &err, &io, &q, nullptr);
    if (!g->resampler || err)
        return make_error(fmt::format("Can't convert {} Hz to {} Hz: {}", sr, rate_,
                                      err ? err : "resampler failed"));
    g->in.assign(kInBlock * static_cast<size_t>(channels_), 0.0f);
    // Room for a block's worth of leftovers plus libsoxr's largest burst.
    const double ratio = static_cast<double>(rate_) / static_cast<double>(sr);
    g->pending_capacity = kChunkFrames + kBurstFrames + static_cast<size_t>(std::ceil(4.0 * kInBlock * ratio));
    g->pending.assign(g->pending_capacity * static_cast<size_t>(channels_), 0.0f);
    // libsoxr grows its internal buffers during its first blocks: run a
    // second of silence through it here, so the audio thread finds them
    // full grown. The silence still inside the filter is dropped first on
    // the audio thread, which keeps the group's timing as if the resampler
    // had started fresh.
    const size_t warm_blocks = static_cast<size_t>(sr) / kInBlock + 8;
    for (size_t i = 0; i < warm_blocks; ++i) {
        if (!g->convert_block())
            return make_error(fmt::format("Can't convert {} Hz to {} Hz: {}", sr, rate_,
                                          soxr_error(g->resampler)));
        g->pending_frames = 0;
    }
    g->discard = static_cast<size_t>(std::max(0.0, std::round(soxr_delay(g->resampler))));
    groups_.push_back(std::move(g));
    return groups_.back().get();
}

Result<Mixer::SourceId> Mixer::add(std::unique_ptr<SampleSource> source) {
    if (!source) return make_error("No source to play");
    const int sc = source->channels();
    const int sr = source->sample_rate();
    if (sc < 1 || sc > kMaxChannels || sr < 1)
        return make_error(fmt::format("Unsupported audio format: {} Hz, {} channels", sr, sc));

    auto slot = std::make_unique<Slot>();
    slot->channels = sc;
    const bool direct = static_cast<uint32_t>(sr) == rate_;
    slot->in.assign((direct ? kChunkFrames : kInBlock) * static_cast<size_t>(sc), 0.0f);
    slot->source = std::move(source);

    std::lock_guard guard(lock_);
    release_locked();
    if (owned_.size() >= capacity_)
        return make_error(fmt::format("Too many sounds on one output (at most {})", capacity_));
    if (!direct) {
        auto group = group_for_rate_locked(static_cast<uint32_t>(sr));
        if (!group) return make_error(group.error());
        slot->group = *group;
    }
    slot->id = next_id_++;
    Slot* raw = slot.get();
    owned_.push_back(std::move(slot));
    const bool queued = added_->push(raw);
    assert(queued);  // owned_ bounds what can be in flight
    (void)queued;
    return raw->id;
}

void Mixer::remove(SourceId id) {
    std::lock_guard guard(lock_);
    for (const auto& s : owned_) {
        if (s->id == id) {
            s->remove_requested.store(true, std::memory_order_release);
            return;
        }
    }
}

size_t Mixer::release_finished() {
    std::lock_guard guard(lock_);
    return release_locked();
}

size_t Mixer::release_locked() {
    size_t n = 0;
    Slot* back = nullptr;
    while (done_->pop(back)) {
        auto it = std::find_if(owned_.begin(), owned_.end(),
                               [back](const auto& p) { return p.get() == back; });
        if (it != owned_.end()) {
            owned_.erase(it);
            ++n;
        }
    }
    return n;
}

size_t Mixer::live_count() const {
    std::lock_guard guard(lock_);
    return owned_.size();
}

// ---- Rendering (audio side) -------------------------------------------------

void Mixer::mix_slot(Slot& s, float* out, size_t frames) {
    if (s.source->idle()) return;
    s.source->pull(s.in.data(), frames);
    add_mapped(s.in.data(), s.channels, out, channels_, frames);
}

bool Mixer::resample_group_block(RateGroup& g) {
    std::fill(g.in.begin(), g.in.end(), 0.0f);
    for (Slot* s : active_) {
        if (s->group != &g || s->done || s->source->idle()) continue;
        s->source->pull(s->in.data(), kInBlock);
        add_mapped(s->in.data(), s->channels, g.in.data(), channels_, kInBlock);
    }
    return g.convert_block();
}

void Mixer::mix_group(RateGroup& g, float* out, size_t frames) {
    bool live = false;
    for (Slot* s : active_)
        if (s->group == &g && !s->done && !s->source->idle()) {
            live = true;
            break;
        }
    // Once everything in the group has been silent long enough for the
    // filter's tail to play out, its state is all zeros: skipping the
    // conversion is then the same as converting silence (and what is still
    // pending is silence too).
    if (!live && g.idle_frames >= kIdleFlushFrames) {
        g.pending_frames = 0;
        return;
    }
    // A healthy resampler gives output for every block; the bound only
    // keeps a failing one from spinning.
    for (int guard = 0; g.pending_frames < frames && guard < 64; ++guard)
        if (!resample_group_block(g)) break;
    const size_t have = std::min(frames, g.pending_frames);
    add_mapped(g.pending.data(), g.channels, out, channels_, have);
    g.drop_pending(have);
    g.idle_frames = live ? 0 : g.idle_frames + frames;
}

void Mixer::hand_back_done() {
    size_t kept = 0;
    for (size_t i = 0; i < active_.size(); ++i) {
        Slot* s = active_[i];
        if (!s->done) s->done = s->remove_requested.load(std::memory_order_acquire) ||
                                 s->source->finished();
        // The queue has room for every live slot; should a push fail all
        // the same, the slot stays (silent) and goes back next time.
        if (s->done && done_->push(s)) continue;
        active_[kept++] = s;
    }
    active_.resize(kept);  // shrinking never allocates
}

bool Mixer::retire(std::chrono::nanoseconds wait) {
    retired_.store(true, std::memory_order_seq_cst);
    const auto until = std::chrono::steady_clock::now() + wait;
    while (rendering_.load(std::memory_order_seq_cst)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

void Mixer::render(float* out, size_t frames) {
    const size_t ch = channels_;
    rendering_.store(true, std::memory_order_seq_cst);
    if (retired_.load(std::memory_order_seq_cst)) {
        std::fill(out, out + frames * ch, 0.0f);
        rendering_.store(false, std::memory_order_release);
        return;
    }
    Slot* incoming = nullptr;
    while (active_.size() < capacity_ && added_->pop(incoming)) {
        active_.push_back(incoming);
        RateGroup* g = incoming->group;
        if (g && !g->registered && active_groups_.size() < kMaxRateGroups) {
            g->registered = true;
            active_groups_.push_back(g);
        }
    }
    hand_back_done();

    std::fill(out, out + frames * ch, 0.0f);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kChunkFrames, frames - done);
        float* block = out + done * ch;
        for (Slot* s : active_)
            if (!s->done && !s->group) mix_slot(*s, block, n);
        for (RateGroup* g : active_groups_) mix_group(*g, block, n);
        done += n;
    }
    for (size_t i = 0; i < frames * ch; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    rendering_.store(false, std::memory_order_release);
}

}  // namespace vyr::engine
