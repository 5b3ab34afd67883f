// Starting a search from the migration page and taking in its result: the
// found sets get a readable name, a folder of their own and a free button,
// the found settings files their ticks (judged against the settings in
// force), newest file first, and the search a summary line.
//
//   start_vyr3_search .......... a new search, replacing (and cancelling) any
//   take_vyr3_search_result .... the page's per-frame poll
//   fill_from_result ........... the intake itself, for a result in hand
//   the rules one by one ....... names, folders, buttons, ticks, order, summary
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "buttonbox/button_box.h"
#include "migration/migration_model.h"
#include "schedule/settings.h"

namespace vyr::migration {

// Searches below the trimmed "Look in" text. A search still running is
// cancelled; the lists, the summary and both notes are emptied and the
// first settings file is chosen again.
void start_vyr3_search(MigrationState& state, uint64_t folder_limit = kVyr3FolderLimit);

// Stops a running search (the window closes).
void stop_vyr3_search(MigrationState& state);

// Polls a running search without waiting; when its result has arrived,
// drops the search and fills the page. A search that failed, or whose
// thread ended without a result, leaves "The search failed: {}" as the
// summary. True when the search ended.
bool take_vyr3_search_result(MigrationState& state, const schedule::Settings& live,
                             const buttonbox::ButtonBox& top, const std::filesystem::path& data_folder);

// The intake of a finished search. Touches no disk: the search has read
// and ordered everything already (settings files newest first).
void fill_from_result(MigrationState& state, Vyr3SearchResult result, const schedule::Settings& live,
                      const buttonbox::ButtonBox& top, const std::filesystem::path& data_folder);

// The display names of sets with these top files: the stem, or "{folder}
// {stem}" for a stem that several sets share or that reads "root".
std::vector<std::string> set_names(std::span<const std::filesystem::path> top_files);

// A name as one folder name: letters, digits, blank, "-", "_" and "." stay,
// anything else becomes "_", white space is trimmed. A leading "." becomes
// "_" too, so no name can be ".." (the parent folder, where the live Button
// Box file lies) or a hidden folder.
std::string folder_safe_name(std::string_view name);

// `base` / folder_safe_name(name), as text.
std::string own_box_folder(const std::filesystem::path& base, std::string_view name);

// The base of the own-box folders: the live Button Box folder (or the data
// folder) with "VYR3".
std::filesystem::path own_box_base(const schedule::Settings& live, const std::filesystem::path& data_folder);

// The top file's path below `look_in`, else the whole path.
std::string where_text(const std::filesystem::path& top_file, std::string_view look_in);

// A free button for each of `count` sets: the next Empty buttons of `top`
// in order; once none is left, the highest numbers no other set was given,
// so two sets never start on one button.
std::vector<int> default_buttons(const buttonbox::ButtonBox& top, std::size_t count);

// The first choice of ticks for a found file.
Vyr3SettingsChoice settings_choice(Vyr3SettingsFile file, const schedule::Settings& live);

std::string summary_line(std::size_t settings_files, std::size_t sets, uint64_t buttons, uint64_t folders,
                         bool stopped);

// "The search failed: {reason}".
std::string search_failed_line(std::string_view reason);

}  // namespace vyr::migration
