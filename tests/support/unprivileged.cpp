/*
 * Runs a test body in a forked child that gives up root first, so file permissions apply to it,
 * and brings the body's text back over a pipe. A process that isn't root keeps its own user.
 * Failures to start, a signal or a nonzero exit come back as text too.
 */
#include "support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

namespace vyr::test {

namespace {

// "nobody" on Debian; the number needs no entry in /etc/passwd.
constexpr uid_t kUnprivileged = 65534;

bool give_to_unprivileged(const std::filesystem::path& dir) {
    if (::chown(dir.c_str(), kUnprivileged, kUnprivileged) != 0) return false;
    std::error_code ec;
    // lchown changes a symbolic link itself, not the file it points to, which may lie outside
    // `dir`.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (::lchown(it->path().c_str(), kUnprivileged, kUnprivileged) != 0) return false;
    return !ec;
}

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace

std::string run_unprivileged(const std::filesystem::path& dir, const std::function<void()>& prepare,
                             const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe to the child";
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "fork failed";
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0) {
            // The order matters: changing owners, groups and the group id needs root, which setuid
            // gives up for good.
            if (!give_to_unprivileged(dir) || ::setgroups(0, nullptr) != 0 || ::setgid(kUnprivileged) != 0 ||
                ::setuid(kUnprivileged) != 0) {
                write_all(fds[1], "could not become an unprivileged user");
                ::_exit(2);
            }
        }
        prepare();
        write_all(fds[1], body());
        ::_exit(0);
    }
    ::close(fds[1]);
    // Reading to the end comes before waitpid, since a child with more text than the pipe holds
    // would block in write and never exit.
    std::string text;
    char buf[4096];
    while (true) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return fmt::format("the child ended by signal {}", WTERMSIG(status));
    // A failed switch of user, for one, reads "child status 2: could not become an unprivileged
    // user".
    if (WEXITSTATUS(status) != 0) return fmt::format("child status {}: {}", WEXITSTATUS(status), text);
    return text;
}

}  // namespace vyr::test
