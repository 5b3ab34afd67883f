// Safe replacement of a file: the new bytes go to a temporary file beside
// the target, are flushed and synced, and the temporary file is renamed
// over the target. A crash at any point leaves either the old or the new
// file, never a torn one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vyr {

// Writes `bytes` to `target` through `target` + "." + `temp_ext` (for
// example "saving", "json.tmp", "wav.part"). When `unique_temp` is set the
// temporary name also carries the process id and a counter, so that two
// writers never share one temporary file. The failure text names the
// target: "Can't save {}: {}".
Status replace_file(const std::filesystem::path& target, std::string_view bytes,
                    std::string_view temp_ext = "saving", bool unique_temp = false);

// Reads a whole file; the failure text is "Can't read {}: {}".
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace vyr
