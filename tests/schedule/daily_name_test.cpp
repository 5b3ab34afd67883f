/*
 * Checks daily_file_name, which turns a date pattern and a day into a file name. The first test
 * compares fixed patterns with literal results, including the fallback to the default pattern; the
 * second compares the date fields with the C library's strftime for each day of ten years.
 */
#include <time.h>

#include <chrono>

#include <gtest/gtest.h>

#include "schedule/settings.h"

namespace vyr::schedule {
namespace {

using namespace std::chrono;

TEST(DailyFileName, Patterns) {
    const year_month_day day = 2026y / March / 14;  // a Saturday
    // Day 073 is 31 + 28 + 14. The flags after % change the padding: "-" drops it, "_" pads with a
    // blank and "0" with a zero. One unusable field discards the whole pattern, so "%d-%m-%y %M"
    // gives no partial name.
    const std::pair<const char*, const char*> cases[] = {
        {"%d-%m-%y", "14-03-26"},
        {"%Y%m%d", "20260314"},
        {"Show %d.%m.%Y", "Show 14.03.2026"},
        {"%-d.%-m.%Y", "14.3.2026"},
        {"%_m|%0e|%e", " 3|14|14"},
        {"%A %B %e", "Saturday March 14"},
        {"%a %b %h", "Sat Mar Mar"},
        {"%j %u %w", "073 6 6"},
        {"%F", "2026-03-14"},
        {"%D", "03/14/26"},
        {"100%%", "100%"},
        // Unusable patterns fall back to the default one.
        {"%H", "14-03-26"},
        {"%d-%m-%y %M", "14-03-26"},
        {"%Z", "14-03-26"},
        {"%z", "14-03-26"},
        {"%s", "14-03-26"},
        {"%c", "14-03-26"},
        {"%p", "14-03-26"},
        {"%Q", "14-03-26"},
        {"trailing %", "14-03-26"},
        {"%-", "14-03-26"},
    };
    for (const auto& [pattern, expected] : cases) EXPECT_EQ(daily_file_name(pattern, day), expected) << pattern;
}

// The week and day numbers must agree with the C library's for every day of
// several years, year ends and leap days included.
TEST(DailyFileName, AgreesWithStrftime) {
    // Names such as %A match because the test doesn't call setlocale, which leaves strftime in the
    // "C" locale with English names.
    const char* pattern = "%Y %C %y %m %d %e %j %w %u %U %W %G %g %V %a %A %b %B";
    for (sys_days d = sys_days{2019y / January / 1}; d < sys_days{2029y / January / 1}; d += days{1}) {
        const year_month_day ymd{d};
        std::tm tm{};
        tm.tm_year = static_cast<int>(ymd.year()) - 1900;
        tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
        tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
        tm.tm_hour = 12;
        const time_t t = timegm(&tm);
        // strftime takes the week and day numbers from tm_wday and tm_yday, which are filled in by
        // this conversion. Both calls work in UTC, so no local time zone can shift the day.
        gmtime_r(&t, &tm);
        char buf[256];
        strftime(buf, sizeof buf, pattern, &tm);
        ASSERT_EQ(daily_file_name(pattern, ymd), buf) << static_cast<int>(ymd.year()) << "-"
                                                      << static_cast<unsigned>(ymd.month()) << "-"
                                                      << static_cast<unsigned>(ymd.day());
    }
}

}  // namespace
}  // namespace vyr::schedule
