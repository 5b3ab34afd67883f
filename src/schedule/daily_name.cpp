// The daily playlist's file name from a strftime-style date pattern.
//
// Formatting is done here rather than by the C library so that the result
// does not depend on the process's locale, and so that a pattern can be
// checked first: a pattern that asks for a time of day, a time zone or an
// unknown specifier would make a name no file can be found by day, so the
// default pattern is used instead.
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "schedule/settings.h"

namespace vyr::schedule {

namespace {

using namespace std::chrono;

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

struct DateParts {
    int year;
    unsigned month;    // 1..12
    unsigned day;      // 1..31
    unsigned wday;     // 0 = Sunday
    unsigned yday;     // 0-based day of the year
    int iso_year;
    unsigned iso_week;
};

DateParts parts_of(year_month_day ymd) {
    const sys_days d{ymd};
    DateParts p{};
    p.year = static_cast<int>(ymd.year());
    p.month = static_cast<unsigned>(ymd.month());
    p.day = static_cast<unsigned>(ymd.day());
    p.wday = weekday{d}.c_encoding();
    p.yday = static_cast<unsigned>((d - sys_days{ymd.year() / January / 1}).count());
    // The ISO week is the week of the Thursday of this Monday-based week.
    const sys_days thursday = d - days{weekday{d}.iso_encoding() - 1} + days{3};
    const year_month_day t{thursday};
    p.iso_year = static_cast<int>(t.year());
    p.iso_week = static_cast<unsigned>((thursday - sys_days{t.year() / January / 1}).count()) / 7 + 1;
    return p;
}

// `pad` is the modifier after "%": 0 = the specifier's own padding, '-' =
// none, '_' = blanks, '0' = zeros.
std::string number(long long v, int width, char own_pad, char pad) {
    const char fill = pad == 0 ? own_pad : (pad == '_' ? ' ' : '0');
    if (pad == '-') return std::to_string(v);
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out = v < 0 ? "-" : "";
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), fill);
    return out + digits;
}

// Appends one specifier's text; false for anything a calendar date cannot
// give or that is not a specifier.
bool format_item(std::string& out, char spec, char pad, const DateParts& p) {
    const auto y_mod = [](int y) { return ((y % 100) + 100) % 100; };
    switch (spec) {
        case 'Y': out += number(p.year, 4, '0', pad); return true;
        case 'C': out += number(p.year / 100, 2, '0', pad); return true;
        case 'y': out += number(y_mod(p.year), 2, '0', pad); return true;
        case 'm': out += number(p.month, 2, '0', pad); return true;
        case 'd': out += number(p.day, 2, '0', pad); return true;
        case 'e': out += number(p.day, 2, ' ', pad); return true;
        case 'j': out += number(p.yday + 1, 3, '0', pad); return true;
        case 'w': out += number(p.wday, 1, '0', pad); return true;
        case 'u': out += number(p.wday == 0 ? 7 : p.wday, 1, '0', pad); return true;
        case 'U': out += number((p.yday + 7 - p.wday) / 7, 2, '0', pad); return true;
        case 'W': out += number((p.yday + 7 - (p.wday + 6) % 7) / 7, 2, '0', pad); return true;
        case 'G': out += number(p.iso_year, 4, '0', pad); return true;
        case 'g': out += number(y_mod(p.iso_year), 2, '0', pad); return true;
        case 'V': out += number(p.iso_week, 2, '0', pad); return true;
        case 'b':
        case 'h': out += std::string(kMonths[p.month - 1]).substr(0, 3); return true;
        case 'B': out += kMonths[p.month - 1]; return true;
        case 'a': out += std::string(kDays[p.wday]).substr(0, 3); return true;
        case 'A': out += kDays[p.wday]; return true;
        case 'D':
        case 'x':
            out += fmt::format("{:02}/{:02}/{:02}", p.month, p.day, y_mod(p.year));
            return true;
        case 'F': out += fmt::format("{}-{:02}-{:02}", number(p.year, 4, '0', 0), p.month, p.day); return true;
        case 'v':
            out += fmt::format("{:>2}-{}-{}", p.day, std::string(kMonths[p.month - 1]).substr(0, 3),
                               number(p.year, 4, '0', 0));
            return true;
        case 't': out += '\t'; return true;
        case 'n': out += '\n'; return true;
        case '%': out += '%'; return true;
        default: return false;  // time of day, zone, timestamp or unknown
    }
}

std::optional<std::string> try_format(std::string_view pattern, const DateParts& p) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (++i >= pattern.size()) return std::nullopt;
        char pad = 0;
        if (pattern[i] == '-' || pattern[i] == '_' || pattern[i] == '0') {
            pad = pattern[i];
            if (++i >= pattern.size()) return std::nullopt;
        }
        if (!format_item(out, pattern[i], pad, p)) return std::nullopt;
    }
    return out;
}

}  // namespace

std::string daily_file_name(std::string_view pattern, year_month_day date) {
    if (!date.ok()) date = year_month_day{sys_days{}};  // programmer error: keep a usable name
    const DateParts p = parts_of(date);
    if (auto name = try_format(pattern, p)) return *name;
    return *try_format(kDefaultDateFormat, p);
}

}  // namespace vyr::schedule
