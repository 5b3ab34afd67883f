/*
 * Forks a child to run the save while a step hook reports each step over a pipe. The parent
 * collects those reports until the child's exit or SIGKILL closes the pipe, then reads from the
 * wait status how it ended.
 */
#include "support/save_kill.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/save_recovery.h"

namespace vyr::test {

namespace {

// Set in the child only, before its save starts.
int g_step_fd = -1;
char g_kill_at[512];

// The name goes out in an unbuffered write before the kill, so the fatal step is still the last
// one the parent reads.
void on_step(std::string_view step) {
    std::string line(step);
    line += '\n';
    (void)!::write(g_step_fd, line.data(), line.size());
    if (g_kill_at[0] != '\0' && step == std::string_view(g_kill_at)) ::raise(SIGKILL);
}

}  // namespace

SaveChild run_save_child(const std::function<bool()>& save, std::string_view kill_at) {
    SaveChild out;
    int fds[2];
    if (::pipe(fds) != 0) return out;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        g_step_fd = fds[1];
        // A name longer than 511 bytes is cut to leave room for the terminator.
        const size_t n = std::min(kill_at.size(), sizeof g_kill_at - 1);
        std::memcpy(g_kill_at, kill_at.data(), n);
        g_kill_at[n] = '\0';
        set_save_step_hook(&on_step);
        const bool ok = save();
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    std::string all;
    char buf[4096];
    for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        all.append(buf, size_t(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Each name ends in a newline: "a\nb\n" gives "a" from 0, "b" from 2, and stops at 4.
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\n', at);
        out.steps.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

}  // namespace vyr::test
