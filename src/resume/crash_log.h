// The crash log "vyr_crash.log" in the data folder: one report per crash,
// each followed by the notes of what the crash hook decided.
//
//   ==== 2026-12-17 01:02:03  VYR build 17-12-26 00:12
//   thread: main
//   uncaught exception std::runtime_error: ...
//
//   backtrace:
//    0# ...
//
// The log is best-effort: no failure here is ever reported. It is kept
// below kCrashLogMaxBytes by dropping the oldest reports, so a thread that
// fails over and over cannot fill the disk of a machine that runs for
// months.
//
// Functions marked "signal-safe" allocate nothing and make only
// async-signal-safe system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vyr::resume {

inline constexpr const char* kCrashLogName = "vyr_crash.log";
inline constexpr std::size_t kCrashLogMaxBytes = 1024 * 1024;
// A log that grew past this between two starts is not read to be trimmed.
inline constexpr std::size_t kCrashLogReadLimit = std::size_t{16} << 20;
// What each report starts with; also where trimming may cut.
inline constexpr std::string_view kReportStart = "==== ";

// "==== {time}  VYR {build}\nthread: {name or ?}\n{description}\n\nbacktrace:\n{backtrace}\n\n"
std::string format_crash_report(std::string_view local_time, std::string_view build_stamp,
                                std::string_view thread_name, std::string_view description,
                                std::string_view backtrace);

// Appends `text` to `file` in one write (created when missing). Failures
// are ignored. Signal-safe (the path must be a NUL-terminated text).
void append_crash_text(const char* file, std::string_view text);

// Appends `text` and "\n\n". Failures are ignored. Signal-safe.
void append_crash_note(const char* file, std::string_view text);

// The part of a log text to keep so it fits `max_bytes`: the newest whole
// reports (with their notes) that fit. When even the newest report alone is
// larger, its last `max_bytes` bytes from a line start. Pure.
std::string_view crash_log_tail(std::string_view text, std::size_t max_bytes);

// Rewrites the log with crash_log_tail when it is larger than `max_bytes`.
// Failures are ignored.
void trim_crash_log(const std::filesystem::path& file, std::size_t max_bytes = kCrashLogMaxBytes);

// "%Y-%m-%d %H:%M:%S" of `unix_seconds` shifted by `utc_offset_seconds`,
// into `out` (19 characters and a NUL). Signal-safe: the crash hook takes
// the offset at start-up because the time-zone functions are not.
void format_time_with_offset(int64_t unix_seconds, long utc_offset_seconds, char out[20]);

}  // namespace vyr::resume
