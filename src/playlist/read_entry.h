// What a playlist format reader yields for one entry, before the shared
// loading step (playlist_file.h) turns it into a PlaylistItem, and the line
// splitting all readers share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist.h"

namespace vyr::playlist {

struct ReadEntry {
    std::optional<double> duration;     // seconds, as the file gives it
    RawPairs raw;                       // lines to keep verbatim
    std::optional<std::string> path;    // none makes the entry a Note row
    std::optional<std::string> title;
    std::optional<std::string> kind;
    std::optional<std::string> sched;
    std::optional<double> intro;        // seconds; the play log only
};

// Reads an unsigned 32-bit decimal: an optional "+", then digits only, no
// overflow. Anything else gives none.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Reads a plain decimal number ("12", "3.5", "-2"); none for anything else
// (no exponent, no words, no trailing text).
std::optional<double> parse_decimal(std::string_view text);

}  // namespace vyr::playlist
