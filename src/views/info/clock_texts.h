// The clock bar's texts and their layout, without painting: the side text
// (weather or date), the time in words, the countdown to the full hour and
// the time of day, each with its size and colour; the weather record's
// place kept in step with the setting; and where the bar puts the texts.
//
//   words and numbers ... time_in_words, hour_countdown, date_text
//   draw_clock .......... the four laid-out texts
//   weather ............. sync_weather_place, weather_display_text
//   placement ........... clock_bar_fit, clock_bar_positions
//
// User-interface thread. Texts are written into storage the caller keeps
// from frame to frame, so an unchanged second formats without allocating.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "timed/timed_check.h"
#include "weather/weather_state.h"

namespace vyr::views {

// --- words and numbers ------------------------------------------------------------

// "quarter past 3", "10 minutes to 12", "1 minute past 12", "2 o'clock" for
// a local hour 0-23 and minute 0-59, appended to `out`.
void time_in_words(uint32_t hour, uint32_t minute, std::string& out);
std::string time_in_words(uint32_t hour, uint32_t minute);

// Minutes and seconds to the next full hour from a second of the local day
// (60:00 at a full hour), red in the hour's last minute.
struct HourCountdown {
    uint32_t minutes = 60;
    uint32_t seconds = 0;
    bool last_minute = false;
};
HourCountdown hour_countdown(uint32_t second_of_day);

// "Monday 14 December": the weekday, the day without a leading zero and the
// month, in English whatever the locale.
void date_text(std::chrono::year_month_day date, std::string& out);

// --- draw_clock ----------------------------------------------------------------------

// The countdown's colour in the hour's last minute (amber otherwise).
inline constexpr ImU32 kCountdownRed = IM_COL32(255, 110, 110, 255);

struct TextRun {
    std::string text;
    float size = 0;      // pixels
    ImU32 colour = 0;
    ImVec2 extent;       // as measured at `size`
};

// One text of one or two runs side by side, the runs centred vertically on
// each other.
struct LaidOutText {
    std::array<TextRun, 2> runs;
    uint32_t run_count = 1;
    float width = 0;
    float height = 0;
};

// The four texts in display order: side text, time in words, countdown,
// time of day.
using ClockTexts = std::array<LaidOutText, 4>;

// How a text of the bold family measures at a pixel size.
using MeasureText = std::function<ImVec2(std::string_view text, float size)>;

// Lays the four texts out at text size `size`: the side text at 0.85 size in
// label blue, the words at size in white, the countdown's digits at size in
// `countdown_colour` followed by " to the hour" at 0.6 size in label blue,
// and the time of day "%H:%M:%S" (always 24-hour) at size in white.
void draw_clock(ClockTexts& out, uint32_t minutes, uint32_t seconds, ImU32 countdown_colour,
                const MeasureText& measure, std::string_view side_text, const timed::LocalMoment& now, float size);

// --- weather ---------------------------------------------------------------------------

// Copies the setting into the record's place when it differs (exactly),
// clearing the line. Returns true when it changed.
bool sync_weather_place(weather::WeatherState& record, const std::string& setting);

// The side text: the date for a blank place, else the record's line, or
// "Weather…" while there is none.
void weather_display_text(weather::WeatherState& record, const std::string& setting,
                          std::chrono::year_month_day today, std::string& out);

// --- placement -----------------------------------------------------------------------------

// The text size after fitting: 0.62 of the bar's height, shrunk by the
// available width over the needed one (the texts plus 72s of gaps) when
// they do not fit, but never below half.
float clock_bar_fit(float first_size, float available, float texts_width, float scale);

// The left edge of each text: from left + 14s, equal gaps (at least 0)
// spread over the width left by the texts.
std::array<float, 4> clock_bar_positions(float left, float right, float scale, const std::array<float, 4>& widths);

}  // namespace vyr::views
