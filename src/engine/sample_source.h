// The audio-callback contract, for everything in src/engine and src/audioio
// that runs on an audio thread:
//   no allocation, no freeing, no blocking lock (try_lock only, and play
//   silence when it fails), no logging, no file, FFmpeg or GUI call.
// Every engine function says in one line which thread may call it.
#pragma once

#include <cstddef>

namespace vyr::engine {

// A pull-style source of samples on an output's mixer. The mixer converts
// the source's rate and channel count to the output's format.
class SampleSource {
public:
    virtual ~SampleSource() = default;

    // Format of what pull() yields. Constant for the source's life.
    virtual int channels() const = 0;
    virtual int sample_rate() const = 0;

    // Audio thread. Writes `frames` interleaved float frames (channels()
    // values each, nominal range -1..1) into `out`. A source with nothing to
    // play writes silence.
    virtual void pull(float* out, size_t frames) = 0;

    // Audio thread. True once the source will never produce sound again;
    // the mixer then takes it out and hands it back for freeing off the
    // audio thread.
    virtual bool finished() const = 0;
};

}  // namespace vyr::engine
