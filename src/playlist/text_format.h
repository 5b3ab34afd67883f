// The program's own playlist format ("pltxt"): header lines, then one block
// of key=value lines per item opened by "[ITEM n]".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist.h"
#include "playlist/read_entry.h"

namespace vyr::playlist {

struct TextFormatRead {
    std::vector<ReadEntry> entries;   // ordered by block number
    std::vector<std::string> header;  // the lines before the first "[ITEM"
};

TextFormatRead read_text_format(std::string_view text);

// The file text (LF line ends). Items read from a file are written back
// from their kept lines; items made in the program with the fixed keys.
std::string write_text_format(const Playlist& playlist);

// "Tot Dur" as read: leading non-digits skipped, then s, m:ss or h:mm:ss;
// none unless the result is greater than 0.
std::optional<double> parse_total_duration(std::string_view text);

}  // namespace vyr::playlist
