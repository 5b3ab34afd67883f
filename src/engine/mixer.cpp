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
// precision, flat to 91% of the band); it costs about a third of the high
// quality recipe, which matters with fifteen decks on one output.
constexpr unsigned long kSoxrQuality = SOXR_MQ;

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
    soxr_t resampler = nullptr;   // null when the source runs at the output rate
    size_t in_frames = 0;         // capacity of `in` in source frames
    std::vector<float> in;        // what the source wrote, before resampling
    std::vector<float> converted; // kChunkFrames output-rate frames, source channels
    std::atomic<bool> remove_requested{false};

    // Audio side only.
    size_t idle_frames = 0;
    bool done = false;

    ~Slot() {
        if (resampler) soxr_delete(resampler);
    }

    // libsoxr's pull hook: runs inside soxr_output() on the audio thread.
    static size_t feed(void* state, soxr_in_t* data, size_t requested) {
        auto* s = static_cast<Slot*>(state);
        const size_t n = std::min(requested, s->in_frames);
        s->source->pull(s->in.data(), n);
        *data = s->in.data();
        return n;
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
    slot->converted.assign(kChunkFrames * static_cast<size_t>(sc), 0.0f);
    if (static_cast<uint32_t>(sr) == rate_) {
        slot->in_frames = kChunkFrames;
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
        // Enough input for one block, plus slack for the filter's look-ahead.
        const double ratio = static_cast<double>(sr) / static_cast<double>(rate_);
        slot->in_frames = std::clamp<size_t>(
            static_cast<size_t>(std::ceil(kChunkFrames * ratio)) + 64, 64, size_t{1} << 16);
        slot->in.assign(slot->in_frames * static_cast<size_t>(sc), 0.0f);
        err = soxr_set_input_fn(slot->resampler, &Slot::feed, slot.get(), slot->in_frames);
        if (err) return make_error(fmt::format("Can't convert {} Hz to {} Hz: {}", sr, rate_, err));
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
        const size_t got = soxr_output(s.resampler, s.converted.data(), frames);
        if (got < frames)  // input ended or failed: the rest is silence
            std::fill(s.converted.begin() + static_cast<std::ptrdiff_t>(got * s.channels),
                      s.converted.begin() + static_cast<std::ptrdiff_t>(frames * s.channels), 0.0f);
        add_mapped(s.converted.data(), s.channels, out, channels_, frames);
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

    hand_back_done();
}

}  // namespace vyr::engine
