// The clock bar's decisions: the time in words, the countdown to the hour
// and its colour, the four texts with their sizes and colours, the date,
// the weather record kept in step with the setting, and how the texts are
// fitted and spread over the bar.
#include <gtest/gtest.h>

#include <string>

#include "views/info/clock_texts.h"
#include "views/info/info_panel.h"
#include "views/paint.h"

namespace vyr::views {
namespace {

// Minutes 1 to 30 count past the current hour and 31 to 59 count down to the next, so 7:30 is
// "half past 7" while 7:31 gives 60 - 31 = 29 minutes to 8. Hours are spoken on a 12-hour dial
// where 0 and 12 both read 12: 23:50 names 12, and 12:45 names 1. One minute takes the singular.
TEST(ClockTexts, TimeInWords) {
    struct Case {
        uint32_t h, m;
        const char* words;
    } cases[] = {
        {14, 0, "2 o'clock"},           {0, 0, "12 o'clock"},          {12, 0, "12 o'clock"},
        {14, 59, "1 minute to 3"},      {14, 58, "2 minutes to 3"},    {0, 1, "1 minute past 12"},
        {23, 50, "10 minutes to 12"},   {12, 45, "quarter to 1"},      {12, 15, "quarter past 12"},
        {7, 29, "29 minutes past 7"},   {7, 31, "29 minutes to 8"},    {7, 30, "half past 7"},
        {11, 2, "2 minutes past 11"},   {11, 59, "1 minute to 12"},    {23, 45, "quarter to 12"},
        {6, 14, "14 minutes past 6"},   {6, 16, "16 minutes past 6"},  {6, 44, "16 minutes to 7"},
    };
    for (const auto& c : cases) EXPECT_EQ(time_in_words(c.h, c.m), c.words) << c.h << ":" << c.m;
}

TEST(ClockTexts, CountdownToTheHour) {
    // The time left is 3600 minus the seconds already gone in the hour. At 23:54:57 that is 3600 -
    // 3297 = 303 s, shown as 5 and 3. On the hour itself a full 60:00 is left, not 0:00. The red
    // flag includes the boundary: exactly 1:00 left is red, 1:01 is not.
    struct Case {
        uint32_t second_of_day;
        uint32_t minutes, seconds;
        bool red;
    } cases[] = {
        {14 * 3600, 60, 0, false},
        {10 * 3600 + 59 * 60, 1, 0, true},
        {11 * 3600, 60, 0, false},
        {10 * 3600 + 58 * 60 + 59, 1, 1, false},
        {10 * 3600 + 59 * 60 + 59, 0, 1, true},
        {23 * 3600 + 54 * 60 + 57, 5, 3, false},
        {0, 60, 0, false},
    };
    for (const auto& c : cases) {
        const HourCountdown got = hour_countdown(c.second_of_day);
        EXPECT_EQ(got.minutes, c.minutes) << c.second_of_day;
        EXPECT_EQ(got.seconds, c.seconds) << c.second_of_day;
        EXPECT_EQ(got.last_minute, c.red) << c.second_of_day;
    }
}

// The day carries no leading zero and the year is left out, so the weekday is the one part of the
// text that depends on the year. 29 February needs a leap year to be a valid date.
TEST(ClockTexts, DateInEnglish) {
    using namespace std::chrono;
    struct Case {
        year_month_day date;
        const char* text;
    } cases[] = {
        {2026y / December / 14d, "Monday 14 December"},
        {2027y / January / 1d, "Friday 1 January"},
        {2024y / February / 29d, "Thursday 29 February"},
    };
    for (const auto& c : cases) {
        std::string out;
        date_text(c.date, out);
        EXPECT_EQ(out, c.text);
    }
}

// Texts measure 10 px per byte at size 20, so widths show the sizes.
ImVec2 fake_measure(std::string_view text, float size) { return ImVec2(float(text.size()) * size / 2.0f, size); }

// A local moment on a fixed date; `second` counts from midnight, so 15:07:09 becomes 54429.
timed::LocalMoment at(uint32_t h, uint32_t m, uint32_t s) {
    timed::LocalMoment t;
    t.date = std::chrono::year{2026} / 12 / 14;
    t.second = h * 3600 + m * 60 + s;
    return t;
}

TEST(ClockTexts, FourTextsInOrderWithTheirSizesAndColours) {
    ClockTexts texts;
    // The countdown is handed in rather than worked out from the moment: at 15:07:09 the real time
    // left would be 52:51, yet the third text below shows the 5 and 3 passed here.
    draw_clock(texts, 5, 3, kAmber, fake_measure, "12°C · Overcast", at(15, 7, 9), 20.0f);
    EXPECT_EQ(texts[0].run_count, 1u);
    EXPECT_EQ(texts[0].runs[0].text, "12°C · Overcast");
    // Sizes are shares of the base size of 20: the weather gets 0.85 of it, which is 17, and the
    // words after the countdown get 0.6, which is 12.
    EXPECT_FLOAT_EQ(texts[0].runs[0].size, 17.0f);
    EXPECT_EQ(texts[0].runs[0].colour, kLabelBlue);

    EXPECT_EQ(texts[1].runs[0].text, "7 minutes past 3");
    EXPECT_FLOAT_EQ(texts[1].runs[0].size, 20.0f);
    EXPECT_EQ(texts[1].runs[0].colour, kWhite);

    // The countdown is the one text here made of two runs, since its figures and its words differ
    // in size and colour.
    ASSERT_EQ(texts[2].run_count, 2u);
    EXPECT_EQ(texts[2].runs[0].text, "5:03");
    EXPECT_EQ(texts[2].runs[0].colour, kAmber);
    EXPECT_FLOAT_EQ(texts[2].runs[0].size, 20.0f);
    EXPECT_EQ(texts[2].runs[1].text, " to the hour");
    EXPECT_FLOAT_EQ(texts[2].runs[1].size, 12.0f);
    EXPECT_EQ(texts[2].runs[1].colour, kLabelBlue);
    // The width adds up the runs, each measured at its own size: 4 bytes at 10 px plus 12 bytes at
    // 6 px make 112. The height is that of the taller run.
    EXPECT_FLOAT_EQ(texts[2].width, 4 * 10.0f + 12 * 6.0f);
    EXPECT_FLOAT_EQ(texts[2].height, 20.0f);

    EXPECT_EQ(texts[3].runs[0].text, "15:07:09");  // 24-hour whatever the setting
    EXPECT_EQ(texts[3].runs[0].colour, kWhite);

    // The same storage laid out again at another moment keeps nothing old.
    draw_clock(texts, 60, 0, kCountdownRed, fake_measure, "", at(0, 0, 0), 10.0f);
    // An empty weather text still holds the first place, so the other three keep their indexes.
    EXPECT_EQ(texts[0].runs[0].text, "");
    EXPECT_EQ(texts[1].runs[0].text, "12 o'clock");
    EXPECT_EQ(texts[2].runs[0].text, "60:00");
    EXPECT_EQ(texts[2].runs[0].colour, kCountdownRed);
    EXPECT_EQ(texts[3].runs[0].text, "00:00:00");
    EXPECT_FLOAT_EQ(texts[3].width, 8 * 5.0f);
}

TEST(ClockTexts, WeatherRecordFollowsTheSetting) {
    using namespace std::chrono;
    const year_month_day today = 2026y / December / 14d;
    // The steps run in order on one record and one `started` flag, so each result depends on the
    // steps before it; reordering them changes what is expected.
    struct Step {
        const char* setting;
        std::optional<std::string> thread_writes;  // the record's text before the frame
        bool starts;
        const char* shown;
    } steps[] = {
        {"", std::nullopt, false, "Monday 14 December"},
        {"   ", std::nullopt, false, "Monday 14 December"},
        {"London", std::nullopt, true, "Weather…"},
        {"London", "12°C · Overcast · London", false, "12°C · Overcast · London"},
        {"London ", std::nullopt, false, "Weather…"},  // any difference is a change
        {"Paris", std::nullopt, false, "Weather…"},
        {"Paris", "Weather unavailable", false, "Weather unavailable"},
        {"", std::nullopt, false, "Monday 14 December"},
    };
    weather::WeatherState record;
    bool started = false;
    std::string shown;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.setting);
        // The guard's scope ends before the calls below, so the test does not hold the record
        // while they run.
        if (step.thread_writes) {
            std::lock_guard hold(record.lock);
            record.text = step.thread_writes;
        }
        // True comes back once, at the first setting that is not blank. After that `started` stays
        // set, so changing to Paris clears the text but asks for no second start.
        EXPECT_EQ(clock_bar_weather_step(record, step.setting, started), step.starts);
        weather_display_text(record, step.setting, today, shown);
        EXPECT_EQ(shown, step.shown);
        // The place is stored exactly as typed, blanks included. That is why "London " with a
        // trailing space counts as a new place and drops the old text.
        EXPECT_EQ(record.place, step.setting);
    }
    EXPECT_TRUE(started);
}

