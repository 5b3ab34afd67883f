// Sections: lock-free queue, slot (converter of one source), adding and
// releasing (non-audio side), rendering (audio side).
#include "engine/mixer.h"

#include <soxr.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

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
    soxr_t resampler = nullptr;  // null when the source runs at the output rate
    std::vector<float> in;       // one pull: kChunkFrames, or kInBlock when resampling
    std::vector<float> pending;  // resampled frames not mixed yet (source channels)
    size_t pending_frames = 0;
    size_t pending_capacity = 0;  // in frames
    std::atomic<bool> remove_requested{false};

    // Audio side only.
    size_t discard = 0;  // warm-up silence still inside the resampler, dropped first
    size_t idle_frames = 0;
    bool done = false;

    ~Slot() {
        if (resampler) soxr_delete(resampler);
    }

    // One fixed-size block of input through the resampler; everything it
    // gives goes to `pending`. Because libsoxr always sees the same call,
    // its internal buffers stop growing once add() has warmed it up.
    // Returns false when the resampler failed.
    bool resample_block(bool silence) {
        const size_t ch = static_cast<size_t>(channels);
        if (silence) std::fill(in.begin(), in.end(), 0.0f);
        else source->pull(in.data(), kInBlock);
        size_t used = 0, made = 0;
        const soxr_error_t err =
            soxr_process(resampler, in.data(), kInBlock, &used, pending.data() + pending_frames * ch,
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
}

Mixer::~Mixer() = default;

Result<Mixer::SourceId> Mixer::add(std::unique_ptr<SampleSource> source) {
    if (!source) return make_error("No source to play");
    const int sc = source->channels();
    const int sr = source->sample_rate();
    if (sc < 1 || sc > kMaxChannels || sr < 1)
        return make_error(fmt::format("Unsupported audio format: {} Hz, {} channels", sr, sc));

    auto slot = std::make_unique<Slot>();
    slot->channels = sc;
    if (static_cast<uint32_t>(sr) == rate_) {
        slot->in.assign(kChunkFrames * static_cast<size_t>(sc), 0.0f);
    } else {
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(kSoxrQuality, 0);
        slot->resampler = soxr_create(static_cast<double>(sr), static_cast<double>(rate_),
                                      static_cast<unsigned>(sc), &err, &io, &q, nullptr);
        if (!slot->resampler || err)
            return make_error(fmt::format("Can't convert {} Hz to {} Hz: {}", sr, rate_,
                                          err ? err : "resampler failed"));
        slot->in.assign(kInBlock * static_cast<size_t>(sc), 0.0f);
        // Room for a block's worth of leftovers plus libsoxr's largest burst.
        const double ratio = static_cast<double>(rate_) / static_cast<double>(sr);
        slot->pending_capacity =
            kChunkFrames + kBurstFrames + static_cast<size_t>(std::ceil(4.0 * kInBlock * ratio));
        slot->pending.assign(slot->pending_capacity * static_cast<size_t>(sc), 0.0f);
        // libsoxr grows its internal buffers during its first blocks: run a
        // second of silence through it here, so the audio thread finds them
        // full grown. The silence still inside the filter is dropped first
        // on the audio thread, which keeps the source's timing as if the
        // resampler had started fresh.
        const size_t warm_blocks = static_cast<size_t>(sr) / kInBlock + 8;
        for (size_t i = 0; i < warm_blocks; ++i) {
            if (!slot->resample_block(true))
                return make_error(fmt::format("Can't convert {} Hz to {} Hz: {}", sr, rate_,
                                              soxr_error(slot->resampler)));
            slot->pending_frames = 0;
        }
        slot->discard = static_cast<size_t>(std::max(0.0, std::round(soxr_delay(slot->resampler))));
    }
    slot->source = std::move(source);

    std::lock_guard guard(lock_);
    release_locked();
    if (owned_.size() >= capacity_)
        return make_error(fmt::format("Too many sounds on one output (at most {})", capacity_));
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
    const bool was_idle = s.source->idle();
    if (was_idle && (s.resampler == nullptr || s.idle_frames >= kIdleFlushFrames)) return;
    if (s.resampler) {
        // A healthy resampler gives output for every block; the bound only
        // keeps a failing one from spinning.
        for (int guard = 0; s.pending_frames < frames && guard < 64; ++guard)
            if (!s.resample_block(false)) break;
        const size_t have = std::min(frames, s.pending_frames);
        add_mapped(s.pending.data(), s.channels, out, channels_, have);
        s.drop_pending(have);
    } else {
        s.source->pull(s.in.data(), frames);
        add_mapped(s.in.data(), s.channels, out, channels_, frames);
    }
    s.idle_frames = was_idle ? s.idle_frames + frames : 0;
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

void Mixer::render(float* out, size_t frames) {
    Slot* incoming = nullptr;
    while (active_.size() < capacity_ && added_->pop(incoming)) active_.push_back(incoming);
    hand_back_done();

    const size_t ch = channels_;
    std::fill(out, out + frames * ch, 0.0f);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(kChunkFrames, frames - done);
        float* block = out + done * ch;
        for (Slot* s : active_)
            if (!s->done) mix_slot(*s, block, n);
        done += n;
    }
    for (size_t i = 0; i < frames * ch; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace vyr::engine
