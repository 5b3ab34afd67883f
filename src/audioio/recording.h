// The recording input: a capture stream on the `record_device` that keeps
// what it hears in memory as interleaved signed 16-bit samples at the
// device's own rate and channel count, with one peak per 10 ms block for
// the waveform of a take in progress.
//
// Two threads meet here, and the capture thread never waits for the other:
//
//   capture callback (audio thread)        user-interface thread
//   converts to i16 and writes into  --->  drains the ring into the take's
//   a preallocated single-producer         samples and block peaks
//   ring; nothing else                     (drain_recording, called by the
//                                          frame loop every frame, whatever
//                                          is on screen, and by the readers)
//
// The ring holds 30 s of audio, so a user interface that stalls for a
// while loses nothing; should it ever stall longer, the samples that did
// not fit are counted in `lost_samples`, never written over the take.
//
// The take's samples never move once written (TakeSamples): a list that
// doubles would copy the whole take inside one frame each time it fills,
// which at a quarter of an hour of stereo stops the window for most of a
// second.
// Errors of the running stream go to standard error as "recording input:
// {}" and are kept, first one only, for the owner's status line; capture
// carries on with whatever the device still delivers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audioio/device.h"
#include "engine/shared_array.h"
#include "util/result.h"

namespace vyr::audioio {

static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);

// The ring between the capture callback (the only writer of `written`)
// and the user-interface thread (the only writer of `read`). Both counters
// only grow; a sample's place is its count modulo the capacity.
struct CaptureRing {
    explicit CaptureRing(size_t capacity) : data(std::max<size_t>(capacity, 1)) {}
    std::vector<int16_t> data;  // sized once, when the recording opens
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> read{0};
    std::atomic<uint64_t> lost{0};       // samples that found the ring full
    std::atomic<float> level{0.0f};      // largest |s| / 32768 since the meter last read it
    std::atomic<bool> failed{false};     // the running stream reported an error
    char error_text[240] = {};           // its first error, set before `failed`
    std::atomic<bool> error_claimed{false};
};

// The take's samples in one stretch of memory that never moves. The
// address range for a long take (a day at the stream's rate) is reserved
// when the recording opens, which costs no memory; pages are committed a
// few megabytes at a time as the take reaches them, so a growing take is
// never copied and the finished one is handed over as it lies.
// User-interface thread only.
class TakeSamples {
public:
    // Reserves room for up to `reserve` samples, fewer when the system
    // refuses that much address space; capacity() says how many.
    explicit TakeSamples(size_t reserve);
    ~TakeSamples();
    TakeSamples(const TakeSamples&) = delete;
    TakeSamples& operator=(const TakeSamples&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return reserved_; }
    const int16_t* data() const { return base_; }
    int16_t operator[](size_t i) const { return base_[i]; }

    // Appends up to `n` samples and says how many fitted: fewer only when
    // the reservation is full or the system has no memory left to commit.
    size_t append(const int16_t* from, size_t n);
    // The samples as a shared array that frees the memory with its last
    // holder; this is empty (and holds nothing) afterwards.
    engine::SharedArray<int16_t> release();

private:
    int16_t* base_ = nullptr;
    size_t size_ = 0;
    size_t committed_ = 0;  // samples writable from base_
    size_t reserved_ = 0;   // samples of address range
    size_t map_bytes_ = 0;
};

// Frames per block of a take's overview: the smallest and largest sample
// of every such stretch over all channels, as the editor's waveform holds
// them.
inline constexpr uint64_t kTakeOverviewFrames = 256;
using SamplePair = std::pair<int16_t, int16_t>;  // min, max

// The take as the user-interface thread builds it from the ring. The lock
// is only ever taken by user-interface-side readers, never by the capture
// callback.
struct RecordBuffer {
    RecordBuffer(size_t ring_capacity, size_t block_length, size_t take_reserve, uint16_t channels)
        : ring(ring_capacity),
          samples(take_reserve),
          block_length(std::max<size_t>(block_length, 1)),
          overview_length(kTakeOverviewFrames * std::max<uint16_t>(channels, 1)) {}
    CaptureRing ring;
    std::mutex lock;
    TakeSamples samples;
    std::atomic<uint64_t> take_lost{0};  // drained samples the take had no room for
    std::vector<float> block_peaks; // one per finished block, in order
    uint64_t block_count = 0;       // samples in the current block
    float block_peak = 0.0f;
    size_t block_length;            // samples per block (10 ms of frames)
    // The take's overview, built as it is drained: the editor then reads a
    // long take's waveform from here instead of passing over every sample
    // of it in the frame that stops the recording.
    std::vector<SamplePair> overview;  // one per whole kTakeOverviewFrames of the take
    SamplePair overview_block{32767, -32768};
    size_t overview_count = 0;         // samples in the current overview block
    size_t overview_length;            // samples per overview block
};

