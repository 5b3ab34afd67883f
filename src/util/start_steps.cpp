#include "util/start_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vyr {

void note_start_step(const char* step) {
    const char* file = std::getenv(kStartStepsVar);
    if (!file || !*file || !step) return;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%s %lld.%06ld\n", step, static_cast<long long>(ts.tv_sec),
                                ts.tv_nsec / 1000);
    if (n <= 0) return;
    // One write per line on an appending descriptor: steps of several
    // threads (or of a crashed run and its relaunch) never interleave.
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t w = ::write(fd, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    (void)w;
    ::close(fd);
}

}  // namespace vyr
