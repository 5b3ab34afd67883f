// The PortAudio (through ALSA) implementation of the device layer.
#pragma once

#include <memory>

#include "audioio/device.h"

namespace vyr::audioio {

// UI thread. A separate PortAudio system; most code wants the shared one,
// default_audio_system(). PortAudio keeps process-wide state, so only one
// should exist at a time. ALSA's and JACK's diagnostics are silenced.
std::unique_ptr<AudioSystem> make_portaudio_system();

}  // namespace vyr::audioio
