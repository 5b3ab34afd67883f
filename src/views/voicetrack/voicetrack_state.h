// The voice-track view's state as the application state keeps it, with the
// starting values the view expects. The view itself (lanes, recording,
// mixing) comes with the voice-track module.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "audioio/preview_player.h"

namespace vyr::views {

enum class LinkPreviewMode { Link, Out, Next };

struct VoiceTrackState {
    std::optional<size_t> anchor;        // playlist row the voice track follows
    std::optional<double> marked_next_in;
    std::vector<float> out_lane, next_lane, voice_lane;  // peaks, empty until loaded
    std::optional<size_t> loaded_anchor;
    std::optional<bool> next_lane_present;  // not yet known
    std::optional<size_t> next_item;
    audioio::MixPlayer mix;
    std::optional<std::string> status;
    bool status_error = false;
    double voice_start = 0.0;
    double next_in = 0.0;
    double pre_roll = 10.0;
    double record_start = 0.0;
    double view_start = -20.0;
    double view_span = 60.0;
    float duck_db = -10.0f;
    LinkPreviewMode link_mode = LinkPreviewMode::Link;
};

}  // namespace vyr::views
