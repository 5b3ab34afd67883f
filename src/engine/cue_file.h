// The companion cue file reader: the small text file beside an audio file
// (same name, extension VYR, vyr or Vyr) that holds its timing marks and
// texts in sections of key lines.
//
// Threads: any but an audio thread (deck loaders, preloaders, scan
// workers, the user-interface thread for single files).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "playlist/cue_info.h"

namespace vyr::engine {

using playlist::CompanionEntry;
using playlist::CueInfo;

// A companion file is a few hundred bytes; one larger than this is not read.
inline constexpr std::size_t kMaxCueFileBytes = std::size_t{1} << 20;

// Reads the companion file of the audio file at `audio_path` (resolved
// against the audio folder first). Absent when there is no companion file
// or it cannot be read (the reason, "Can't read {}: {}", goes to the log);
// never fails otherwise. Only the companion file is
// opened, never the audio file.
std::optional<CueInfo> read_companion_cues(const std::filesystem::path& audio_path);

// Parses the text of a companion file (bytes as read: UTF-8, else
// ISO-8859-1). `companion_path` is stored in the result.
CueInfo parse_companion_text(std::string_view bytes, const std::filesystem::path& companion_path);

// A cue file number: optional sign, digits with an optional decimal point
// and exponent. Anything else, and values that are not finite (inf, nan, or
// too large to hold), give nothing.
std::optional<double> parse_cue_number(std::string_view text);

}  // namespace vyr::engine
