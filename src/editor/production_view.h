// The production pane's state in the application state: the sound being
// edited, the preview player, the selection (include zones), the status
// line, the last saved file, the waveform view and the pane's modes. One
// exists for the program's whole run; only the user-interface thread
// touches it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audioio/preview_player.h"
#include "editor/audio_edit.h"
#include "editor/preview_plan.h"

namespace vyr::editor {

enum class PendingAction { Open, Record, Close };

struct ProductionView {
    std::optional<uint64_t> menu_frame;
    AudioEdit blank_edit;  // drawn while nothing is loaded or the pane is busy
    std::optional<AudioEdit> edit;
    audioio::PreviewPlayer preview_player;
    std::vector<EditZone> include_zones;  // the selection; not undoable
    std::optional<std::string> status;
    bool status_is_error = false;
    std::optional<std::filesystem::path> saved_path;
    double view_start = 0.0;
    double view_span = 1.0;
    uint64_t cursor_frame = 0;
    float meter_level = 0.0f;
    bool voice_mode = false;
    bool cancel_recording = false;
    PreviewMode preview_mode = PreviewMode::Edit;
    std::optional<PendingAction> pending_action;
};

ProductionView new_production_view();

// Makes `edit` the pane's sound: the view shows it whole, the cursor stands
// at its trim start, the selection and the last saved path are cleared.
void install_edit(ProductionView& view, AudioEdit edit);

void normalize_include_zones(ProductionView& view);

// Saves the pane's edit and reports in its status: "Saved {}" with the path
// written, or the error text with the error flag. Nothing without an edit.
void save_production(ProductionView& view, const std::filesystem::path& target);

// The plan of the pane's edit in its preview mode; none without an edit.
std::optional<PreviewPlan> build_preview_plan(const ProductionView& view);

// The source frame under the preview's playhead; none unless it plays.
std::optional<uint64_t> playhead_frame(const ProductionView& view);

}  // namespace vyr::editor
