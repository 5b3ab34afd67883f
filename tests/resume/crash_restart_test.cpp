/*
 * Exercises the rules that let the program relaunch itself after a crash, and the log it leaves
 * behind. Restart times are kept as text, one per line: recent_restarts reduces the text to a
 * count and a few times, the count picks the wait or rules out a restart, and format_restart_list
 * writes the recent times plus the new one as the next crash's input. Start-up judges the same
 * text through is_crash_looping. The log tests build reports with format_crash_report and check
 * that trimming keeps the newest end. The clock is passed in as a number except where
 * crash_looping takes only a folder.
 */
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resume/crash_log.h"
#include "resume/restart_list.h"
#include "support/temp_dir.h"

namespace vyr::resume {
namespace {

// The count may exceed the times stored: four equal lines give a count of 4 but three times. The
// clamp keeps the range inside the array.
std::vector<int64_t> kept(const RecentRestarts& r) {
    return std::vector<int64_t>(r.times, r.times + std::min(r.count, kRestartLimit));
}

TEST(RestartList, ParsesLinesAndSkipsDamage) {
    struct Case {
        const char* line;
        std::optional<int64_t> want;
    };
    // Blanks around the number and one leading sign are accepted; the rest must be digits to the
    // end. INT64_MIN has its own row because its magnitude is one more than INT64_MAX, so reading
    // the digits as a positive number and negating afterwards would wrongly reject it.
    const Case cases[] = {
        {"42", 42},
        {"  42\t", 42},
        {"+43", 43},
        {"-5", -5},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"1 2", std::nullopt},
        {"12a", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_restart_time(c.line), c.want) << "'" << c.line << "'";
}

TEST(RestartList, RecentTimes) {
    struct Case {
        const char* name;
        std::string text;
        int64_t now;
        int count;
        std::vector<int64_t> times;
    };
    // A time counts at an age of 0 to 599 s: with now at 2000, both 2000 and 1401 count and 1400
    // does not. The extremes matter because 2000 minus INT64_MIN does not fit in int64_t, so a
    // plain subtraction would overflow.
    const std::vector<Case> cases = {
        {"five lines with damage", "  42  \n\nabc\n+43\n-5", 100, 3, {42, 43, -5}},
        {"only the last 600 s count", "1000\n1400\n1401\n2000", 2000, 2, {1401, 2000}},
        {"exactly 600 s old does not count; 599 does", "1400\n1401", 2000, 1, {1401}},
        {"future times do not count", "2001\n999999999999\n1990", 2000, 1, {1990}},
        {"hostile extremes do not overflow", "-9223372036854775808\n9223372036854775807", 2000, 0, {}},
        {"equal times each count; more than three", "1990\n1990\n1990\n1990", 2000, 4, {1990, 1990, 1990}},
        {"CR LF line ends", "1990\r\n1991\r\n", 2000, 2, {1990, 1991}},
        {"empty", "", 2000, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecentRestarts r = recent_restarts(c.text, c.now);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(kept(r), c.times);
    }
}

TEST(RestartList, DecisionSequence) {
    // Four main-thread crashes a minute apart: waits 3, 10, 30, then none;
    // the list never holds more than three lines.
    std::string list;
    const int want_wait[] = {3, 10, 30};
    for (int crash = 0; crash < 4; ++crash) {
        // The fourth crash falls at 1000180, when the oldest entry is only 180 s old, so all three
        // still count.
        int64_t now = 1'000'000 + crash * 60;
        RecentRestarts r = recent_restarts(list, now);
        if (crash < 3) {
            ASSERT_LT(r.count, kRestartLimit);
            EXPECT_EQ(restart_wait_seconds(r.count), want_wait[crash]);
            char buf[128];
            // The new text is the recent times followed by now. Below the limit that is at most
            // two old lines and one new one, which keeps the list at three.
            size_t n = format_restart_list(r, now, buf, sizeof buf);
            ASSERT_GT(n, 0u);
            list.assign(buf, n);
        } else {
            EXPECT_EQ(r.count, kRestartLimit);
        }
    }
    EXPECT_EQ(list, "1000000\n1000060\n1000120");
    // Once the oldest is 600 s old it stops counting and the rewrite drops it.
    RecentRestarts later = recent_restarts(list, 1'000'600);
    // 1000000 is exactly 600 s old here and drops out; the other two are 540 s and 480 s old.
    EXPECT_EQ(later.count, 2);
    char buf[128];
    size_t n = format_restart_list(later, 1'000'600, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "1000060\n1000120\n1000600");
    // Too small a buffer writes nothing rather than a torn list.
    EXPECT_EQ(format_restart_list(later, 1'000'600, buf, 10), 0u);
}

// Start-up reads the list after the crash hook wrote its own restart into
// it: the first and the second restart within ten minutes carry on with
// what was on air; only the third, the last one allowed, starts clean.
TEST(RestartList, OnlyTheLastRestartAllowedIsACrashLoop) {
    struct Case {
        const char* list;
        bool looping;
        const char* why;
    };
    // With now at 2000, three counting lines make a loop: 1800, 1900 and 1990 do, but putting 1000
    // in place of 1800 leaves only two.
    const Case cases[] = {
        {"", false, "no restart"},
        {"1990", false, "the first restart"},
        {"1900\n1990", false, "the second restart within ten minutes"},
        {"1800\n1900\n1990", true, "the third restart within ten minutes"},
        {"1000\n1900\n1990", false, "three restarts, one of them old"},
        {"1000\n1100\n1990", false, "three restarts, two of them old"},
        {"2990\n2995\n2999", false, "times ahead of the clock (set back)"},
    };
    for (const Case& c : cases) EXPECT_EQ(is_crash_looping(c.list, 2000), c.looping) << c.why;

    test::TempDir dir;
    EXPECT_FALSE(crash_looping(dir.path()));
    // crash_looping is given no time, so the entries are set a few seconds before the real clock.
    // They must lie in the past, since future times do not count, and a slow test run stays far
    // from the 600 s edge.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    dir.write(kRestartListName, std::to_string(now - 5) + "\n" + std::to_string(now - 1));
    EXPECT_FALSE(crash_looping(dir.path()));
    dir.write(kRestartListName, std::to_string(now - 9) + "\n" + std::to_string(now - 5) + "\n" +
                                    std::to_string(now - 1));
    EXPECT_TRUE(crash_looping(dir.path()));
}

TEST(RestartList, RelaunchArgs) {
    // The wait option is dropped by its prefix, whatever its value, even an empty or malformed
    // one. The other two must match whole, so --gl and --restarted=1 survive, and the remaining
    // arguments keep their order.
    std::vector<std::string> args = {"--restarted", "my list.pltxt", "--gl-first", "--restart-wait=10x",
                                     "--restart-wait=", "--gl", "--restarted=1", "b"};
    EXPECT_EQ(relaunch_args(args), (std::vector<std::string>{"my list.pltxt", "--gl", "--restarted=1", "b"}));
}

TEST(RestartList, RestartOnCrashSetting) {
    struct Case {
        std::string text;
        bool want;
    };
    // Restarting is the default, and only the exact lower-case value false turns it off. The last
    // line for the key wins. One invalid byte anywhere discards the whole text, including a valid
    // false above it.
    const std::vector<Case> cases = {
        {"", true},
        {"restart_on_crash=false", false},
        {"  restart_on_crash \t=  false \r\n", false},
        {"restart_on_crash=False", true},
        {"restart_on_crash=0", true},
        {"restart_on_crash=false\nrestart_on_crash=true", true},
        {"restart_on_crash=true\nrestart_on_crash=false", false},
        {"Restart_on_crash=false", true},
        {"# restart_on_crash=false", true},
        {"restart_on_crash=false\n\xFF", true},  // not UTF-8: defaults
    };
    for (const Case& c : cases) EXPECT_EQ(restart_on_crash_in_settings(c.text), c.want) << c.text;
}

TEST(CrashLog, ReportForm) {
    EXPECT_EQ(format_crash_report("2026-12-17 01:02:03", "build 17-12-26 00:12", "", "boom", " 0# f"),
              "==== 2026-12-17 01:02:03  VYR build 17-12-26 00:12\nthread: ?\nboom\n\nbacktrace:\n 0# f\n\n");
}

TEST(CrashLog, TailKeepsNewestWholeReports) {
    auto report = [](char c, size_t body) {
        return format_crash_report("t", "b", "main", std::string(body, c), "bt");
    };
    const std::string a = report('a', 100), b = report('b', 100), c = report('c', 100);
    const std::string notes = "Restarting VYR.\n\n";
    // A note belongs to the report before it, so a cut must drop or keep the two together.
    const std::string log = a + notes + b + notes + c + notes;
    struct Case {
        const char* name;
        size_t max;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"fits", log.size(), log},
        {"one byte over drops the oldest", log.size() - 1, b + notes + c + notes},
        {"room for one", c.size() + notes.size() + 5, c + notes},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::string_view kept = crash_log_tail(log, cs.max);
        EXPECT_EQ(kept, cs.want);
        EXPECT_LE(kept.size(), cs.max);
    }
    // A single report larger than the allowance: its end, from a line start.
    std::string huge = format_crash_report("t", "b", "main", std::string(50, 'x') + "\n" + std::string(50, 'y'), "bt");
    // The line of y's and all after it take 67 bytes, so a 70-byte window opens on the last two
    // x's and their line break; the cut moves forward past that break.
    std::string_view tail = crash_log_tail(huge, 70);
    EXPECT_LE(tail.size(), 70u);
    EXPECT_EQ(tail.substr(0, 5), "yyyyy");
    // A report marker inside a line is not a report start.
    std::string inner = "xx==== fake\n" + c;
    EXPECT_EQ(crash_log_tail(inner, c.size() + 3), c);
}

TEST(CrashLog, TrimAndAppendOnDisk) {
    test::TempDir dir;
    auto file = dir / kCrashLogName;
    for (int i = 0; i < 50; ++i)
        append_crash_text(file.c_str(), format_crash_report("t", "b", "w", std::to_string(i), std::string(100, '#')));
    append_crash_note(file.c_str(), "Restarting VYR.");
    std::string before = test::slurp(file);
    trim_crash_log(file, 1000);
    std::string after = test::slurp(file);
    EXPECT_LE(after.size(), 1000u);
    EXPECT_EQ(after.rfind(kReportStart, 0), 0u);
    // Trimming may only cut from the front: what remains must be byte for byte the end of the old
    // log.
    EXPECT_EQ(before.substr(before.size() - after.size()), after);
    EXPECT_EQ(after.substr(after.size() - 17), "Restarting VYR.\n\n");
    // Small logs are left alone; a missing one is not created.
    trim_crash_log(file, 1000);
    EXPECT_EQ(test::slurp(file), after);
    trim_crash_log(dir / "none.log", 10);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.log"));
}

TEST(CrashLog, TimeWithOffset) {
    struct Case {
        int64_t t;
        long offset;
        const char* want;
    };
    // The offset is in seconds and can change the date, as three hours back from 00:02:03 does.
    // 2000 is a leap year despite being a century, and -1 must round down to the previous day
    // rather than towards zero.
    const Case cases[] = {
        {0, 0, "1970-01-01 00:00:00"},
        {951782400, 0, "2000-02-29 00:00:00"},
        {1797465723, 0, "2026-12-17 00:02:03"},
        {1797465723, 3600, "2026-12-17 01:02:03"},
        {1797465723, -3 * 3600, "2026-12-16 21:02:03"},
        {4102444799, 0, "2099-12-31 23:59:59"},
        {-1, 0, "1969-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        // The text takes 19 characters, and the last byte holds the terminating zero that
        // EXPECT_STREQ needs.
        char out[20];
        format_time_with_offset(c.t, c.offset, out);
        EXPECT_STREQ(out, c.want) << c.t;
    }
}

}  // namespace
}  // namespace vyr::resume