struct Recording {
    std::unique_ptr<Stream> stream;  // dropping it stops capture
    std::string device;              // as the layer names it, never "(system default)"
    std::shared_ptr<RecordBuffer> buffer;
    uint32_t sample_rate = 48000;
    uint16_t channels = 2;
};

struct RecordedTake {
    engine::SharedArray<int16_t> samples;  // the take's memory, handed over uncopied
    uint16_t channels = 2;
    uint32_t sample_rate = 48000;
    uint64_t lost_samples = 0;  // what never reached the take (recording_lost_samples)
    std::vector<SamplePair> overview;  // of each whole kTakeOverviewFrames of `samples`
};

// Any thread. Samples per block: max(rate / 100, 1) x max(channels, 1).
size_t record_block_length(uint32_t rate, uint16_t channels);

// Any thread. The device formats the recording input serves.
bool recording_format_served(SampleFormat format);

// Any thread. f32 to i16: clamp to [-1, 1], scale by 32767, truncate; NaN
// gives 0.
int16_t capture_sample(float value);

// UI thread. Finds the input device (blank or "(system default)": the
// system's default), opens and starts capture with its own default
// configuration. Errors: "No recording input found", "Recording input
// \"{}\" not found", "Recording format {} isn't supported", "Can't open the
// recording input: {}", or the layer's text for an unreadable
// configuration.
Result<Recording> open_recording_input(AudioSystem& system, const std::string& device);

// Audio thread: the capture callback's body. Converts and queues one
// device buffer; never allocates, frees or waits.
void append_recorded_samples(RecordBuffer& buffer, const float* samples, size_t count);

// Any thread but the audio thread: the stream's error callback body.
void note_recording_error(RecordBuffer& buffer, std::string_view text);

// UI thread: moves what the callback queued into the take's samples, block
// peaks and overview. The readers below call it themselves.
void drain_recording(RecordBuffer& buffer);

// UI thread: stops capture, drains the rest and gives the take with its
// overview. A partly filled last block reaches neither the block peaks nor
// the overview.
RecordedTake finish_recording(Recording recording);

// UI thread: the length so far in seconds.
double recorded_seconds(Recording& recording);

// UI thread: `buckets` display peaks over the block peaks so far (each
// bucket the largest of its share, at least one block each); empty with no
// bucket or no finished block.
std::vector<float> recording_peaks(Recording& recording, size_t buckets);

// UI thread: the newest min(n, stored) block peaks, oldest first, for the
// scrolling live waveform.
std::vector<float> recent_block_peaks(Recording& recording, size_t n);

// UI thread: the peak level since the previous call, which resets it.
float take_recording_level(Recording& recording);

// UI thread: the first error the running stream reported ("recording
// input: {}"), or none.
std::optional<std::string> recording_error(const Recording& recording);

// UI thread: samples lost so far: those the ring had no room for (the
// user interface stalled for longer than the ring holds) and any the take
// could not keep.
uint64_t recording_lost_samples(const Recording& recording);

// UI thread: what the owner's status line says about a running take: the
// input's first error ("recording input: {}") and, once anything was lost,
// "{} of the recording was lost: the program fell behind" with the lost
// length as minutes_text (rounded up to a tenth); both joined by " · ".
// None while all is well.
std::optional<std::string> recording_trouble(const Recording& recording);

// Any thread: the text for `lost` samples of a take at `rate` x
// `channels`, as recording_trouble words it.
std::string lost_audio_text(uint64_t lost, uint32_t rate, uint16_t channels);

// Samples of address range reserved for a take at `rate` x `channels`:
// a day of audio, at least a minute.
size_t take_reserve_samples(uint32_t rate, uint16_t channels);

// Any thread. Lengths as "{}:{:04.1}": whole minutes and the seconds with
// one decimal. The length is rounded to tenths before it is split, so
// 59.96 s reads "1:00.0", never "0:60.0". The signed form puts "-" before
// a negative time ("-0:03.5"); negative lengths read as 0 in the other.
std::string minutes_text(double seconds);
std::string signed_minutes_text(double seconds);

}  // namespace vyr::audioio
