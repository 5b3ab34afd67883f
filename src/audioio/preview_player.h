// The two preview players as the application state holds them: the
// production editor's preview and the voice-track mix. Until their views
// open a stream they are plain records; the mix player built at start-up is
// given no device name and opens no stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audioio/device.h"

namespace vyr::audioio {

struct PreviewPlayer {
    std::optional<std::string> device;
    std::unique_ptr<Stream> stream;
    bool loaded = false;
    uint64_t position = 0;  // frames
    bool playing = false;
};

// Never fails: no device, no stream, nothing loaded, not playing.
PreviewPlayer new_preview_player();

struct MixPlayer {
    std::string device;
    std::unique_ptr<Stream> stream;
    uint64_t position = 0;
    bool playing = false;
    std::optional<std::string> error;
};

// An empty mix, not playing. With a device name its output stream is
// opened on `system` (a failure becomes the player's error text); the empty
// name opens nothing.
MixPlayer open_mix_player(AudioSystem& system, const std::string& device);

}  // namespace vyr::audioio
