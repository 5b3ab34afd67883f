// The pls key list: "[playlist]", FileN / TitleN / LengthN per entry,
// then NumberOfEntries and Version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist.h"
#include "playlist/read_entry.h"

namespace vyr::playlist {

std::vector<ReadEntry> read_pls(std::string_view text);

// Note rows are not written; entries are numbered over the items written.
// A scheduled time goes back in front of the title.
std::string write_pls(const Playlist& playlist);

}  // namespace vyr::playlist
