// The m3u line list: "#EXTM3U", then per entry an optional
// "#EXTINF:seconds,title" line and the path line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist.h"
#include "playlist/read_entry.h"

namespace vyr::playlist {

std::vector<ReadEntry> read_m3u(std::string_view text);

// Note rows are not written. A scheduled time goes back in front of the
// title, where the reader takes it from.
std::string write_m3u(const Playlist& playlist);

}  // namespace vyr::playlist
