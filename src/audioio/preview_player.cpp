#include "audioio/preview_player.h"

#include <algorithm>

#include <fmt/format.h>

namespace vyr::audioio {

PreviewPlayer new_preview_player() { return {}; }

MixPlayer open_mix_player(AudioSystem& system, const std::string& device) {
    MixPlayer p;
    p.device = device;
    if (device.empty()) return p;
    std::optional<Device> found;
    if (device == "(system default)") {
        found = system.default_output_device();
    } else if (auto list = system.output_devices(); list.ok()) {
        for (auto& d : list.value())
            if (d.name == device) {
                found = d;
                break;
            }
    }
    if (!found) {
        p.error = fmt::format("{}: not found", device);
        return p;
    }
    auto config = system.default_output_config(*found);
    if (!config.ok()) {
        p.error = config.error();
        return p;
    }
    const size_t channels = config.value().channels;
    auto stream = system.open_output(
        *found, config.value(), [channels](float* out, size_t frames) {
            // Silence until the voice-track view gives the mix something to play.
            std::fill(out, out + frames * channels, 0.0f);
        },
        [](const StreamError&) {});
    if (!stream.ok()) p.error = stream.error();
    else p.stream = std::move(stream).value();
    return p;
}

}  // namespace vyr::audioio
