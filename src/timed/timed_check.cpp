/*
 * Finds the timed events that fell due between one reading of the local clock and the next.
 * take_due_triggers stores the new reading in the TimedCheck and hands the old one to
 * collect_due_triggers, which asks day_triggers for the runs of each date in the window and keeps
 * those inside it. A filter then drops runs repeated by a fall-back, and the last one left becomes
 * the mark for later calls.
 */
#include "timed/timed_check.h"

#include <time.h>

#include <algorithm>

namespace vyr::timed {

namespace {

using std::chrono::sys_days;

// Leaves utc_offset out, so the result follows the wall clock and not elapsed time: a fall-back
// gives a negative gap, and an hour's spring-forward gives one above kMaxCheckGapNs.
std::int64_t wall_ns(const LocalMoment& m) {
    const std::int64_t days = sys_days{m.date}.time_since_epoch().count();
    return (days * kSecondsPerDay + m.second) * 1'000'000'000 + m.nanos;
}

// (date, time) of a trigger compared with a mark's.
bool at_or_before(const DueTrigger& t, const FiredMark& mark) {
    if (t.date != mark.date) return t.date < mark.date;
    return t.time <= mark.time;
}

}  // namespace

LocalMoment local_moment_at(std::int64_t unix_ns) {
    std::int64_t secs = unix_ns / 1'000'000'000;
    std::int64_t nanos = unix_ns % 1'000'000'000;
    // Division truncates toward zero, so -1 ns gives 0 s and -1 ns, turned here into second -1 and
    // 999,999,999 ns.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --secs;
    }
    const time_t t = static_cast<time_t>(secs);
    struct tm tm {};
    LocalMoment m;
    if (!localtime_r(&t, &tm)) {
        // Out of the C library's range: fall back to UTC arithmetic.
        const auto days = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds{std::chrono::seconds{secs}});
        m.date = std::chrono::year_month_day{days};
        m.second = static_cast<std::uint32_t>(secs - days.time_since_epoch().count() * std::int64_t{kSecondsPerDay});
    } else {
        m.date = std::chrono::year{tm.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)} /
                 std::chrono::day{static_cast<unsigned>(tm.tm_mday)};
        // A leap second (tm_sec 60) counts as the day's last second.
        m.second = std::min<std::uint32_t>(static_cast<std::uint32_t>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec),
                                           kSecondsPerDay - 1);
        m.utc_offset = static_cast<std::int32_t>(tm.tm_gmtoff);
    }
    m.nanos = static_cast<std::uint32_t>(nanos);
    return m;
}

LocalMoment local_now() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return local_moment_at(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

std::vector<DueTrigger> collect_due_triggers(const std::vector<TimedEvent>& events,
                                             const LocalMoment& previous, const LocalMoment& now) {
    std::vector<DueTrigger> due;
    if (!previous.date.ok() || !now.date.ok()) return due;
    const std::int64_t gap = wall_ns(now) - wall_ns(previous);
    if (gap <= 0 || gap > kMaxCheckGapNs) return due;

    // With the gap bounded this is one date, or two across midnight.
    for (sys_days d = sys_days{previous.date}; d <= sys_days{now.date}; d += std::chrono::days{1}) {
        const std::chrono::year_month_day date{d};
        for (const TimedTrigger& t : day_triggers(events, date)) {
            // A trigger exactly at the previous reading's second was already
            // considered by that check.
            if (date == previous.date && t.time <= previous.second) continue;
            if (date == now.date && t.time > now.second) continue;
            due.push_back({date, t.time, t.index});
        }
    }
    return due;
}

std::vector<DueTrigger> take_due_triggers(TimedCheck& check, const std::vector<TimedEvent>& events,
                                          const LocalMoment& now, bool enabled) {
    const std::optional<LocalMoment> previous = check.last_check;
    // Stored before the early return, so switching the check back on does not replay what passed
    // while it was off.
    check.last_check = now;
    if (!previous || !enabled) return {};

    std::vector<DueTrigger> due = collect_due_triggers(events, *previous, now);
    // The mark keeps its offset until another trigger fires. With a mark of 02:30 at offset 7200
    // and now at 3600, a second 02:30 is dropped, while 03:00 passes and sets a mark at 3600,
    // which ends the filtering.
    if (check.last_fired && now.utc_offset < check.last_fired->utc_offset) {
        const FiredMark mark = *check.last_fired;
        std::erase_if(due, [&](const DueTrigger& t) { return at_or_before(t, mark); });
    }
    if (!due.empty()) check.last_fired = FiredMark{due.back().date, due.back().time, now.utc_offset};
    return due;
}

}  // namespace vyr::timed
