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
//
// Life of a source: it is built on the user-interface thread, handed to
// Mixer::add() (which prepares its converter there), pulled on the output's
// audio thread, and, once finished() says so or Mixer::remove() asks,
// handed back and destroyed on the user-interface thread. The destructor
// therefore never runs on the audio thread.
class SampleSource {
public:
    virtual ~SampleSource() = default;

    // Any thread. Format of what pull() yields; constant for the source's
    // life. Rates of 1 Hz and more, 1 to 32 channels.
    virtual int channels() const = 0;
    virtual int sample_rate() const = 0;

    // Audio thread. Writes `frames` interleaved float frames (channels()
    // values each, nominal range -1..1) into `out`. A source with nothing to
    // play writes silence. `frames` is at most Mixer::kChunkFrames scaled by
    // the rate ratio, plus a few frames of resampler slack.
    virtual void pull(float* out, size_t frames) = 0;

    // Audio thread. True once the source will never produce sound again;
    // the mixer then takes it out and hands it back for freeing off the
    // audio thread. Asked once per block, also for a source that idle()
    // let the mixer skip, so a closed source leaves without being pulled.
    virtual bool finished() const = 0;

    // Audio thread. True when the next pull would write only silence and
    // change nothing that anyone can see (a stopped deck with no request
    // pending). The mixer may then skip pulling and resampling the source
    // altogether for one block; a request that arrives meanwhile is taken
    // at the next block. The default keeps every source pulled.
    virtual bool idle() const { return false; }
};

}  // namespace vyr::engine
