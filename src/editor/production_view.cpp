#include "editor/production_view.h"

#include <utility>

namespace vyr::editor {

AudioEdit new_audio_edit(std::optional<std::filesystem::path> source, std::string name,
                         engine::SharedArray<int16_t> samples, uint64_t sample_count,
                         uint16_t channels, uint32_t rate) {
    AudioEdit e;
    e.source = std::move(source);
    e.name = std::move(name);
    e.samples = std::move(samples);
    e.sample_count = sample_count;
    e.channels = channels;
    e.rate = rate;
    e.trim_end = channels ? sample_count / channels : 0;
    return e;
}

ProductionView new_production_view() {
    ProductionView v;
    v.blank = new_audio_edit(std::nullopt, "", {}, 0, 2, 44100);
    v.preview = audioio::new_preview_player();
    return v;
}

}  // namespace vyr::editor
