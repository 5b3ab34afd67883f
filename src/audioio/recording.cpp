/*
 * Records an input device into a take. The stream's callback converts samples to 16 bits and
 * writes them to a ring without locking; the interface side drains the ring into a large memory
 * mapping and builds block peaks and a min/max overview on the way. The length and peak queries
 * drain first, so calling them regularly keeps the ring from filling. Finishing closes the stream,
 * drains once more and hands the mapping over without a copy. Samples that find no room in the
 * ring or the take are counted as lost.
 */
#include "audioio/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vyr::audioio {

namespace {

constexpr const char* kDefaultName = "(system default)";
// Seconds of audio the ring holds for a user interface that falls behind.
constexpr size_t kRingSeconds = 30;
// Address range reserved for a take: a day of audio, never under a minute.
constexpr size_t kReserveSeconds = 24 * 3600;
constexpr size_t kMinReserveSeconds = 60;
// Memory is committed to the take in steps of this many bytes.
constexpr size_t kCommitBytes = size_t(4) << 20;

// A blank name and the default's display name both choose the system default, but they fail with
// different texts. Among devices of equal name the first wins, and a failed listing reads as "not
// found".
std::optional<Device> find_input_device(AudioSystem& system, const std::string& name, std::string& error) {
    if (name.empty() || name == kDefaultName) {
        auto found = system.default_input_device();
        if (!found) {
            error = name.empty() ? std::string("No recording input found")
                                 : fmt::format("Recording input \"{}\" not found", name);
        }
        return found;
    }
    auto list = system.input_devices();
    if (list.ok()) {
        for (const Device& d : list.value())
            if (d.name == name) return d;
    }
    error = fmt::format("Recording input \"{}\" not found", name);
    return std::nullopt;
}

size_t page_size() {
    static const size_t size = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? size_t(p) : size_t(4096);
    }();
    return size;
}

// Rounds n up to a multiple of `to`, which must not be zero: 5000 to 4096 gives 8192, while 4096
// stays as it is.
size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

TakeSamples::TakeSamples(size_t reserve) {
    // Reserved without access: the range costs address space only, and
    // counts against no memory limit until a part of it is committed.
    size_t bytes = round_up(std::max<size_t>(reserve, 1) * sizeof(int16_t), page_size());
    // A refused range is halved and tried again, down to one page, so the capacity can end up far
    // below the request. Callers must check it.
    for (;;) {
        void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) {
            base_ = static_cast<int16_t*>(p);
            map_bytes_ = bytes;
            reserved_ = bytes / sizeof(int16_t);
            return;
        }
        if (bytes <= page_size()) return;  // nothing at all: every sample counts as lost
        bytes = round_up(bytes / 2, page_size());
    }
}

TakeSamples::~TakeSamples() {
    if (base_) ::munmap(base_, map_bytes_);
}

// Stores as many of the n samples as fit and returns that count; the caller accounts for the rest.
// The samples never move, because the range was reserved up front.
size_t TakeSamples::append(const int16_t* from, size_t n) {
    n = std::min(n, reserved_ - size_);
    if (size_ + n > committed_) {
        // Commits whole 4 MiB steps, or 2097152 samples, cut off at the end of the mapping. This
        // keeps `have` on a page boundary, as mprotect requires, and makes the system call rare.
        const size_t want = std::min(map_bytes_, round_up((size_ + n) * sizeof(int16_t), kCommitBytes));
        const size_t have = committed_ * sizeof(int16_t);
        if (::mprotect(reinterpret_cast<char*>(base_) + have, want - have, PROT_READ | PROT_WRITE) == 0) {
            committed_ = want / sizeof(int16_t);
        }
        // If the commit failed, only the memory committed earlier can be written, so the count
        // shrinks to that, possibly to 0. A later call tries the commit again.
        n = std::min(n, committed_ - size_);
    }
    if (n == 0) return 0;
    std::memcpy(base_ + size_, from, n * sizeof(int16_t));
    size_ += n;
    return n;
}

// Hands the mapping to the returned array, whose deleter unmaps it. With nothing recorded the
// result is empty and the destructor still frees the range.
engine::SharedArray<int16_t> TakeSamples::release() {
    if (!base_ || size_ == 0) return {};
    // The unused rest of the range goes back now; the array keeps the rest.
    const size_t used = round_up(size_ * sizeof(int16_t), page_size());
    if (used < map_bytes_) ::munmap(reinterpret_cast<char*>(base_) + used, map_bytes_ - used);
    // Clearing the members leaves the destructor nothing to unmap, and makes a later append return
    // 0.
    int16_t* base = std::exchange(base_, nullptr);
    const size_t size = std::exchange(size_, 0);
    committed_ = reserved_ = map_bytes_ = 0;
    return engine::SharedArray<int16_t>::adopt(base, size, [used](const int16_t* p) {
        ::munmap(const_cast<int16_t*>(p), used);
    });
}

