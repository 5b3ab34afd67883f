// What the production preview plays: the kept source ranges of the edit in
// order, with its gain and fades, over the edit's own shared samples (no
// copy). The preview player plays a plan by the same rule the saved file is
// written by, so what is heard is what will be saved.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "editor/audio_edit.h"
#include "engine/shared_array.h"

namespace vyr::editor {

enum class PreviewMode { Edit, FromCursor, Zones };

struct PreviewPlan {
    std::vector<std::pair<uint64_t, uint64_t>> segments;
    engine::SharedArray<int16_t> samples;
    uint64_t sample_count = 0;
    uint64_t channels = 1;
    uint64_t fade_in_frames = 0;
    uint64_t fade_out_frames = 0;
    uint32_t sample_rate = 44100;
    float gain = 1.0f;

    uint64_t total() const { return kept_total(segments); }
};

// The plan of an edit in a preview mode; in Zones mode with include zones,
// only their overlap with the kept audio, without fades.
PreviewPlan plan_for_edit(const AudioEdit& edit, PreviewMode mode, const std::vector<EditZone>& include_zones);

// The source frame of plan frame `position`; none at or past the total.
std::optional<uint64_t> plan_source_frame(const PreviewPlan& plan, uint64_t position);

// The level factor of plan frame `t` (gain, fade in, fade out).
float plan_gain_at(const PreviewPlan& plan, uint64_t t, uint64_t total);

}  // namespace vyr::editor