TEST(ClockTexts, AChangedPlaceClearsTheLineAtOnce) {
    weather::WeatherState record;
    record.place = "London";
    record.text = "12°C · London";
    // The same place again reports no change and leaves the text alone; a different one reports a
    // change and empties it.
    EXPECT_FALSE(sync_weather_place(record, "London"));
    EXPECT_EQ(record.text, "12°C · London");
    EXPECT_TRUE(sync_weather_place(record, "Paris"));
    EXPECT_EQ(record.text, std::nullopt);
    // A late failure for the old place does not show "Weather unavailable".
    weather::mark_weather_unavailable(record, "London");
    EXPECT_EQ(record.text, std::nullopt);
    // The failure names the place it was for, and it is written because that matches the record's
    // current place.
    weather::mark_weather_unavailable(record, "Paris");
    EXPECT_EQ(record.text, "Weather unavailable");
}

TEST(ClockTexts, FittingAndSpreading) {
    // At size 40 the 900 px of texts need 972, the other 72 being gaps. With 729 available the
    // ratio is 729 / 972 = 0.75, giving size 30. With 100 the ratio would give about 4, so the
    // floor of half the size, 20, applies. A wide bar never enlarges the texts beyond 40.
    struct Case {
        const char* name;
        float available, texts;
        float size;
    } cases[] = {
        {"fits", 1000, 900, 40},
        {"exactly fits", 972, 900, 40},
        {"shrinks", 729, 900, 30},
        {"never below half", 100, 900, 20},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(clock_bar_fit(40.0f, c.available, c.texts, 1.0f), c.size) << c.name;

    // 1028 px wide at scale 1: 1000 available, 400 of texts, gaps of 200.
    const auto xs = clock_bar_positions(0, 1028, 1.0f, {100, 100, 100, 100});
    // The side margin is 14 at scale 1. Each later text starts one width and one gap further on:
    // 14 + 100 + 200 = 314.
    EXPECT_FLOAT_EQ(xs[0], 14);
    EXPECT_FLOAT_EQ(xs[1], 314);
    EXPECT_FLOAT_EQ(xs[2], 614);
    EXPECT_FLOAT_EQ(xs[3], 914);
    // Too narrow: the texts overlap with no gap.
    const auto tight = clock_bar_positions(0, 128, 1.0f, {100, 100, 100, 100});
    // The gap would come out as (100 - 400) / 3 = -100 and is held at 0, so starts lie one text
    // width apart. The last text then runs to 414, past the bar's end at 128.
    EXPECT_FLOAT_EQ(tight[1], 114);
    EXPECT_FLOAT_EQ(tight[3], 314);
}

}  // namespace
}  // namespace vyr::views