// The result counts samples, not frames: 48000 Hz stereo gives 48000 * 2 * 86400 = 8294400000.
// Zero rate or channels count as 1.
size_t take_reserve_samples(uint32_t rate, uint16_t channels) {
    return size_t(std::max<uint32_t>(rate, 1)) * std::max<uint16_t>(channels, 1) * kReserveSeconds;
}

// Samples in one peak block of about 10 ms over all channels: 48000 Hz stereo gives 480 * 2 = 960.
// Rates below 100 still give one frame, so the length is never zero.
size_t record_block_length(uint32_t rate, uint16_t channels) {
    return size_t(std::max<uint32_t>(rate / 100, 1)) * std::max<uint16_t>(channels, 1);
}

bool recording_format_served(SampleFormat format) {
    return format == SampleFormat::F32 || format == SampleFormat::I32 || format == SampleFormat::I16 ||
           format == SampleFormat::U16;
}

// Maps 0.5 to 16383 and -1.0 to -32767, so -32768 never occurs. NaN is caught first because it
// passes through the clamp, and converting it to an integer is undefined.
int16_t capture_sample(float value) {
    if (std::isnan(value)) return 0;
    const float v = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
    return int16_t(v);  // the conversion truncates toward zero
}

Result<Recording> open_recording_input(AudioSystem& system, const std::string& name) {
    std::string error;
    const auto device = find_input_device(system, name, error);
    if (!device) return make_error(error);
    auto config = system.default_input_config(*device);
    if (!config) return make_error(config.error());
    if (!recording_format_served(config->format)) {
        return make_error(fmt::format("Recording format {} isn't supported", sample_format_name(config->format)));
    }
    StreamConfig wanted = *config;
    wanted.buffer_frames.reset();
    const uint16_t channels = std::max<uint16_t>(wanted.channels, 1);
    const size_t per_second = size_t(wanted.sample_rate) * channels;
    auto buffer = std::make_shared<RecordBuffer>(per_second * kRingSeconds,
                                                 record_block_length(wanted.sample_rate, wanted.channels),
                                                 take_reserve_samples(wanted.sample_rate, channels), channels);
    // The reservation may have been cut down by halving. Under a minute of audio the recording is
    // refused here, before a stream is opened.
    if (buffer->samples.capacity() < per_second * kMinReserveSeconds)
        return make_error("Can't open the recording input: no memory for the take");
    // Both callbacks share ownership of the buffer, so it lives as long as the stream can call
    // them, wherever the Recording is moved.
    auto stream = system.open_input(
        *device, wanted,
        [buffer, channels](const float* in, size_t frames) {
            append_recorded_samples(*buffer, in, frames * channels);
        },
        [buffer](const StreamError& e) { note_recording_error(*buffer, e.text); });
    if (!stream) return make_error(fmt::format("Can't open the recording input: {}", stream.error()));
    Recording r;
    r.stream = std::move(stream).value();
    r.device = device->name;
    r.buffer = std::move(buffer);
    r.sample_rate = wanted.sample_rate;
    r.channels = wanted.channels;
    return r;
}

// The ring's only producer. It never waits: what doesn't fit is dropped from the end of this batch
// and counted in `lost`.
void append_recorded_samples(RecordBuffer& buffer, const float* samples, size_t count) {
    CaptureRing& ring = buffer.ring;
    const uint64_t capacity = ring.data.size();
    // Both counters only grow and are reduced modulo the capacity just for indexing, so w - r is
    // the fill level and a full ring differs from an empty one. The acquire pairs with the drain's
    // release: slots are reused only after they were copied out.
    const uint64_t w = ring.written.load(std::memory_order_relaxed);
    const uint64_t r = ring.read.load(std::memory_order_acquire);
    const uint64_t room = capacity - (w - r);
    const uint64_t n = std::min<uint64_t>(count, room);
    int16_t* data = ring.data.data();
    uint64_t at = w % capacity;
    int32_t loudest = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const int16_t s = capture_sample(samples[i]);
        data[at] = s;
        loudest = std::max(loudest, std::abs(int32_t(s)));
        if (++at == capacity) at = 0;
    }
    // Published after the samples are written, so a reader that sees the new count also sees the
    // data.
    ring.written.store(w + n, std::memory_order_release);
    if (n < count) ring.lost.fetch_add(count - n, std::memory_order_relaxed);
    // The meter's cell only rises here; the interface empties it per frame.
    const float level = float(loudest) * (1.0f / 32768.0f);
    float seen = ring.level.load(std::memory_order_relaxed);
    // Raises the meter to the batch's peak unless it is already higher. A failed exchange reloads
    // `seen`, so a reset by take_recording_level in between is noticed and the comparison is made
    // again.
    while (level > seen && !ring.level.compare_exchange_weak(seen, level, std::memory_order_relaxed)) {
    }
}

