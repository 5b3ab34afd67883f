#include "util/safe_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "util/log.h"
#include "util/save_recovery.h"

namespace vyr {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

std::string too_large_text(std::size_t max_bytes) {
    if (max_bytes >= (std::size_t{1} << 20) && max_bytes % (std::size_t{1} << 20) == 0)
        return fmt::format("File is larger than {} MB", max_bytes >> 20);
    return fmt::format("File is larger than {} bytes", max_bytes);
}

bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    return true;
}

// Writes `bytes` to a new temporary file beside `target`, flushed and
// synced, named into `temp`; the error is the errno of the step that
// failed (0 on success, and then the file is there).
int write_temp_or_errno(const std::filesystem::path& target, std::string_view bytes, std::string_view temp_ext,
                        FileAccess access, std::string& temp) {
    temp = temporary_path(target, temp_ext);

    // O_EXCL fails on anything already at the name, a planted link among
    // them, and O_NOFOLLOW keeps even a race from writing through one.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    auto fail = [&](int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return err;
    };
    if (!write_all(fd, bytes)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    // The file's own mode, set only now that nobody else can have it open.
    if (access == FileAccess::Shared && ::fchmod(fd, 0644) != 0) return fail(errno);
    if (::close(fd) != 0) {
        fd = -1;
        return fail(errno);
    }
    return 0;
}

// Moves a written temporary file over `target` and makes the rename
// durable; on failure the temporary file is removed.
int rename_or_errno(const std::string& temp, const std::filesystem::path& target) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return err;
    }
    auto dir = target.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

// Writes `bytes` to `target` through a new temporary file; the error is the
// errno of the step that failed (0 on success).
int replace_or_errno(const std::filesystem::path& target, std::string_view bytes, std::string_view temp_ext,
                     FileAccess access) {
    std::string temp;
    if (int err = write_temp_or_errno(target, bytes, temp_ext, access, temp); err != 0) return err;
    return rename_or_errno(temp, target);
}

}  // namespace

Status replace_file(const std::filesystem::path& target, std::string_view bytes, std::string_view temp_ext,
                    FileAccess access) {
    if (int err = replace_or_errno(target, bytes, temp_ext, access); err != 0)
        return make_error(fmt::format("Can't save {}: {}", target.string(), errno_text(err)));
    return {};
}

ReplaceBatch::ReplaceBatch() : journal_folder_(recovery_folder()) {}

ReplaceBatch::ReplaceBatch(std::filesystem::path journal_folder) : journal_folder_(std::move(journal_folder)) {}

ReplaceBatch::~ReplaceBatch() {
    for (const Staged& staged : staged_) ::unlink(staged.temp.c_str());
}

Status ReplaceBatch::stage(const std::filesystem::path& target, std::string_view bytes, std::string_view temp_ext,
                           FileAccess access) {
    // A target that may not be written (made read-only, or a folder) is
    // refused now, as a direct write would be, and not at the rename after
    // other files of the batch have already been replaced.
    const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
    } else if (errno != ENOENT) {
        return make_error(fmt::format("Can't save {}: {}", target.string(), errno_text(errno)));
    }
    std::string temp;
    if (int err = write_temp_or_errno(target, bytes, temp_ext, access, temp); err != 0)
        return make_error(fmt::format("Can't save {}: {}", target.string(), errno_text(err)));
    staged_.push_back(Staged{target, std::move(temp)});
    save_step(fmt::format("staged {}", target.filename().string()));
    return {};
}

void ReplaceBatch::adopt(const std::filesystem::path& target, std::string temp) {
    staged_.push_back(Staged{target, std::move(temp)});
    save_step(fmt::format("staged {}", target.filename().string()));
}

ReplaceBatch::Commit ReplaceBatch::commit() {
    Commit done;
    std::vector<Staged> staged = std::move(staged_);
    staged_.clear();
    // Before the first rename, the journal: from here on a kill is finished
    // by the next start, so the files are never a mix of two saves. A
    // journal that can't be written (a full data folder) leaves the renames
    // as they were before journals: the save itself still happens.
    std::optional<std::filesystem::path> journal;
    if (!journal_folder_.empty() && !staged.empty()) {
        std::vector<JournalEntry> entries;
        for (const Staged& s : staged) entries.push_back(JournalEntry{s.temp, s.target});
        if (auto written = write_save_journal(journal_folder_, entries)) journal = std::move(*written);
        else log_line(written.error());
        save_step("journal");
    }
    for (size_t i = 0; i < staged.size(); ++i) {
        if (!done.error.empty()) {
            ::unlink(staged[i].temp.c_str());
            done.not_saved.push_back(staged[i].target);
            continue;
        }
        if (int err = rename_or_errno(staged[i].temp, staged[i].target); err != 0) {
            done.error = fmt::format("Can't save {}: {}", staged[i].target.string(), errno_text(err));
            done.not_saved.push_back(staged[i].target);
            continue;
        }
        done.saved.push_back(staged[i].target);
        save_step(fmt::format("renamed {}", staged[i].target.filename().string()));
    }
    if (journal) remove_save_journal(*journal);
    save_step("done");
    return done;
}

Status copy_file_safely(const std::filesystem::path& from, const std::filesystem::path& to, FileAccess access,
                        std::size_t max_bytes) {
    Result<std::string> bytes = read_file_bytes(from, max_bytes);
    if (!bytes) return make_error(bytes.error());
    if (int err = replace_or_errno(to, *bytes, "saving", access); err != 0) return make_error(errno_text(err));
    return {};
}

std::size_t remove_stale_temp_files(const std::filesystem::path& target, std::string_view temp_ext) {
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const std::string head = target.filename().string() + ".";
    const std::string tail = fmt::format(".{}", temp_ext);
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) continue;
        // "<pid>.<n>" between the two, digits only.
        const std::string_view middle(name.data() + head.size(), name.size() - head.size() - tail.size());
        const std::size_t dot = middle.find('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == middle.size()) continue;
        long pid = 0;
        const auto [end_pid, err_pid] = std::from_chars(middle.data(), middle.data() + dot, pid);
        if (err_pid != std::errc() || end_pid != middle.data() + dot || pid <= 0) continue;
        const std::string_view n = middle.substr(dot + 1);
        if (n.find_first_not_of("0123456789") != std::string_view::npos) continue;
        // Only a process that is gone cannot still be about to rename it.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        if (std::filesystem::remove(it->path(), ignored)) ++removed;
    }
    return removed;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, possibly for ever. It changes nothing for a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return make_error(errno_text(errno));
    auto fail = [&](std::string text) {
        ::close(fd);
        return make_error(std::move(text));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno_text(errno));
    // A folder opens fine on Linux; reading it must not pass for an empty file.
    if (S_ISDIR(st.st_mode)) return fail(errno_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail("Not a regular file");
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes)
        return fail(too_large_text(max_bytes));
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        if (n == 0) break;
        // A file that grows while we read (or reports size 0, as /proc
        // files do) is held to the same limit.
        if (out.size() + static_cast<size_t>(n) > max_bytes)
            return fail(too_large_text(max_bytes));
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    Result<std::string> bytes = read_file_bytes(path, max_bytes);
    if (!bytes) return make_error(fmt::format("Can't read {}: {}", path.string(), bytes.error()));
    return bytes;
}

}  // namespace vyr
