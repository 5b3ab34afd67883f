// The self-restart decision after a crash, and the restart list
// "vyr_restart.txt" it keeps in the data folder: one Unix time in seconds
// per line, the times the program restarted itself.
//
// No more than kRestartLimit restarts within kRecentSeconds: a program that
// crashes at once on every start must not spin for ever. Start-up uses the
// same list to notice a crash loop and start without resuming what was on
// air, which may be what keeps crashing it.
//
// Everything marked "signal-safe" allocates nothing, takes no lock and makes
// only async-signal-safe system calls: the crash hook calls it from a fatal
// signal's handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::resume {

inline constexpr const char* kRestartListName = "vyr_restart.txt";
// The list holds a few lines; one larger than this is not read.
inline constexpr std::size_t kMaxRestartListBytes = std::size_t{1} << 20;
inline constexpr int64_t kRecentSeconds = 600;
inline constexpr int kRecentMinutes = 10;
inline constexpr int kRestartLimit = 3;
// Restarts within kRecentSeconds at which start-up calls it a crash loop:
// the limit itself, so only the last restart still allowed starts clean.
// Every earlier one carries on with what was on air: two crashes in ten
// minutes are as likely a device or a driver as the item itself.
inline constexpr int kCrashLoopRestarts = kRestartLimit;

// A line of the list as a signed 64-bit decimal: white space around it, one
// optional sign, digits only, no overflow. Signal-safe.
std::optional<int64_t> parse_restart_time(std::string_view line);

// The recent restarts of a list text at `now` (Unix seconds): every time
// that reads and lies 0 to 599 seconds before `now`. A time in the future
// (a clock set back, a damaged line) does not count and is dropped at the
// next rewrite. Signal-safe.
struct RecentRestarts {
    int count = 0;                       // all recent times, equal ones each
    int64_t times[kRestartLimit] = {};   // the first min(count, limit), file order
};
RecentRestarts recent_restarts(std::string_view list_text, int64_t now);

// The waits the restarted program is asked for: 3, 10, 30 s after 0, 1, 2
// recent restarts.
int restart_wait_seconds(int recent);

// The list text to write when restarting: the recent times (count below the
// limit) then `now`, joined by "\n" with none after the last. Writes into
// `out` and returns the length (0 when it does not fit). Signal-safe.
std::size_t format_restart_list(const RecentRestarts& recent, int64_t now, char* out, std::size_t cap);

// The process's arguments after the program path, without "--restarted",
// "--gl-first" and any argument beginning with "--restart-wait=".
std::vector<std::string> relaunch_args(std::span<const std::string> args_after_program);

// True when the settings text leaves `restart_on_crash` on: only the value
// "false" turns it off (the last line for the key wins); text that is not
// UTF-8 means the defaults, so on. Signal-safe; it matches the settings
// reader, which the crash hook cannot call from a signal handler.
bool restart_on_crash_in_settings(std::string_view settings_text);

// Start-up's crash-loop signal: the list at `now` holds kCrashLoopRestarts
// or more recent restarts.
bool is_crash_looping(std::string_view list_text, int64_t now);

// The same for vyr_restart.txt in `data_folder` and the current time; a
// missing or unreadable list is no crash loop.
bool crash_looping(const std::filesystem::path& data_folder);

// Decimal text of `v` into `out`; returns the length, or 0 when it does not
// fit in `cap` characters. Signal-safe.
size_t put_int(int64_t v, char* out, size_t cap);

}  // namespace vyr::resume
