// The Playlist page: the daily schedule's settings, an example of today's
// file name as typed, and "Save and load today's playlist now".
#include <fmt/format.h>
#include <imgui.h>

#include "app/visual_text.h"
#include "legacy/text_decode.h"
#include "views/config/config_sections.h"
#include "views/config/config_widgets.h"
#include "views/entry_field.h"

namespace vyr::views {

std::string daily_example(const std::string& pattern, std::chrono::year_month_day today) {
    return fmt::format("today → {}.pls", schedule::daily_file_name(pattern, today));
}

// Edits `s` in place while drawing. `load_today` is only ever raised here, never cleared, so a
// caller that wants to notice the next press has to reset it itself.
void section_daily_schedule(schedule::Settings& s, bool& load_today, const std::string& daily_status,
                            std::chrono::year_month_day today) {
    config_section("Daily schedule", [&] {
        settings_row_label("Auto-load");
        ImGui::Checkbox("Load today's playlist automatically (from the Playlist path)", &s.daily);
        settings_row_label("Timed start");
        ImGui::Checkbox("Start at the entry for the current time", &s.time_start);

        settings_row_label("Playlist folder");
        ImGui::AlignTextToFramePadding();
        const size_t playlist = schedule::index_of(schedule::PathKey::Playlist);
        // The path list may be shorter than the key's index, so the size is checked before
        // indexing. Trimming makes a folder of nothing but spaces count as not set.
        const std::string_view folder =
            playlist < s.paths.size() ? legacy::trim_unicode_space(s.paths[playlist]) : std::string_view();
        if (folder.empty()) coloured_text(255, 170, 60, "not set: see the Paths tab");
        else {
            // Passed with an explicit end because a view need not stop at a null, and unformatted
            // so that a "%" in a folder name stays plain text.
            const std::string_view shown = app::visual_text(folder);
            ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
        }

        settings_row_label("File name");
        ImGui::SetNextItemWidth(120.0f);
        entry_field("##cfg_date_format", s.date_format);
        ImGui::SameLine();
        // Built after the field has run, so the example already follows what was typed in this
        // frame.
        any_text(daily_example(s.date_format, today), true);

        config_hint("%d day, %m month, %y 2-digit year, %Y 4-digit year");
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        settings_row_label("");
        if (ImGui::Button("Save and load today's playlist now")) load_today = true;
        if (!daily_status.empty()) config_hint(daily_status.c_str());
    });
}

}  // namespace vyr::views
