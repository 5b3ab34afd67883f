// "Timed_Events.Cfg": the timed events on disk, in the INI-style layout of
// the earlier program so that its own file reads without conversion. One
// "[TIMED EVENT n]" block per slot, known keys in a fixed order, every other
// key carried through untouched. Read and written whole on the
// user-interface thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timed/timed_event.h"
#include "util/result.h"

namespace vyr::timed {

inline constexpr std::string_view kTimedEventsFileName = "Timed_Events.Cfg";

// The file in the timer folder (`timer_folder`, the trimmed "timer" path
// setting; none or blank when not set) or else in `data_folder`.
std::filesystem::path timed_events_cfg_path(const std::optional<std::string>& timer_folder,
                                            const std::filesystem::path& data_folder);

// The list a file's raw bytes describe: max(kMinTimedSlots, largest event
// number) slots. Sections numbered 0 or above kMaxTimedEventNumber are
// dropped. Error "No [TIMED EVENT n] sections in it" when there is none.
Result<std::vector<TimedEvent>> parse_timed_events(std::string_view bytes);

// The largest timed-events file read. A real one is some kilobytes per
// hundred events; a file near this is not one, and reading it whole would
// take the memory of the program on air.
inline constexpr std::size_t kMaxTimedEventsFileBytes = std::size_t{16} << 20;

// Reads the file at `path`: "Can't read {}: {}" (a file larger than
// kMaxTimedEventsFileBytes included) or parse_timed_events' error.
Result<std::vector<TimedEvent>> read_timed_events_cfg(const std::filesystem::path& path);

// The file's text for `events`: every slot, numbered from 1, CR LF line
// ends, UTF-8 without a byte-order mark.
std::string format_timed_events_cfg(const std::vector<TimedEvent>& events);

// Writes the file safely (through a temporary file renamed over it),
// creating its folder when missing. Failure: "Can't save {}: {}".
Status write_timed_events_cfg(const std::filesystem::path& path, const std::vector<TimedEvent>& events);

}  // namespace vyr::timed