void note_recording_error(RecordBuffer& buffer, std::string_view text) {
    const std::string line = fmt::format("recording input: {}\n", text);
    std::fwrite(line.data(), 1, line.size(), stderr);
    CaptureRing& ring = buffer.ring;
    if (ring.error_claimed.exchange(true)) return;  // the first error is the one shown
    // Cut to the array with room for the terminator. The text is written once, by the caller that
    // claimed it, and `failed` is set afterwards so that recording_error reads it only when
    // complete.
    const size_t n = std::min(text.size(), sizeof ring.error_text - 1);
    std::memcpy(ring.error_text, text.data(), n);
    ring.error_text[n] = '\0';
    ring.failed.store(true, std::memory_order_release);
}

// Moves everything written so far from the ring to the take. The lock keeps it to one consumer at
// a time; the audio callback doesn't take it.
void drain_recording(RecordBuffer& buffer) {
    std::lock_guard guard(buffer.lock);
    CaptureRing& ring = buffer.ring;
    const uint64_t capacity = ring.data.size();
    const uint64_t w = ring.written.load(std::memory_order_acquire);
    uint64_t r = ring.read.load(std::memory_order_relaxed);
    if (w == r) return;
    constexpr float kScale = 1.0f / 32768.0f;
    while (r != w) {
        const uint64_t at = r % capacity;
        // The longest run without wrapping. With capacity 10, r = 8 and w = 13, the first pass
        // takes 2 samples from index 8 and the second takes 3 from index 0.
        const uint64_t n = std::min<uint64_t>(w - r, capacity - at);
        const int16_t* from = ring.data.data() + at;
        const size_t kept = buffer.samples.append(from, n);
        // Samples the take refuses are still consumed, so the ring keeps moving. They are counted
        // as lost and left out of the peaks and the overview, which therefore match the stored
        // take.
        if (kept < n) buffer.take_lost.fetch_add(n - kept, std::memory_order_relaxed);
        for (uint64_t i = 0; i < kept; ++i) {
            const float h = float(std::abs(int32_t(from[i]))) * kScale;
            buffer.block_peak = std::max(buffer.block_peak, h);
            // Blocks count samples, not frames. One that isn't full stays in the buffer and
            // continues with the next drain.
            if (++buffer.block_count == buffer.block_length) {
                buffer.block_peaks.push_back(buffer.block_peak);
                buffer.block_peak = 0.0f;
                buffer.block_count = 0;
            }
            SamplePair& o = buffer.overview_block;
            o.first = std::min(o.first, from[i]);
            o.second = std::max(o.second, from[i]);
            if (++buffer.overview_count == buffer.overview_length) {
                buffer.overview.push_back(o);
                // The inverted extremes make the next sample set both minimum and maximum.
                o = {32767, -32768};
                buffer.overview_count = 0;
            }
        }
        r += n;
    }
    // Frees the slots for the callback only after all of them were copied.
    ring.read.store(r, std::memory_order_release);
}

// Takes the recording by value and uses it up. The order matters: with the stream closed the last
// drain sees every captured sample, and the loss is read after it because draining can add to it.
RecordedTake finish_recording(Recording recording) {
    recording.stream.reset();  // no callback runs after this
    RecordedTake take;
    take.channels = recording.channels;
    take.sample_rate = recording.sample_rate;
    if (!recording.buffer) return take;
    drain_recording(*recording.buffer);
    take.lost_samples = recording_lost_samples(recording);
    std::lock_guard guard(recording.buffer->lock);
    take.samples = recording.buffer->samples.release();
    take.overview = std::move(recording.buffer->overview);
    return take;
}

// Drains before taking the lock, since drain_recording locks the same buffer itself. 96000 stereo
// samples at 48000 Hz give 1.0.
double recorded_seconds(Recording& recording) {
    if (!recording.buffer || recording.sample_rate == 0) return 0.0;
    drain_recording(*recording.buffer);
    std::lock_guard guard(recording.buffer->lock);
    return double(recording.buffer->samples.size()) /
           (double(std::max<uint16_t>(recording.channels, 1)) * double(recording.sample_rate));
}

