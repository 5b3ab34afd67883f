/*
 * Builds a time-stamped line in one string, then hands it to standard error unbuffered, keeping no
 * state between calls.
 */
#include "util/log.h"

#include <unistd.h>

#include <cstdio>

namespace vyr {

std::string format_local_time(std::time_t when, const char* pattern) {
    std::tm tm{};
    // The reentrant form fills our own `tm`, so threads logging together share no buffer.
    localtime_r(&when, &tm);
    char buf[256];
    size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    // When the text does not fit in 256 bytes, `n` is 0 and the result empty.
    return std::string(buf, n);
}

std::string format_log_line(std::time_t when, std::string_view message) {
    std::string line = format_local_time(when, "%Y-%m-%d %H:%M:%S");
    line += ' ';
    line += message;
    return line;
}

void log_line(std::string_view message) {
    std::string line = format_log_line(std::time(nullptr), message);
    line += '\n';
    // One write so that lines from several threads do not interleave.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t w = ::write(STDERR_FILENO, p, left);
        // An error drops the rest of the line silently; a short write continues from `p`.
        if (w <= 0) break;
        p += w;
        left -= static_cast<size_t>(w);
    }
}

}  // namespace vyr
