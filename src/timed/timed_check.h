// What the frame loop's timed check needs besides the day triggers: the
// local clock reading it compares, the triggers that fell due between two
// readings, and the record that keeps a trigger from firing twice when the
// clock falls back at the end of daylight saving time.
//
// Everything takes the clock reading as an argument, so the logic is tested
// with made-up readings; only local_moment_at consults the time zone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "timed/day_triggers.h"
#include "timed/timed_event.h"

namespace vyr::timed {

// Longest gap between two checks whose triggers still run; after a longer
// one (a stalled frame loop, a suspended machine, the clock set forward)
// the triggers in between are skipped rather than run late.
inline constexpr std::int64_t kMaxCheckGapNs = 120'000'000'000;

// A reading of the local wall clock.
struct LocalMoment {
    std::chrono::year_month_day date;
    std::uint32_t second = 0;     // of the day, 0 .. 86399
    std::uint32_t nanos = 0;      // within the second
    std::int32_t utc_offset = 0;  // seconds east of UTC in force at this moment

    bool operator==(const LocalMoment&) const = default;
};

// The local wall clock at `unix_ns` (nanoseconds since the Unix epoch) in
// the process's time zone.
LocalMoment local_moment_at(std::int64_t unix_ns);

// The local wall clock now (the system's real-time clock).
LocalMoment local_now();

// A trigger together with the date it is due on.
struct DueTrigger {
    std::chrono::year_month_day date;
    std::uint32_t time = 0;  // seconds since midnight
    std::size_t index = 0;   // event slot

    bool operator==(const DueTrigger&) const = default;
};

// The triggers due after `previous` up to and including `now`, by wall
// clock, ordered by date, time and slot. Empty when `now` is not later than
// `previous` (the clock was set back) or when more than kMaxCheckGapNs
// (exactly that still counts) lie between them.
std::vector<DueTrigger> collect_due_triggers(const std::vector<TimedEvent>& events,
                                             const LocalMoment& previous, const LocalMoment& now);

// The latest trigger that fired, with the UTC offset in force when it did.
struct FiredMark {
    std::chrono::year_month_day date;
    std::uint32_t time = 0;
    std::int32_t utc_offset = 0;
};

// The timed check's memory from one frame to the next.
struct TimedCheck {
    std::optional<LocalMoment> last_check;  // none before the first frame
    // When the clock falls back an hour the wall clock passes the same
    // times again. Wall-clock windows alone would fire that hour's triggers
    // a second time; this mark holds them back until the clock is past the
    // last trigger that ran. Only a drop of the UTC offset (a fall-back, or
    // the machine moved to a zone further west) arms it: a clock merely
    // corrected backwards fires its repeated triggers again as before.
    std::optional<FiredMark> last_fired;
};

// One frame's check: notes `now` as the latest reading (every frame, even
// when disabled), and gives the triggers to run now, in order. The first
// frame, a disabled check, a clock set back and a gap over kMaxCheckGapNs
// give none. The caller runs every trigger it is given.
std::vector<DueTrigger> take_due_triggers(TimedCheck& check, const std::vector<TimedEvent>& events,
                                          const LocalMoment& now, bool enabled);

}  // namespace vyr::timed
