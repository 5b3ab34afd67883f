// The timed-events table's decisions as tables: which rows show, today's
// counts, the next trigger over eight days, the time fields, the command
// picker, the chart's geometry and the playlist pick's command line.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "timed/timed_event.h"
#include "views/config/timed_events_page.h"
#include "views/config/timed_view.h"

namespace vyr::test {
namespace {

using namespace std::chrono;
using timed::TimedEvent;

// Seconds since midnight, the unit of event starts, ends and moments here: hms(8, 30, 15) is 28800
// + 1800 + 15 = 30615. Nothing is range-checked, so hms(24, 0, 0) simply gives 86400.
constexpr std::uint32_t hms(std::uint32_t h, std::uint32_t m, std::uint32_t s) { return h * 3600 + m * 60 + s; }

// A table of default events. The row tests rely on such a slot counting as blank until a test
// gives it a serial or a command.
std::vector<TimedEvent> slots(std::size_t n = timed::kMinTimedSlots) {
    return std::vector<TimedEvent>(n, timed::default_timed_event());
}

// An event with start equal to end triggers once on each ticked day; a test that wants repeats
// sets every and end afterwards. Days count from Monday as 0, and each must be a valid index since
// it is cast unchecked. The serial defaults to non-blank text, so an empty command can be tested
// without the whole slot being blank.
TimedEvent event(std::string command, std::uint32_t start, std::vector<int> days, std::string serial = "x") {
    TimedEvent e = timed::default_timed_event();
    e.command = std::move(command);
    e.serial = std::move(serial);
    e.start = e.end = start;
    for (int d : days) e.days[std::size_t(d)] = true;
    return e;
}

// 2026-12-14 is a Monday.
constexpr year_month_day kMonday{year{2026}, month{12}, day{14}};
constexpr year_month_day kWednesday{year{2026}, month{12}, day{16}};

// The nanoseconds place a moment inside a second, which the tests need to tell "in this second"
// from "still to come".
timed::LocalMoment at(year_month_day date, std::uint32_t second, std::uint32_t nanos = 0) {
    timed::LocalMoment m;
    m.date = date;
    m.second = second;
    m.nanos = nanos;
    return m;
}

TEST(TimedRows, UsedSlotsAndTheFirstBlankOneShow) {
    struct Case {
        const char* name;
        // Slot indexes count from 0 here and in rows, while the case names count from 1: {0, 2} is
        // "1 and 3 used".
        std::vector<std::size_t> used;
        bool show_all;
        std::vector<std::size_t> rows;
    } cases[] = {
        {"all blank: slot 1 alone", {}, false, {0}},
        {"1 and 3 used: 2 is the blank one", {0, 2}, false, {0, 1, 2}},
        {"1 to 3 used: 4 is offered", {0, 1, 2}, false, {0, 1, 2, 3}},
        {"one far down", {40}, false, {0, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TimedEvent> events = slots();
        // The serial alone is enough to make a slot used; its command stays as the default left
        // it.
        for (std::size_t u : c.used) events[u].serial = "used";
        EXPECT_EQ(views::visible_timed_rows(events, c.show_all), c.rows);
    }
    // A name or command of blanks only is blank; show-all lists every slot.
    std::vector<TimedEvent> events = slots();
    // Both slots must be read as blank for row 0 to stand alone. If either text counted as
    // content, one slot would be used and the other the first blank one, giving {0, 1}.
    events[0].serial = " \t ";
    events[1].command = "\xE2\x80\x83";  // an em space
    EXPECT_EQ(views::visible_timed_rows(events, false), (std::vector<std::size_t>{0}));
    EXPECT_EQ(views::visible_timed_rows(events, true).size(), 150u);
}

TEST(TimedHeader, TodaysCountsCountEveryRepeatAndNotTheCurrentSecond) {
    std::vector<TimedEvent> events = slots();
    // Filled before the case table below, because each case takes its own copy of the vector.
    events[0] = event("AUTO_ON", hms(8, 0, 0), {0});
    struct Case {
        const char* name;
        std::vector<TimedEvent> events;
        timed::LocalMoment now;
        std::string text;
    } cases[] = {
        {"nothing today", slots(), at(kMonday, hms(7, 0, 0)), "Today: 0 events, 0 still to come"},
        {"one, to come", events, at(kMonday, hms(7, 0, 0)), "Today: 1 event, 1 still to come"},
        {"one, passed", events, at(kMonday, hms(9, 0, 0)), "Today: 1 event, 0 still to come"},
        {"one, in this very second", events, at(kMonday, hms(8, 0, 0), 500'000'000), "Today: 1 event, 0 still to come"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two steps: day_triggers expands the events into the triggers of one date, then
        // today_text counts them all and those later than the current second.
        EXPECT_EQ(views::today_text(timed::day_triggers(c.events, c.now.date), c.now), c.text);
    }
    // Repeats count one each: every 30 minutes from 10:00 to 11:00 is three.
    std::vector<TimedEvent> repeating = slots();
    repeating[0] = event("AUTO_ON", hms(10, 0, 0), {0});
    repeating[0].every = 30;
    // The end is itself a trigger time, so 10:00, 10:30 and 11:00 fire. At 10:15 the last two are
    // still to come.
    repeating[0].end = hms(11, 0, 0);
    EXPECT_EQ(views::today_text(timed::day_triggers(repeating, kMonday), at(kMonday, hms(10, 15, 0))),
              "Today: 3 events, 2 still to come");
}

// Eight days are today and the seven after it. A weekly event whose time has passed today comes
// round again only on the eighth, as the Monday 08:00 case seen at 09:00 shows. A trigger today is
// written as the time alone, one on another day with its weekday in front.
TEST(TimedHeader, NextTriggerLooksAheadEightDays) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, TimedEvent>> events;
        timed::LocalMoment now;
        bool active;
        std::optional<std::string> text;  // none: "Next: none"
        std::size_t index = 0;
    } cases[] = {
        {"later today", {{2, event("AUTO_ON", hms(9, 30, 0), {0})}}, at(kMonday, hms(9, 0, 0)), true, "09:30:00", 2},
        {"tomorrow morning", {{0, event("AUTO_ON", hms(6, 0, 0), {1})}}, at(kMonday, hms(22, 0, 0)), true, "Tue 06:00:00"},
        {"switched off", {{0, event("AUTO_ON", hms(9, 30, 0), {0})}}, at(kMonday, hms(9, 0, 0)), false, std::nullopt},
        {"today's one passed: next week", {{0, event("AUTO_ON", hms(8, 0, 0), {0})}}, at(kMonday, hms(9, 0, 0)), true,
         "Mon 08:00:00"},
        {"the current second is not next", {{0, event("AUTO_ON", hms(8, 0, 0), {0, 1})}},
         at(kMonday, hms(8, 0, 0), 1), true, "Tue 08:00:00"},
        {"no command", {{0, event("", hms(9, 30, 0), {0})}}, at(kMonday, hms(9, 0, 0)), true, std::nullopt},
        {"no day ticked", {{0, event("AUTO_ON", hms(9, 30, 0), {})}}, at(kMonday, hms(9, 0, 0)), true, std::nullopt},
        {"the earliest wins, then the lower slot",
         {{5, event("AUTO_ON", hms(10, 0, 0), {0})}, {3, event("AUTO_OFF", hms(10, 0, 0), {0})}},
         at(kMonday, hms(9, 0, 0)), true, "10:00:00", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TimedEvent> events = slots();
        // Events land in their slot whatever their order in the case, so the tie at 10:00 between
        // slots 5 and 3 is settled by slot number, not by listing order.
        for (const auto& [i, e] : c.events) events[i] = e;
        const std::optional<views::NextTrigger> next = views::next_trigger(events, c.now, c.active);
        // ASSERT leaves the test on a mismatch, so past this line both optionals are set or both
        // are empty, and the empty pair is skipped before either is dereferenced.
        ASSERT_EQ(next.has_value(), c.text.has_value());
        if (!next) continue;
        EXPECT_EQ(views::next_trigger_time_text(*next), *c.text);
        EXPECT_EQ(next->index, c.index);
    }
}

// Seconds may be left out and count as 0, and single digits pass, so "7:5" is 07:05:00. Hour 25,
// minute 60, a dot as separator and an empty field give no value.
TEST(TimedRow, TimeFieldsReadTrimmedOrStayRed) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> time;  // none: red, the time stays
    } cases[] = {
        {"07:05", hms(7, 5, 0)},        {"07:05:09", hms(7, 5, 9)}, {" 08:30:15 ", hms(8, 30, 15)},
        {"23:59:59", hms(23, 59, 59)},  {"25:00", std::nullopt},    {"8.30", std::nullopt},
        {"", std::nullopt},             {"12:60", std::nullopt},    {"7:5", hms(7, 5, 0)},
    };
    for (const Case& c : cases) {
        // The quotes keep the empty text and outer blanks visible in a failure message.
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(views::read_time_field(c.text), c.time);
    }
}

// A semicolon goes in only when the line has text and its last non-blank character isn't one
// already. Blanks typed by the user are kept: "AUTO_ON; " gains no second semicolon and loses no
// space.
TEST(TimedRow, PickedCommandsAppendWithOneSemicolon) {
    struct Case {
        std::string before, entry, after;
    } cases[] = {
        {"", "AUTO_ON", "AUTO_ON"},
        {"AUTO_ON", "PLAY_DECK/1", "AUTO_ON;PLAY_DECK/1"},
        {"AUTO_ON;", "AUTO_OFF", "AUTO_ON;AUTO_OFF"},
        {"AUTO_ON; ", "AUTO_OFF", "AUTO_ON; AUTO_OFF"},
        {"   ", "AUTO_OFF", "   AUTO_OFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(views::append_picker_command(c.before, c.entry), c.after);
    }
}

TEST(TimedChart, MarksSpanTheStripInsideItsMarginsInTheirDaysColour) {
    // The strip starts at 100 and is 808 wide; a margin of 4 on each side leaves 800 for the day.
    // Noon is therefore 104 + 800 / 2 = 504, and 86400, the day's end, falls on 904.
    EXPECT_FLOAT_EQ(views::chart_x(100.0f, 808.0f, 0), 104.0f);
    EXPECT_FLOAT_EQ(views::chart_x(100.0f, 808.0f, 86400), 904.0f);
    EXPECT_FLOAT_EQ(views::chart_x(100.0f, 808.0f, 43200), 504.0f);

    const TimedEvent monday = event("AUTO_ON", hms(8, 0, 0), {0});
    // Marks need both a command that isn't blank and at least one ticked day; the three refusals
    // below each take one of these away.
    EXPECT_TRUE(views::chart_has_marks(monday));
    EXPECT_TRUE(views::fires_on(monday, kMonday));
    EXPECT_FALSE(views::fires_on(monday, kWednesday));
    EXPECT_FALSE(views::chart_has_marks(event("", hms(8, 0, 0), {0})));
    EXPECT_FALSE(views::chart_has_marks(event("  ", hms(8, 0, 0), {0})));
    EXPECT_FALSE(views::chart_has_marks(event("AUTO_ON", hms(8, 0, 0), {})));
}

// The old line is split at semicolons, its parts trimmed and empty ones dropped. Parts beginning
// with LOAD_PLAYLIST in either letter case go, the rest keep their order behind the new load.
// LOAD_PLAY is shorter than that prefix and stays.
TEST(TimedPlaylistPick, TheChosenPlaylistLeadsAndEveryOldLoadGoes) {
    struct Case {
        // An absolute path brings its own slash after the command's separator, hence the double
        // slash in "LOAD_PLAYLIST//pl/mon.log".
        std::string old_line, playlist;
        std::optional<std::string> line;  // none: refused
    } cases[] = {
        {"AUTO_OFF; load_playlist/C:\\old.log ;PLAY_DECK/1", "D:\\Day\\mon.pls",
         "LOAD_PLAYLIST/D:\\Day\\mon.pls;AUTO_OFF;PLAY_DECK/1"},
        {"", "/pl/mon.log", "LOAD_PLAYLIST//pl/mon.log"},
        {"LOAD_PLAYLIST/a;LOAD_PLAYLIST/b", "/pl/x.m3u", "LOAD_PLAYLIST//pl/x.m3u"},
        {"LOAD_PLAYLISTS;LOAD_PLAY;;  ", "/p.pls", "LOAD_PLAYLIST//p.pls;LOAD_PLAY"},
        // A ";" in the path would cut it into commands of its own.
        {"AUTO_ON", "/pl/rock;roll.m3u", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old_line + " + " + c.playlist);
        // The playlist comes first and the old line second, the reverse of the case fields; both
        // are strings, so a swap would still compile.
        EXPECT_EQ(views::command_with_playlist(c.playlist, c.old_line), c.line);
    }
}

}  // namespace
}  // namespace vyr::test
