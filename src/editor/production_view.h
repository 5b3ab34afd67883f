// The production pane's state as the rest of the program sees it: the
// blank edit shown while nothing is open and the pane's starting values.
// The editor's operations (opening, editing, saving) come with the
// production editor itself; what stands here is what the application
// state needs to be built and kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "audioio/preview_player.h"
#include "engine/shared_array.h"
#include "playlist/cue_info.h"

namespace vyr::editor {

// One sound open for editing. A trim window of the whole sound to start.
struct AudioEdit {
    std::optional<std::filesystem::path> source;
    std::string name;
    engine::SharedArray<int16_t> samples;  // interleaved
    uint64_t sample_count = 0;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    std::optional<playlist::CueInfo> cue;
    uint64_t trim_start = 0;  // frames
    uint64_t trim_end = 0;    // frames
};

// Never fails. The blank edit: no path, empty name, no samples, 2 channels,
// 44100 Hz.
AudioEdit new_audio_edit(std::optional<std::filesystem::path> source, std::string name,
                         engine::SharedArray<int16_t> samples, uint64_t sample_count,
                         uint16_t channels, uint32_t rate);

enum class PreviewMode { Edit, Voice };

struct ProductionView {
    AudioEdit blank;
    std::optional<AudioEdit> edit;
    audioio::PreviewPlayer preview;
    std::optional<std::string> status;
    bool status_error = false;
    std::optional<std::filesystem::path> saved_path;
    double view_start = 0.0;
    double view_span = 1.0;
    uint64_t cursor = 0;
    float meter = 0.0f;
    bool voice_tab = false;
    bool cancel_recording = false;
    PreviewMode preview_mode = PreviewMode::Edit;
};

ProductionView new_production_view();

}  // namespace vyr::editor