// Squeezes or stretches all block peaks into exactly n columns, each the maximum of its range. The
// result is empty while no block is complete.
std::vector<float> recording_peaks(Recording& recording, size_t n) {
    if (!recording.buffer || n == 0) return {};
    drain_recording(*recording.buffer);
    std::lock_guard guard(recording.buffer->lock);
    const std::vector<float>& peaks = recording.buffer->block_peaks;
    const size_t d = peaks.size();
    if (d == 0) return {};
    std::vector<float> out(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        // 5 blocks in 2 columns give the ranges 0-2 and 2-5, ends excluded. With fewer blocks than
        // columns, `to` is at least f + 1, so blocks repeat: 2 blocks in 4 columns give 0, 0, 1,
        // 1.
        const size_t f = size_t(uint64_t(d) * i / n);
        const size_t from = std::min(d - 1, f);
        const size_t to = std::min(d, std::max(size_t(uint64_t(d) * (i + 1) / n), f + 1));
        float m = 0.0f;
        for (size_t k = from; k < to; ++k) m = std::max(m, peaks[k]);
        out[i] = m;
    }
    return out;
}

// Gives the newest n complete blocks, oldest first, or fewer when there aren't that many.
std::vector<float> recent_block_peaks(Recording& recording, size_t n) {
    if (!recording.buffer) return {};
    drain_recording(*recording.buffer);
    std::lock_guard guard(recording.buffer->lock);
    const std::vector<float>& peaks = recording.buffer->block_peaks;
    const size_t c = std::min(n, peaks.size());
    return std::vector<float>(peaks.end() - ptrdiff_t(c), peaks.end());
}

// Reading empties the meter, so each call gives the peak since the last one, and a second reader
// would take peaks from the first.
float take_recording_level(Recording& recording) {
    return recording.buffer ? recording.buffer->ring.level.exchange(0.0f, std::memory_order_relaxed) : 0.0f;
}

std::optional<std::string> recording_error(const Recording& recording) {
    if (!recording.buffer || !recording.buffer->ring.failed.load(std::memory_order_acquire)) return std::nullopt;
    return fmt::format("recording input: {}", recording.buffer->ring.error_text);
}

// Adds the two places of loss: a full ring and a take without room. The unit is samples over all
// channels.
uint64_t recording_lost_samples(const Recording& recording) {
    if (!recording.buffer) return 0;
    return recording.buffer->ring.lost.load(std::memory_order_relaxed) +
           recording.buffer->take_lost.load(std::memory_order_relaxed);
}

std::optional<std::string> recording_trouble(const Recording& recording) {
    std::optional<std::string> text = recording_error(recording);
    if (const uint64_t lost = recording_lost_samples(recording)) {
        std::string loss = lost_audio_text(lost, recording.sample_rate, recording.channels);
        text = text ? fmt::format("{} \u00b7 {}", *text, loss) : std::move(loss);
    }
    return text;
}

std::string lost_audio_text(uint64_t lost, uint32_t rate, uint16_t channels) {
    const double per_second = double(std::max<uint32_t>(rate, 1)) * double(std::max<uint16_t>(channels, 1));
    // Rounded up: a loss never reads as nothing.
    const double seconds = std::ceil(double(lost) / per_second * 10.0) / 10.0;
    return fmt::format("{} of the recording was lost: the program fell behind", minutes_text(seconds));
}

namespace {

// Works in whole tenths so that rounding carries into the minutes: 599.96 seconds become 6000
// tenths and read 10:00.0.
std::string tenths_text(uint64_t tenths) {
    return fmt::format("{}:{:02}.{}", tenths / 600, (tenths % 600) / 10, tenths % 10);
}

uint64_t to_tenths(double seconds) {
    // NaN and negative values give 0, and huge ones are capped below, because a cast outside the
    // integer's range is undefined.
    if (!(seconds > 0.0)) return 0;
    const double t = std::round(seconds * 10.0);
    return t >= 1.8e19 ? UINT64_MAX / 2 : uint64_t(t);
}

}  // namespace

std::string minutes_text(double seconds) { return tenths_text(to_tenths(seconds)); }

std::string signed_minutes_text(double seconds) {
    const uint64_t t = to_tenths(std::fabs(seconds));
    // The sign depends on the rounded value, so -0.04 reads 0:00.0 without a minus.
    return (seconds < 0.0 && t > 0 ? "-" : "") + tenths_text(t);
}

}  // namespace vyr::audioio
