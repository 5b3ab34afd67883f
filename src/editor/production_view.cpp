#include "editor/production_view.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "editor/edit_save.h"

namespace vyr::editor {

ProductionView new_production_view() {
    ProductionView v;
    v.blank_edit = new_audio_edit(std::nullopt, "", {}, 0, 2, 44100);
    v.preview_player = audioio::new_preview_player();
    return v;
}

void install_edit(ProductionView& view, AudioEdit edit) {
    view.view_start = 0.0;
    view.view_span = double(std::max<uint64_t>(edit.frames, 1));
    view.cursor_frame = edit.trim_start;
    view.include_zones.clear();
    view.saved_path.reset();
    view.edit = std::move(edit);
}

void normalize_include_zones(ProductionView& view) { normalize_zones(view.include_zones); }

void save_production(ProductionView& view, const std::filesystem::path& target) {
    if (!view.edit) return;
    auto saved = save_audio_edit(*view.edit, target);
    if (saved) {
        view.status = fmt::format("Saved {}", saved->string());
        view.status_is_error = false;
        view.saved_path = *saved;
    } else {
        view.status = saved.error();
        view.status_is_error = true;
    }
}

std::optional<PreviewPlan> build_preview_plan(const ProductionView& view) {
    if (!view.edit) return std::nullopt;
    return plan_for_edit(*view.edit, view.preview_mode, view.include_zones);
}

std::optional<uint64_t> playhead_frame(const ProductionView& view) {
    if (!view.preview_player.is_playing()) return std::nullopt;
    const auto plan = build_preview_plan(view);
    if (!plan) return std::nullopt;
    return plan_source_frame(*plan, view.preview_player.published_position());
}

}  // namespace vyr::editor
