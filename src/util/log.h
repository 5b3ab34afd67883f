// The program's log line: local time "%Y-%m-%d %H:%M:%S", a blank and the
// message, on standard error. Not for the audio callback.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vyr {

// The line as it is written, without the line end.
std::string format_log_line(std::time_t when, std::string_view message);

// Writes one line for now to standard error, whole, in one write.
void log_line(std::string_view message);

// Local time of `when` with a strftime pattern; empty when the pattern
// yields nothing.
std::string format_local_time(std::time_t when, const char* pattern);

}  // namespace vyr
