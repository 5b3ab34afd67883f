// The timed event: one numbered slot of the studio's clock-driven
// automation, and the list rule shared by the running program and the
// configuration window's editor: at least kMinTimedSlots slots, the event
// numbered n (from 1) in slot n - 1, empty slots holding default events.
// Pure data and pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vyr::timed {

// Slots a list always has, whatever the file held.
inline constexpr std::size_t kMinTimedSlots = 150;

// Largest event number a file may use. The list is as long as the largest
// number in the file, so one stray "[TIMED EVENT 4000000000]" would otherwise
// ask for billions of slots; sections above this are dropped and the rest of
// the file is kept.
inline constexpr std::uint64_t kMaxTimedEventNumber = 9999;

// Seconds in a day; times of day run from 0 to kSecondsPerDay - 1.
inline constexpr std::uint32_t kSecondsPerDay = 86400;

struct TimedEvent {
    std::string serial;   // the event's name, kept exactly as read
    std::string command;  // the command line, ";"-separated
    // Every other key of the event's section, in file order, written back
    // untouched so that the earlier program's own keys survive a save.
    std::vector<std::pair<std::string, std::string>> extras;
    std::uint32_t start = 0;  // time of day, seconds since midnight
    std::uint32_t end = 0;    // time of day, seconds since midnight
    std::uint32_t every = 0;  // repeat step in minutes; 0 = once, at start
    std::array<bool, 7> days{};  // Monday = 0 .. Sunday = 6

    bool operator==(const TimedEvent&) const = default;
};

// The event of an empty slot: nothing set, no day ticked, and the two
// contact keys the earlier program writes for every event.
TimedEvent default_timed_event();

// Appends default events until `events` holds at least kMinTimedSlots.
void pad_timed_events(std::vector<TimedEvent>& events);

// Reads a time of day written "%H:%M:%S" or, failing that, "%H:%M": one or
// two digits per field, hours 0-23, minutes and seconds 0-59, nothing else
// in the text (the caller trims). None when neither form matches.
std::optional<std::uint32_t> parse_time_of_day(std::string_view text);

// "%H:%M:%S", two digits each. Values past the end of the day wrap.
std::string format_time_of_day(std::uint32_t seconds);

}  // namespace vyr::timed
