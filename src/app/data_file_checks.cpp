/*
 * Screens the data folder's files by their type and size and turns each problem into a line of
 * text for the caller. The oversize pass hands what it finds to keep_unusable_file, which tries a
 * copy first and a rename second; the folder pass only reports and changes nothing on disk. No
 * state is kept between calls.
 */
#include "app/data_file_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "remote/sign_in_file.h"
#include "resume/crash_log.h"
#include "resume/restart_list.h"
#include "resume/resume_file.h"
#include "util/safe_file.h"

namespace vyr::app {

namespace fs = std::filesystem;

std::string keep_unusable_file(const fs::path& file, const std::string& problem, std::size_t max_copy_bytes) {
    std::error_code ec;
    // Looks at the name itself without following a link, so a link whose target is gone still
    // counts as existing.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return problem;
    fs::path bak = file;
    bak += ".bak";
    Status copied = copy_file_safely(file, bak, FileAccess::OwnerOnly, max_copy_bytes);
    if (copied) return fmt::format("{}. A copy was kept as {}.", problem, bak.string());
    // Bytes we may not read can still be moved out of the next save's way.
    if (std::rename(file.c_str(), bak.c_str()) == 0)
        return fmt::format("{}. The file was moved to {}.", problem, bak.string());
    // The reason given is the failed rename's; the copy's own error is dropped.
    return fmt::format("{}. Couldn't keep a copy as {}: {}", problem, bak.string(), std::strerror(errno));
}

std::vector<std::string> set_aside_oversized_files(const fs::path& data_folder) {
    struct Limited {
        const char* name;
        std::size_t max_bytes;
    };
    static constexpr Limited kLimited[] = {
        {resume::kResumeFileName, resume::kMaxResumeFileBytes},
        {resume::kRestartListName, resume::kMaxRestartListBytes},
        {resume::kCrashLogName, resume::kCrashLogReadLimit},
        {remote::kSignInFileName, remote::kMaxSignInFileBytes},
    };
    std::vector<std::string> out;
    for (const Limited& l : kLimited) {
        const fs::path file = data_folder / l.name;
        std::error_code ec;
        // A missing file or a failed query also yields a type that isn't regular, so `ec` needs no
        // test here. Links, pipes and folders are skipped before anything opens them.
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;
        const auto size = fs::file_size(file, ec);
        // `ec` is tested first because a failed file_size returns the largest value, which would
        // pass for oversized. A file exactly at its limit stays.
        if (ec || size <= l.max_bytes) continue;
        // The reader's own refusal, so the text is the one every reader gives.
        Result<std::string> refused = read_file(file, l.max_bytes);
        if (refused) continue;  // shrank meanwhile
        // A copy limit of 0 is below any size that gets here, so the file is renamed, not
        // duplicated.
        out.push_back(keep_unusable_file(file, refused.error(), 0));
    }
    return out;
}

std::vector<std::string> blocked_data_files(const fs::path& data_folder) {
    struct Watched {
        const char* name;
        const char* lost;
    };
    static constexpr Watched kWatched[] = {
        {resume::kResumeFileName, "resuming after a crash is off"},
        {resume::kCrashLogName, "crash reports are off"},
    };
    std::vector<std::string> out;
    for (const Watched& w : kWatched) {
        const fs::path file = data_folder / w.name;
        std::error_code ec;
        // A missing file isn't a directory either, so it gives no report.
        if (fs::is_directory(fs::symlink_status(file, ec)))
            out.push_back(fmt::format("Can't write {}: it is a folder ({})", file.string(), w.lost));
    }
    return out;
}

}  // namespace vyr::app
