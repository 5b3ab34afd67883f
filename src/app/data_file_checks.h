// Start-up's look at the data folder's own files: a settings or path
// mapping file that exists but cannot be used, and a resume file or crash
// log that cannot be written because a folder stands in its place.
//
// The program runs on the defaults then, but says so (standard error and
// the status line) instead of going on as if nothing were amiss; and an
// unusable file is copied to "<name>.bak" first, because the configuration
// window's next Save writes that name again and would destroy the only copy
// of a station's settings.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vyr::app {

// `problem` is the reader's "Can't read {}: {}" for `file`. Keeps a copy of
// the file as "<file>.bak" (owner-only: the settings hold the PIN), or,
// when its bytes cannot be read, moves it there; a folder is left alone, as
// no save can write over it. Returns the report: the problem, then what was
// kept. A file larger than `max_copy_bytes` (the reader's limit) is moved
// rather than copied: copying gigabytes would hold the start back.
std::string keep_unusable_file(const std::filesystem::path& file, const std::string& problem,
                               std::size_t max_copy_bytes);

// "vyr_resume.json", "vyr_restart.txt", "vyr_crash.log" and
// "vyr_remote_sign_ins.txt" in `data_folder` larger than their readers
// take: each is moved to "<name>.bak" (the program rewrites these files by
// itself and would otherwise replace it)
// and reported as "Can't read {}: File is larger than {} MB. The file was
// moved to {}." The program then starts as without them.
std::vector<std::string> set_aside_oversized_files(const std::filesystem::path& data_folder);

// One report per file among "vyr_resume.json" and "vyr_crash.log" in
// `data_folder` that is a folder: "Can't write {}: it is a folder ({})",
// with what that switches off.
std::vector<std::string> blocked_data_files(const std::filesystem::path& data_folder);

}  // namespace vyr::app
