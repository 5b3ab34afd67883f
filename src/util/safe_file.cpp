#include "util/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vyr {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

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

}  // namespace

Status replace_file(const std::filesystem::path& target, std::string_view bytes,
                    std::string_view temp_ext, bool unique_temp) {
    static std::atomic<unsigned> counter{0};
    std::string temp = target.string();
    if (unique_temp) {
        temp += fmt::format(".{}.{}", static_cast<long>(::getpid()), counter.fetch_add(1));
    }
    temp += '.';
    temp += temp_ext;

    auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return make_error(fmt::format("Can't save {}: {}", target.string(), errno_text(err)));
    };

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return make_error(fmt::format("Can't save {}: {}", target.string(), errno_text(errno)));
    if (!write_all(fd, bytes)) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);

    // Make the rename itself durable.
    auto dir = target.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    auto fail = [&](int err) {
        return make_error(fmt::format("Can't read {}: {}", path.string(), errno_text(err)));
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    // A folder opens fine on Linux; reading it must not pass for an empty file.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(EISDIR);
    }
    std::string out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace vyr
