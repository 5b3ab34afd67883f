/*
 * Checks the small parts other timed code builds on: the default event, the padding of a list to
 * its minimum length, and the conversion between seconds since midnight and text. The parser takes
 * one or two digits for each part and may go without seconds; the formatter writes the full padded
 * form, which must parse back to the same number.
 */
#include "timed/timed_event.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vyr::timed {
namespace {

TEST(TimedEvent, DefaultEventIsEmptyWithTheTwoContactKeys) {
    const TimedEvent e = default_timed_event();
    EXPECT_EQ(e.serial, "");
    EXPECT_EQ(e.command, "");
    EXPECT_EQ(e.start, 0u);
    EXPECT_EQ(e.end, 0u);
    EXPECT_EQ(e.every, 0u);
    for (bool d : e.days) EXPECT_FALSE(d);
    const std::vector<std::pair<std::string, std::string>> contacts = {{"Contact Closure", "-1"},
                                                                       {"Contact Opening", "-1"}};
    EXPECT_EQ(e.extras, contacts);
}

TEST(TimedEvent, PaddingFillsToTheMinimumAndKeepsLongerLists) {
    std::vector<TimedEvent> few(3);
    few[1].serial = "kept";
    pad_timed_events(few);
    // Stops the test here if padding failed, before few[149] is read from a list that is too
    // short.
    ASSERT_EQ(few.size(), kMinTimedSlots);
    EXPECT_EQ(few[1].serial, "kept");
    EXPECT_EQ(few[149], default_timed_event());

    std::vector<TimedEvent> many(200);
    pad_timed_events(many);
    EXPECT_EQ(many.size(), 200u);
}

TEST(TimedEvent, TimeOfDayParsing) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> want;
    };
    // Wanted values are seconds since midnight: "7:05" is 25200 + 300 = 25500. Text left over
    // after a valid time makes the whole text invalid.
    const Case cases[] = {
        {"00:00:00", 0},
        {"23:59:59", 86399},
        {"7:05", 7 * 3600 + 5 * 60},
        {"07:05:09", 7 * 3600 + 5 * 60 + 9},
        {"7:5:9", 7 * 3600 + 5 * 60 + 9},
        {"12:30", 12 * 3600 + 30 * 60},
        {"24:00", std::nullopt},
        {"noon", std::nullopt},
        {"", std::nullopt},
        {"12", std::nullopt},
        {"12:60", std::nullopt},
        {"12:00:60", std::nullopt},
        {"123:00", std::nullopt},
        {"12:000", std::nullopt},
        {"12:00:", std::nullopt},
        {"12:00:00:00", std::nullopt},
        {"+1:00", std::nullopt},
        {" 1:00", std::nullopt},  // callers trim; the parser itself does not
        {"1:00 ", std::nullopt},
        {"12:00pm", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_time_of_day(c.text), c.want) << "\"" << c.text << "\"";
    }
}

TEST(TimedEvent, TimeOfDayFormattingIsZeroPaddedAndRoundTrips) {
    EXPECT_EQ(format_time_of_day(0), "00:00:00");
    EXPECT_EQ(format_time_of_day(7 * 3600 + 5 * 60 + 9), "07:05:09");
    EXPECT_EQ(format_time_of_day(86399), "23:59:59");
    // 367 shares no factor with 60, so the 236 samples spread over odd minutes and seconds.
    for (std::uint32_t t = 0; t < kSecondsPerDay; t += 367) {
        EXPECT_EQ(parse_time_of_day(format_time_of_day(t)), t);
    }
}

}  // namespace
}  // namespace vyr::timed
