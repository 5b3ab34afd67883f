// The earlier program's play log ("log"): one fixed-column line per entry:
// category letter, scheduled time, artist, title, category text, file name,
// then the intro and the length at the line's end.
//
// The columns of artist, title and file name come from the earlier
// program's settings ("Config.Cfg", section "log import"), of which a copy
// lives in the data folder's "VYR3 settings" folder; so do the folders of
// each category's audio files. Lines read are kept whole in the item and
// written back unchanged, so a log survives a read and a save even where
// this reader does not understand it.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist.h"
#include "playlist/read_entry.h"

namespace vyr::logformat {

// A field's place on the line, in characters counting from 1.
struct LogColumn {
    std::size_t start = 0;
    std::size_t width = 0;
    bool operator==(const LogColumn&) const = default;
};

struct LogSettings {
    LogColumn artist{12, 40};
    LogColumn title{53, 50};
    LogColumn file_name{125, 85};
    // Folders of the categories M, J, L and A, in that order.
    std::array<std::optional<std::string>, 4> folders;
};

// The category text's column, fixed.
inline constexpr LogColumn kCategoryColumn{104, 20};

// The settings from the text of a "Config.Cfg" (already decoded); the
// defaults where it says nothing valid.
LogSettings log_settings_from_text(std::string_view text);

// The settings from "VYR3 settings/Config.Cfg" in `data_folder`; the
// defaults when there is no folder, no file or no "log import" section.
LogSettings read_log_settings(const std::optional<std::filesystem::path>& data_folder);

// The characters of `line` from column `start` (1-based; 0 counts as 1) for
// `width` characters, clipped to the line's end and trimmed; empty when the
// line is shorter than `start`.
std::string cut_log_column(std::string_view line, std::size_t start, std::size_t width);

// "m:ss" or "h:mm:ss" in seconds (each part trimmed, a decimal number, no
// range check); none for one part, more than three, or any non-number.
std::optional<double> parse_log_duration(std::string_view text);

std::vector<playlist::ReadEntry> read_play_log(std::string_view text, const LogSettings& settings);

// The log text (LF line ends), one line per item.
std::string write_play_log(const playlist::Playlist& playlist);

}  // namespace vyr::logformat
