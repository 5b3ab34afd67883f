// Whole-file decoding: an audio file becomes 16-bit samples in memory plus
// two envelopes at 10 ms resolution, and a cheaper probe tells whether a
// file can be played at all.
//
// Threads: decode_audio_file on worker threads only (deck loaders, the
// decode services, port preloaders), never the user-interface or an audio
// thread. check_playable on playlist scan workers, and on the
// user-interface thread for single files. DecodedAudioBuilder on whichever
// thread decodes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/sample_pass.h"
#include "engine/sample_store.h"
#include "engine/shared_array.h"
#include "util/result.h"

namespace vyr::engine {

// A whole file decoded into memory. Copies are cheap: the three arrays are
// shared, read-only, by the deck's sound, its sample source and caches.
struct DecodedAudio {
    std::string name;                   // last component of the resolved path; may be empty
    SharedArray<int16_t> samples;       // interleaved by channel, whole frames only
    SharedArray<float> level_envelope;  // per 10 ms block: power over the last 100 ms, dB (floor -120)
    SharedArray<float> peak_envelope;   // per 10 ms block: largest magnitude, 0..1
    uint64_t first_audible_frame = 0;   // first frame with a sample above 0.001; 0 when none
    uint32_t rate = 0;                  // Hz
    float decode_time = 0;              // seconds, opening to end of decoding
    uint16_t channels = 0;

    uint64_t frame_count() const { return channels ? samples.size() / channels : 0; }
    // Frames per envelope block: max(rate / 100, 1).
    uint32_t block_frames() const { return rate / 100 > 0 ? rate / 100 : 1; }
    double seconds() const { return rate ? double(frame_count()) / rate : 0.0; }
};

// Decodes the whole file. The path is resolved against the audio folder
// first, and an unreachable drive or share is reported as such. Failures:
// "Can't reach {}", "Can't open {}: {}", "Can't decode {}: {}",
// "{} contains no audio".
// Worker threads only.
Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path);

// The same, refusing before a sample is decoded a file whose stated length
// would decode to more than `max_bytes` (2 bytes per sample, all
// channels): "{} is too long to hold in memory ({} MB)". A file that states
// no length is decoded. For caches that keep whole sounds ready.
Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path, uint64_t max_bytes);

// Opens the file and its decoder without decoding a sample. Gives the
// total duration in seconds when the file states one. Failures:
// "Can't reach {}", "File not found", "Can't open: {}", "Not playable: {}".
// Any thread but an audio thread.
Result<std::optional<double>> check_playable(const std::filesystem::path& path);

// The one pass over decoded samples that builds a DecodedAudio: the 16-bit
// conversion, both envelopes and the first audible frame. The FFmpeg
// decoder feeds it; so can anything else that produces float samples.
// One thread at a time.
class DecodedAudioBuilder {
public:
    // `channels` and `rate` stay in force for the whole sound; both must be
    // above 0. `expected_samples` makes room up front (capped, so a lying
    // file header cannot ask for gigabytes); a longer sound grows in place.
    DecodedAudioBuilder(uint16_t channels, uint32_t rate, uint64_t expected_samples = 0);
    ~DecodedAudioBuilder();
    DecodedAudioBuilder(const DecodedAudioBuilder&) = delete;
    DecodedAudioBuilder& operator=(const DecodedAudioBuilder&) = delete;

    // Interleaved samples, nominally -1..1. A chunk need not end on a frame
    // boundary. False when memory ran out (the builder is then unusable).
    bool add(std::span<const float> samples);

    // Interleaved 16-bit samples, each standing for s / 32768: the same as
    // add() with those floats, without making them.
    bool add_s16(std::span<const int16_t> samples);

    // Samples added so far, whole frames or not.
    uint64_t sample_count() const { return count_; }

    // Samples past `frames` whole frames are ignored from now on: encoder
    // padding at the end of a file whose container states its exact length.
    void set_frame_limit(uint64_t frames);

    // Completes the sound: only whole frames are kept (a trailing partial
    // frame is dropped), the level envelope is built and the spare capacity
    // is released. Gives nothing when not one whole frame was added.
    std::optional<DecodedAudio> finish(std::string name);

    // The most room made up front from a file's claimed length, in samples.
    static constexpr uint64_t kMaxReserveSamples = uint64_t{1} << 27;  // 256 MiB

private:
    bool take_frames(const float* x, uint64_t n);
    bool take_frames_s16(const int16_t* x, uint64_t n);
    template <class Sample, class Pass>
    bool take(const Sample* x, uint64_t n, Pass pass);

    uint16_t channels_;
    uint32_t rate_;
    SampleStore store_;
    uint64_t count_ = 0;
    uint64_t limit_ = UINT64_MAX;          // samples
    uint64_t first_audible_ = UINT64_MAX;  // sample index
    uint64_t block_samples_;
    BlockAccumulator open_block_;
    std::vector<float> carry_;  // the start of a frame split across add() calls
    std::vector<double> mean_squares_;
    std::vector<float> peaks_;
};

}  // namespace vyr::engine
