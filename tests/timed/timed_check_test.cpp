/*
 * Checks which triggers fall due between two readings of the local clock. collect_due_triggers
 * gets both readings from the test; take_due_triggers keeps the last one in a TimedCheck, so those
 * tests feed one check a series of readings whose order matters. The last tests turn Unix times
 * into local ones under a chosen time zone and run simulated frames across both London clock
 * changes, counting how often each trigger fires.
 */
#include "timed/timed_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace vyr::timed {
namespace {

using namespace std::chrono;

constexpr std::uint32_t hms(std::uint32_t h, std::uint32_t m, std::uint32_t s = 0) { return h * 3600 + m * 60 + s; }
// Milliseconds as nanoseconds. The product fits 32 bits up to 4294 ms, and a part of a second
// stays well below that.
constexpr std::uint32_t ms(std::uint32_t millis) { return millis * 1'000'000; }

// `offset` is seconds east of UTC, 3600 for British Summer Time. Left at 0 in a whole test, it
// means the zone never changes there.
LocalMoment at(year_month_day date, std::uint32_t second, std::uint32_t nanos = 0, std::int32_t offset = 0) {
    return LocalMoment{date, second, nanos, offset};
}

// The end keeps the default of 0, so with a step the event repeats from its start until midnight:
// daily(0, 15) runs at 00:00, 00:15 and on to 23:45.
TimedEvent daily(std::uint32_t start, std::uint32_t every = 0, std::string command = "AUTO_ON") {
    TimedEvent e = default_timed_event();
    e.start = start;
    e.every = every;
    e.command = std::move(command);
    e.days.fill(true);
    return e;
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
public:
    // TZ belongs to the whole process, so the change reaches beyond the scope that holds this
    // object until the destructor runs. The old value is copied into a string because setenv may
    // invalidate the pointer getenv gave.
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ; a conversion that does not call tzset itself
        // could otherwise go on using the old zone.
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            // A variable that was not set before is removed, so that the system's own default zone
            // applies again.
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> old_;
};

std::int64_t unix_ns(sys_seconds t) { return duration_cast<nanoseconds>(t.time_since_epoch()).count(); }

const auto kDay = 2026y / December / 17;
const auto kNextDay = 2026y / December / 18;

TEST(CollectDueTriggers, Windows) {
    // Slots 4 and 6 share 09:00 and must come out lower slot first, though 6 is filled first. Slot
    // 2 at 00:00 serves the midnight row.
    std::vector<TimedEvent> events(kMinTimedSlots, default_timed_event());
    events[6] = daily(hms(9, 0));
    events[2] = daily(0);
    events[4] = daily(hms(9, 0));
    struct Case {
        const char* what;
        LocalMoment previous, now;
        std::vector<DueTrigger> want;
    };
    // The window leaves out the previous reading and takes in the current one, so a trigger that
    // falls exactly on a frame fires in that frame and not in the next. From 08:59 to 09:01 is 120
    // s and still counts; one nanosecond more and the whole window is dropped.
    const Case cases[] = {
        {"just before and just after", at(kDay, hms(8, 59, 59), ms(990)), at(kDay, hms(9, 0), ms(10)),
         {{kDay, hms(9, 0), 4}, {kDay, hms(9, 0), 6}}},
        {"exactly at the second fires", at(kDay, hms(8, 59, 59), ms(990)), at(kDay, hms(9, 0)),
         {{kDay, hms(9, 0), 4}, {kDay, hms(9, 0), 6}}},
        {"and not again after it", at(kDay, hms(9, 0)), at(kDay, hms(9, 0), ms(20)), {}},
        {"across midnight the trigger belongs to the new date", at(kDay, hms(23, 59, 59), ms(990)),
         at(kNextDay, 0, ms(10)), {{kNextDay, 0, 2}}},
        {"a gap of exactly 120 s still counts", at(kDay, hms(8, 59)), at(kDay, hms(9, 1)),
         {{kDay, hms(9, 0), 4}, {kDay, hms(9, 0), 6}}},
        {"a longer gap skips", at(kDay, hms(8, 59)), at(kDay, hms(9, 1), 1), {}},
        {"a suspended machine skips", at(kDay, hms(8, 58)), at(kDay, hms(9, 5)), {}},
        {"a clock set back fires nothing", at(kDay, hms(9, 0), ms(10)), at(kDay, hms(8, 59, 59)), {}},
        {"an unchanged clock fires nothing", at(kDay, hms(9, 0)), at(kDay, hms(9, 0)), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collect_due_triggers(events, c.previous, c.now), c.want) << c.what;
    }
}

TEST(TakeDueTriggers, FirstFrameDisabledAndSuspend) {
    const std::vector<TimedEvent> events = {daily(hms(9, 0)), daily(hms(9, 6))};
    TimedCheck check;
    // With no earlier reading there is no window, so the first call only stores the moment, even
    // when it falls right on a trigger.
    EXPECT_TRUE(take_due_triggers(check, events, at(kDay, hms(9, 0)), true).empty()) << "first frame";
    EXPECT_EQ(check.last_check, at(kDay, hms(9, 0)));

    // Switched off: the reading still advances, so switching on again fires
    // only what falls due afterwards.
    TimedCheck off;
    take_due_triggers(off, events, at(kDay, hms(8, 59, 59)), false);
    EXPECT_TRUE(take_due_triggers(off, events, at(kDay, hms(9, 0), 5), false).empty());
    EXPECT_EQ(off.last_check, at(kDay, hms(9, 0), 5));
    // The reading taken while switched off was already 5 ns past 09:00, so the window up to 10 ns
    // no longer holds the trigger.
    EXPECT_TRUE(take_due_triggers(off, events, at(kDay, hms(9, 0), 10), true).empty());

    TimedCheck suspended;
    take_due_triggers(suspended, events, at(kDay, hms(8, 58)), true);
    // The gap is 420 s, so 09:00 is lost and not made up later. The reading still moves to 09:05,
    // which leaves a 60 s window to 09:06 for the next call.
    EXPECT_TRUE(take_due_triggers(suspended, events, at(kDay, hms(9, 5)), true).empty());
    EXPECT_EQ(take_due_triggers(suspended, events, at(kDay, hms(9, 6)), true),
              (std::vector<DueTrigger>{{kDay, hms(9, 6), 1}}));
}

TEST(TakeDueTriggers, ClockCorrectedBackFiresTheRepeatedTriggersAgain) {
    // Same UTC offset throughout: somebody set the clock back by hand. The
    // triggers the clock passes again run again, as they always have.
    const std::vector<TimedEvent> events = {daily(hms(9, 0))};
    TimedCheck check;
    take_due_triggers(check, events, at(kDay, hms(8, 59, 59)), true);
    EXPECT_EQ(take_due_triggers(check, events, at(kDay, hms(9, 0), 1), true).size(), 1u);
    // Going back fires nothing by itself, but the reading becomes 08:59:30, so the next call
    // crosses 09:00 a second time.
    EXPECT_TRUE(take_due_triggers(check, events, at(kDay, hms(8, 59, 30)), true).empty());
    EXPECT_EQ(take_due_triggers(check, events, at(kDay, hms(9, 0), 1), true).size(), 1u);
}

TEST(TakeDueTriggers, OffsetDropHoldsBackWhatAlreadyRan) {
    const std::vector<TimedEvent> events = {daily(hms(1, 30)), daily(hms(1, 45))};
    TimedCheck check;
    take_due_triggers(check, events, at(kDay, hms(1, 29, 59), 0, 3600), true);
    EXPECT_EQ(take_due_triggers(check, events, at(kDay, hms(1, 30), 0, 3600), true).size(), 1u);
    // The clock falls back an hour and passes 01:30 again: held back. 01:45
    // did not run in the first pass (the machine was asleep), so it runs.
    take_due_triggers(check, events, at(kDay, hms(1, 29, 50), 0, 0), true);
    // The window from 01:29:50 does hold 01:30, but the clock had already passed that time under
    // the larger offset.
    EXPECT_TRUE(take_due_triggers(check, events, at(kDay, hms(1, 30), 0, 0), true).empty());
    // This gap is 899 s, over the limit, so the call fires nothing and only brings the reading to
    // one second before 01:45.
    take_due_triggers(check, events, at(kDay, hms(1, 44, 59), 0, 0), true);
    EXPECT_EQ(take_due_triggers(check, events, at(kDay, hms(1, 45), 0, 0), true),
              (std::vector<DueTrigger>{{kDay, hms(1, 45), 1}}));
    // Next day, same offset: everything normal again.
    take_due_triggers(check, events, at(kNextDay, hms(1, 29, 59), 0, 0), true);
    // What was held back on one date must not silence the same time on the next.
    EXPECT_EQ(take_due_triggers(check, events, at(kNextDay, hms(1, 30), 0, 0), true).size(), 1u);
}

TEST(LocalMoment, ReadsTheTimeZone) {
    const sys_seconds t = sys_days{2026y / July / 1} + hours{12} + minutes{34} + seconds{56};
    {
        ScopedTimeZone tz("UTC");
        EXPECT_EQ(local_moment_at(unix_ns(t) + 789), at(2026y / July / 1, hms(12, 34, 56), 789, 0));
        // One nanosecond before 1970 has to round down to the second before. Rounding towards zero
        // would give second 0 with a negative nanosecond part.
        EXPECT_EQ(local_moment_at(-1), at(1969y / December / 31, hms(23, 59, 59), 999'999'999, 0));
    }
    {
        ScopedTimeZone tz("Europe/London");
        EXPECT_EQ(local_moment_at(unix_ns(t)), at(2026y / July / 1, hms(13, 34, 56), 0, 3600));
    }
}

// Runs the check on frames `step` apart over [from, to) and counts how often
// each (date, time, slot) fired.
std::map<std::tuple<int, unsigned, unsigned, std::uint32_t, std::size_t>, int> run_frames(
    const std::vector<TimedEvent>& events, sys_seconds from, sys_seconds to, nanoseconds step) {
    std::map<std::tuple<int, unsigned, unsigned, std::uint32_t, std::size_t>, int> fired;
    // One check lives through all frames, since both the last reading and what is held back after
    // an offset drop depend on the frames before.
    TimedCheck check;
    for (std::int64_t ns = unix_ns(from); ns < unix_ns(to); ns += step.count()) {
        for (const DueTrigger& d : take_due_triggers(check, events, local_moment_at(ns), true)) {
            ++fired[{int(d.date.year()), unsigned(d.date.month()), unsigned(d.date.day()), d.time, d.index}];
        }
    }
    return fired;
}

TEST(TakeDueTriggers, EndOfSummerTimeFiresTheRepeatedHourOnce) {
    ScopedTimeZone tz("Europe/London");
    // 25 October 2026: at 01:00 UTC the clocks go from 02:00 BST back to
    // 01:00 GMT, so local 01:00-01:59 happens twice.
    const std::vector<TimedEvent> events = {daily(0, 15), daily(hms(1, 30)), daily(hms(2, 0))};
    const sys_seconds from = sys_days{2026y / October / 24} + hours{23};  // 00:00 BST
    const sys_seconds to = sys_days{2026y / October / 25} + hours{3};     // 03:00 GMT
    // Frames 7.3 s apart seldom fall exactly on a trigger, so the windows between them are what is
    // tested, and each is far shorter than 120 s.
    const auto fired = run_frames(events, from, to, milliseconds{7'300});

    // This loop would also pass if nothing had fired, so the counts below are needed too.
    for (const auto& [key, count] : fired) {
        EXPECT_EQ(count, 1) << "slot " << std::get<4>(key) << " at " << format_time_of_day(std::get<3>(key));
    }
    EXPECT_EQ(fired.count({2026, 10, 25, hms(1, 30), 1}), 1u);
    EXPECT_EQ(fired.count({2026, 10, 25, hms(2, 0), 2}), 1u);
    // Every quarter hour from 00:15 to 02:45 local (the first frame, at
    // 00:00, fires nothing), each once: the fold loses nothing after it.
    std::size_t quarters = 0;
    for (const auto& [key, count] : fired) quarters += std::get<4>(key) == 0;
    EXPECT_EQ(quarters, 11u);
}

TEST(TakeDueTriggers, StartOfSummerTimeSkipsTheMissingHourOnly) {
    ScopedTimeZone tz("Europe/London");
    // 29 March 2026: at 01:00 UTC the clocks go from 01:00 GMT to 02:00 BST.
    const std::vector<TimedEvent> events = {daily(0, 15)};
    const sys_seconds from = sys_days{2026y / March / 29};          // 00:00 GMT
    const sys_seconds to = sys_days{2026y / March / 29} + hours{2};  // 03:00 BST
    // Around the change the frames fall 3598.9 s and 3606.2 s after the start, which read as
    // 00:59:58.9 and 02:00:06.2 local time.
    const auto fired = run_frames(events, from, to, milliseconds{7'300});
    std::vector<std::uint32_t> times;
    for (const auto& [key, count] : fired) {
        EXPECT_EQ(count, 1);
        times.push_back(std::get<3>(key));
    }
    // 02:00 is missing as well as the lost hour: it lies inside the local leap of about an hour,
    // which is over the 120 s limit. The times are in order because the map sorts by date and then
    // time.
    EXPECT_EQ(times, (std::vector<std::uint32_t>{hms(0, 15), hms(0, 30), hms(0, 45), hms(2, 15), hms(2, 30),
                                                 hms(2, 45)}));
}

}  // namespace
}  // namespace vyr::timed
