/*
 * Checks how timed events expand into the moments they fire on one date: first the times a single
 * event repeats at, then the merged and ordered triggers of a whole slot list. Each test builds
 * its events by hand, passes them to repeat_times or day_triggers and compares the resulting list,
 * so an extra or misplaced trigger fails as much as a missing one. Times are seconds since
 * midnight, while the repeat step is in minutes.
 */
#include "timed/day_triggers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr::timed {
namespace {

using namespace std::chrono;

constexpr std::uint32_t hms(std::uint32_t h, std::uint32_t m, std::uint32_t s = 0) { return h * 3600 + m * 60 + s; }

// Ticked for the whole week, so a test that wants a day left out has to clear it. An `every` of 0
// means no repeat, and `end` then has no effect.
TimedEvent event(std::uint32_t start, std::uint32_t every, std::uint32_t end, std::string command = "AUTO_ON") {
    TimedEvent e = default_timed_event();
    e.start = start;
    e.every = every;
    e.end = end;
    e.command = std::move(command);
    e.days.fill(true);
    return e;
}

TEST(RepeatTimes, Table) {
    struct Case {
        const char* what;
        TimedEvent event;
        std::vector<std::uint32_t> want;
    };
    // A step of 1440 minutes lands on 24:00, already the next day. UINT32_MAX minutes times 60
    // wraps in 32 bits to minus 60 s, which would step from 06:00 to 05:59.
    const Case cases[] = {
        {"once, whatever the end says", event(hms(8, 0), 0, hms(12, 0)), {hms(8, 0)}},
        {"end reached exactly is included", event(hms(8, 0), 60, hms(12, 0)),
         {hms(8, 0), hms(9, 0), hms(10, 0), hms(11, 0), hms(12, 0)}},
        {"end between steps is not a trigger", event(hms(8, 0), 60, hms(11, 30)),
         {hms(8, 0), hms(9, 0), hms(10, 0), hms(11, 0)}},
        {"end before start runs until midnight, not past it", event(hms(22, 0), 60, hms(2, 0)),
         {hms(22, 0), hms(23, 0)}},
        {"a one-day step gives the start only", event(hms(6, 0), 1440, hms(23, 0)), {hms(6, 0)}},
        {"the largest step does not wrap", event(hms(6, 0), UINT32_MAX, hms(23, 0)), {hms(6, 0)}},
        {"a step just short of a day", event(0, 1439, 0), {0, hms(23, 59)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repeat_times(c.event), c.want) << c.what;
    }
}

TEST(RepeatTimes, StartEqualToEndRunsUntilTheLastStepBeforeMidnight) {
    // 23:55 plus 15 minutes is 24:10, past midnight, so the list stops at four times.
    const auto times = repeat_times(event(hms(23, 10), 15, hms(23, 10)));
    EXPECT_EQ(times, (std::vector<std::uint32_t>{hms(23, 10), hms(23, 25), hms(23, 40), hms(23, 55)}));
}

TEST(RepeatTimes, EveryMinuteAllDayGives1440Times) {
    const auto times = repeat_times(event(0, 1, 0));
    ASSERT_EQ(times.size(), 1440u);
    EXPECT_EQ(times.front(), 0u);
    EXPECT_EQ(times.back(), hms(23, 59));
}

TEST(DayTriggers, WeekdayIndexStartsOnMonday) {
    EXPECT_EQ(weekday_index(2026y / December / 14), 0u);  // a Monday
    EXPECT_EQ(weekday_index(2026y / December / 17), 3u);
    EXPECT_EQ(weekday_index(2026y / December / 20), 6u);  // a Sunday
}

TEST(DayTriggers, SameTimeOrdersByLowerSlotFirst) {
    // The slots left at default have no command and add nothing. Slot 4 is filled before slot 1,
    // yet at 09:00 slot 1 must come first.
    std::vector<TimedEvent> events(6, default_timed_event());
    events[4] = event(hms(9, 0), 0, 0, "AUTO_OFF");
    events[1] = event(hms(9, 0), 30, hms(10, 0), "AUTO_ON");
    events[3] = event(hms(8, 45), 0, 0, "PLAY_DECK/1");
    const auto got = day_triggers(events, 2026y / December / 17);
    const std::vector<TimedTrigger> want = {
        {hms(8, 45), 3}, {hms(9, 0), 1}, {hms(9, 0), 4}, {hms(9, 30), 1}, {hms(10, 0), 1}};
    EXPECT_EQ(got, want);
}

TEST(DayTriggers, BlankCommandsAndUntickedDaysNeverFire) {
    const auto thursday = 2026y / December / 17;
    std::vector<TimedEvent> events;
    events.push_back(event(hms(9, 0), 0, 0, ""));
    events.push_back(event(hms(9, 0), 0, 0, "   \t "));
    events.push_back(event(hms(9, 0), 0, 0, "\xC2\xA0"));  // a pasted no-break space
    TimedEvent not_thursday = event(hms(9, 0), 0, 0);
    // Index 3 is Thursday, as days count from Monday at 0.
    not_thursday.days[3] = false;
    events.push_back(not_thursday);
    TimedEvent no_day = event(hms(9, 0), 0, 0);
    no_day.days.fill(false);
    events.push_back(no_day);
    EXPECT_TRUE(day_triggers(events, thursday).empty());

    TimedEvent only_thursday = event(hms(9, 0), 0, 0);
    only_thursday.days.fill(false);
    only_thursday.days[3] = true;
    // Five events stand before this one, so its trigger carries index 5: silent events still count
    // as positions.
    events.push_back(only_thursday);
    EXPECT_EQ(day_triggers(events, thursday), (std::vector<TimedTrigger>{{hms(9, 0), 5}}));
    // Friday: only the event ticked for every day but Thursday.
    EXPECT_EQ(day_triggers(events, 2026y / December / 18), (std::vector<TimedTrigger>{{hms(9, 0), 3}}));
}

TEST(DayTriggers, DefaultListNeverFires) {
    const std::vector<TimedEvent> events(kMinTimedSlots, default_timed_event());
    // 14 to 20 December 2026 runs from Monday to Sunday, so each weekday is tried once.
    for (int d = 14; d <= 20; ++d) {
        EXPECT_TRUE(day_triggers(events, 2026y / December / day(d)).empty());
    }
}

}  // namespace
}  // namespace vyr::timed
