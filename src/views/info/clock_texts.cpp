// The clock bar's texts and their layout: see clock_texts.h.
#include "views/info/clock_texts.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

#include "views/paint.h"
#include "weather/weather.h"

namespace vyr::views {

namespace {

constexpr const char* kWaitingText = "Weather…";

// 0 and 12 both give 12, 13 gives 1 and 23 gives 11.
uint32_t twelve(uint32_t hour) { return hour % 12 == 0 ? 12 : hour % 12; }

void set_run(TextRun& run, float size, ImU32 colour, const MeasureText& measure) {
    run.size = size;
    run.colour = colour;
    // Measures the text as it stands, so a run's text has to be filled in before set_run is
    // called.
    run.extent = measure(run.text, size);
}

void finish(LaidOutText& t) {
    // The totals start from zero because the same object may be laid out again. Runs stand side by
    // side: widths add up, and the tallest sets the height.
    t.width = 0;
    t.height = 0;
    for (uint32_t i = 0; i < t.run_count; ++i) {
        t.width += t.runs[i].extent.x;
        t.height = std::max(t.height, t.runs[i].extent.y);
    }
}

}  // namespace

// --- words and numbers ------------------------------------------------------------

void time_in_words(uint32_t hour, uint32_t minute, std::string& out) {
    const uint32_t h = twelve(hour % 24);
    // The "to" phrases name the coming hour, wrapping at midnight: 23:45 reads "quarter to 12".
    const uint32_t n = twelve((hour + 1) % 24);
    // Text is appended, so a caller reusing a string clears it first, as draw_clock does.
    auto to = std::back_inserter(out);
    if (minute == 0) fmt::format_to(to, "{} o'clock", h);
    else if (minute == 15) fmt::format_to(to, "quarter past {}", h);
    else if (minute == 30) fmt::format_to(to, "half past {}", h);
    else if (minute == 45) fmt::format_to(to, "quarter to {}", n);
    else if (minute == 1) fmt::format_to(to, "1 minute past {}", h);
    else if (minute < 30) fmt::format_to(to, "{} minutes past {}", minute, h);
    else if (minute == 59) fmt::format_to(to, "1 minute to {}", n);
    else fmt::format_to(to, "{} minutes to {}", 60 - minute, n);
}

std::string time_in_words(uint32_t hour, uint32_t minute) {
    std::string out;
    time_in_words(hour, minute, out);
    return out;
}

HourCountdown hour_countdown(uint32_t second_of_day) {
    const uint32_t into = second_of_day % 86400 % 3600;
    // On the hour itself this is 3600, shown as 60:00 and not 0:00. The flag turns true at 59:00
    // past, with 1:00 left, and stays so to the last second.
    const uint32_t left = 3600 - into;
    return HourCountdown{left / 60, left % 60, into >= 3540};
}

void date_text(std::chrono::year_month_day date, std::string& out) {
    static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
    // An invalid date adds nothing; a month of 0 would otherwise index before the start of
    // kMonths.
    if (!date.ok()) return;
    // c_encoding counts from Sunday as 0, hence the order of kDays.
    const std::chrono::weekday wd{std::chrono::sys_days{date}};
    fmt::format_to(std::back_inserter(out), "{} {} {}", kDays[wd.c_encoding()], unsigned(date.day()),
                   kMonths[unsigned(date.month()) - 1]);
}

// --- draw_clock ----------------------------------------------------------------------

void draw_clock(ClockTexts& out, uint32_t minutes, uint32_t seconds, ImU32 countdown_colour,
                const MeasureText& measure, std::string_view side_text, const timed::LocalMoment& now, float size) {
    // Wraps a second of 86400 to midnight, so the hour below stays within 0 to 23.
    const uint32_t sod = now.second % 86400;

    LaidOutText& side = out[0];
    side.run_count = 1;
    side.runs[0].text.assign(side_text);
    set_run(side.runs[0], 0.85f * size, kLabelBlue, measure);

    LaidOutText& words = out[1];
    words.run_count = 1;
    words.runs[0].text.clear();
    time_in_words(sod / 3600, sod / 60 % 60, words.runs[0].text);
    set_run(words.runs[0], size, kWhite, measure);

    LaidOutText& countdown = out[2];
    // Two runs let the figures and the caption differ in size and colour within one text.
    countdown.run_count = 2;
    countdown.runs[0].text.clear();
    // Only the seconds are padded: 5 and 7 give "5:07".
    fmt::format_to(std::back_inserter(countdown.runs[0].text), "{}:{:02}", minutes, seconds);
    set_run(countdown.runs[0], size, countdown_colour, measure);
    countdown.runs[1].text.assign(" to the hour");
    set_run(countdown.runs[1], 0.6f * size, kLabelBlue, measure);

    LaidOutText& time = out[3];
    time.run_count = 1;
    time.runs[0].text.clear();
    fmt::format_to(std::back_inserter(time.runs[0].text), "{:02}:{:02}:{:02}", sod / 3600, sod / 60 % 60, sod % 60);
    set_run(time.runs[0], size, kWhite, measure);

    // Comes last, since it adds up the extents set_run has measured.
    for (auto& t : out) finish(t);
}

// --- weather ---------------------------------------------------------------------------

bool sync_weather_place(weather::WeatherState& record, const std::string& setting) {
    // Held over both the comparison and the change, so no other holder of the lock sees the new
    // place with the old place's text.
    std::lock_guard hold(record.lock);
    if (record.place == setting) return false;
    record.place = setting;
    // Until a new text is stored, weather_display_text shows the waiting text. That function does
    // not compare places itself, so it relies on this reset.
    record.text.reset();
    return true;
}

void weather_display_text(weather::WeatherState& record, const std::string& setting,
                          std::chrono::year_month_day today, std::string& out) {
    out.clear();
    if (weather::trim_blanks(setting).empty()) {
        date_text(today, out);
        return;
    }
    std::lock_guard hold(record.lock);
    // Copied while the lock is held, so the caller's string stays valid however the record changes
    // later.
    out.append(record.text ? *record.text : kWaitingText);
}

// --- placement -----------------------------------------------------------------------------

float clock_bar_fit(float first_size, float available, float texts_width, float scale) {
    // clock_bar_positions uses 28 of these 72 units as margins, which leaves 44 for the three
    // gaps.
    const float needed = texts_width + 72.0f * scale;
    if (!(needed > available)) return first_size;
    // Needing 800 with 600 available scales the size by 0.75. The floor is half size, so very long
    // texts can still be wider than the bar.
    return first_size * std::max(available / needed, 0.5f);
}

std::array<float, 4> clock_bar_positions(float left, float right, float scale, const std::array<float, 4>& widths) {
    const float start = left + 14.0f * scale;
    const float available = (right - 14.0f * scale) - start;
    float sum = 0;
    for (float w : widths) sum += w;
    // With left 0, right 1028, scale 1 and widths 100, 200, 300, 100, the gap is (1000 - 700) / 3
    // = 100 and the texts start at 14, 214, 514 and 914. When they do not fit, the gap is 0: they
    // touch without overlapping and the last runs past the right margin.
    const float gap = std::max((available - sum) / 3.0f, 0.0f);
    std::array<float, 4> x{};
    float at = start;
    for (size_t i = 0; i < 4; ++i) {
        x[i] = at;
        at += widths[i] + gap;
    }
    return x;
}

}  // namespace vyr::views
