// The concrete moments of one calendar day at which timed events are due.
// Both operations are pure: they read the events and the date only, so the
// frame loop and the Timed Events page can ask for any date at any time.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "timed/timed_event.h"

namespace vyr::timed {

// Longest list repeat_times gives: a one-minute step over a whole day is
// 1440 runs, so this only cuts off nonsense.
inline constexpr std::size_t kMaxRepeatTimes = 2000;

// One due run of one event on a given date.
struct TimedTrigger {
    std::uint32_t time = 0;   // time of day, seconds since midnight
    std::size_t index = 0;    // the event's slot; its number is index + 1

    bool operator==(const TimedTrigger&) const = default;
};

// The times of day at which `event` runs, ascending, never empty (the first
// is always `start`). With a step, the runs go on until `end` (included when
// a step lands on it) or, when `end` is not after `start`, until midnight;
// they never cross into the next day.
std::vector<std::uint32_t> repeat_times(const TimedEvent& event);

// Monday = 0 .. Sunday = 6, the order of TimedEvent::days.
unsigned weekday_index(std::chrono::year_month_day date);

// Every run on `date` of every event with a command and that weekday
// ticked, ordered by time of day and then by slot, lowest first.
std::vector<TimedTrigger> day_triggers(const std::vector<TimedEvent>& events,
                                       std::chrono::year_month_day date);

}  // namespace vyr::timed
