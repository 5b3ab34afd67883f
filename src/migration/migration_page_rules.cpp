/*
 * Turns the migration page's state into what the page shows and allows: a yes or no, a count or a
 * finished text, plus two functions that set the ticks. Nothing is remembered between calls, so an
 * answer holds only for the state it was given and has to be asked for again after a change. An
 * empty optional means there is nothing to show. A tick alone does not bring a set in: the count
 * also asks whether its import succeeded.
 */
#include "migration/migration_page_rules.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "legacy/text_decode.h"
#include "schedule/settings.h"

namespace vyr::migration {

// A search counts as running until `state.search` is emptied, even if its thread has already
// finished.
bool search_enabled(const MigrationState& state) {
    return !state.search && !legacy::trim_unicode_space(state.look_in).empty();
}

std::string searching_text(uint64_t folders) { return fmt::format("Searching\u2026 {} folders so far", folders); }

bool summary_is_warning(const std::string& summary) {
    // Both tests read the wording of the summary itself, so rewording those lines where they are
    // made also changes which ones count as warnings.
    return summary.find("stopped:") != std::string::npos || summary.starts_with("The search failed");
}

std::string settings_file_line(const Vyr3SettingsFile& file) {
    return fmt::format("{}   {}", file.path.string(), file.modified);
}

std::optional<std::string> button_box_path_offer(const MigrationState& state) {
    // Also covers an empty list, where `chosen` is 0 and so is the size.
    if (state.chosen >= state.settings_files.size()) return std::nullopt;
    const std::string value = vyr3_paths_value(state.settings_files[state.chosen].file.sections, kVyr3ButtonBoxKey);
    // Compared as exact text: a path that differs only in case or in a trailing slash is still
    // offered.
    if (value.empty() || value == legacy::trim_unicode_space(state.look_in)) return std::nullopt;
    return value;
}

std::string today_text(const std::string& pattern, std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0: March 2024 arrives as 124 and 2 and becomes 2024
    // and 3.
    const std::chrono::year_month_day day{std::chrono::year(tm.tm_year + 1900), std::chrono::month(unsigned(tm.tm_mon + 1)),
                                          std::chrono::day(unsigned(tm.tm_mday))};
    return fmt::format("today: {}", schedule::daily_file_name(pattern, day));
}

std::string set_counts_text(const buttonbox::BoxImport& import) {
    return fmt::format("{} button{} \u00B7 {} sub box{}", import.button_count, import.button_count == 1 ? "" : "s",
                       import.nested_box_count, import.nested_box_count == 1 ? "" : "es");
}

std::string missing_text(std::size_t missing) { return fmt::format("{} sub box files missing", missing); }

std::size_t bring_in_count(const MigrationState& state) {
    return static_cast<std::size_t>(std::count_if(state.sets.begin(), state.sets.end(),
                                                  [](const Vyr3ButtonSet& s) { return s.ticked && s.import.ok(); }));
}

std::string bring_in_label(std::size_t count) {
    return fmt::format("  Bring in {} set{}  ", count, count == 1 ? "" : "s");
}

bool in_place_enabled(const MigrationState& state, std::size_t k) {
    // The row that holds the placement keeps it enabled, whatever the other rows say. Among the
    // others only ticked sets block it.
    if (k < state.sets.size() && state.sets[k].placement == SetPlacement::InPlaceOfButtonBox) return true;
    for (std::size_t i = 0; i < state.sets.size(); ++i)
        if (i != k && state.sets[i].ticked && state.sets[i].placement == SetPlacement::InPlaceOfButtonBox)
            return false;
    return true;
}

std::optional<std::string> replaces_text(const buttonbox::ButtonBox& top, const Vyr3ButtonSet& set) {
    if (set.placement != SetPlacement::OnButton) return std::nullopt;
    // The clamp keeps the index below in range: a button of 0 is looked up as button 1, at index
    // 0.
    const int n = std::clamp(set.button, 1, buttonbox::kButtonsPerBox);
    if (top.buttons.size() < std::size_t(n)) return std::nullopt;
    const buttonbox::Button& b = top.buttons[n - 1];
    if (b.kind == buttonbox::ButtonKind::Empty) return std::nullopt;
    return fmt::format("replaces \u201C{}\u201D", buttonbox::cell_label(b));
}

void tick_all(MigrationState& state) {
    for (Vyr3ButtonSet& s : state.sets) s.ticked = s.import.ok();
}

void untick_all(MigrationState& state) {
    for (Vyr3ButtonSet& s : state.sets) s.ticked = false;
}

std::optional<std::string> orphans_more_text(std::size_t orphans) {
    // Returning here also keeps the unsigned subtraction below from wrapping. 20 orphans give no
    // text, 23 give "…and 3 more".
    if (orphans <= kOrphansShown) return std::nullopt;
    return fmt::format("\u2026and {} more", orphans - kOrphansShown);
}

}  // namespace vyr::migration
