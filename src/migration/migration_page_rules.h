// The migration page's decisions and texts, as plain functions: which
// buttons are enabled, what the counts and offers read, what "Tick all"
// does. The page draws what these say; tests call them without a GUI.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "buttonbox/but_import.h"
#include "buttonbox/button_box.h"
#include "migration/migration_model.h"

namespace vyr::migration {

// " Search ": no search runs and the trimmed "Look in" is not empty.
bool search_enabled(const MigrationState& state);

// "Searching… {} folders so far".
std::string searching_text(uint64_t folders);

// The summary shows in orange when the walk stopped at its limit or the
// search failed.
bool summary_is_warning(const std::string& summary);

// The chosen file's line in the list of several: "{path}   {modified}".
std::string settings_file_line(const Vyr3SettingsFile& file);

// The chosen file's "Button Box Path" when it is set and differs from the
// trimmed "Look in" (the page then offers to search there).
std::optional<std::string> button_box_path_offer(const MigrationState& state);

// "today: {}" with the local date of `now` named by `pattern`.
std::string today_text(const std::string& pattern, std::chrono::system_clock::time_point now);

// "{} button{} · {} sub box{}".
std::string set_counts_text(const buttonbox::BoxImport& import);

// "{} sub box files missing".
std::string missing_text(std::size_t missing);

// Sets that are ticked and were imported: what "Bring in" acts on.
std::size_t bring_in_count(const MigrationState& state);

// "  Bring in {} set{}  ".
std::string bring_in_label(std::size_t count);

// "In place of the Button Box" may be chosen for set `k`: no other ticked
// set has it, or set `k` has it itself.
bool in_place_enabled(const MigrationState& state, std::size_t k);

// "replaces “{}”" when set `k` goes on a button of `top` that is in use.
std::optional<std::string> replaces_text(const buttonbox::ButtonBox& top, const Vyr3ButtonSet& set);

// Ticks every set whose import succeeded and unticks the others.
void tick_all(MigrationState& state);
void untick_all(MigrationState& state);

// How many orphans are listed, and "…and {} more" past them.
inline constexpr std::size_t kOrphansShown = 20;
std::optional<std::string> orphans_more_text(std::size_t orphans);

}  // namespace vyr::migration
