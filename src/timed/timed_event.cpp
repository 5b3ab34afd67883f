/*
 * Converts times of day between text and seconds since midnight, and fills short event lists up
 * with default events. Parsing moves one position through the text field by field, tries three
 * fields before two, and accepts only text that is used up completely.
 */
#include "timed/timed_event.h"

#include <fmt/format.h>

namespace vyr::timed {

namespace {

// One field of a time: one or two ASCII digits, value at most `max`.
// Advances `pos` past it.
bool take_field(std::string_view text, std::size_t& pos, std::uint32_t max, std::uint32_t& out) {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    // Stops after two digits, so a third stays at pos and fails the caller's test for a colon or
    // the end: "123:00" is refused at the "3".
    while (pos < text.size() && digits < 2 && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0 || value > max) return false;
    out = value;
    return true;
}

std::optional<std::uint32_t> parse_fields(std::string_view text, bool with_seconds) {
    std::size_t pos = 0;
    std::uint32_t h = 0, m = 0, s = 0;
    if (!take_field(text, pos, 23, h)) return std::nullopt;
    if (pos >= text.size() || text[pos] != ':') return std::nullopt;
    ++pos;
    if (!take_field(text, pos, 59, m)) return std::nullopt;
    if (with_seconds) {
        if (pos >= text.size() || text[pos] != ':') return std::nullopt;
        ++pos;
        if (!take_field(text, pos, 59, s)) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    return h * 3600 + m * 60 + s;
}

}  // namespace

TimedEvent default_timed_event() {
    TimedEvent event;
    event.extras = {{"Contact Closure", "-1"}, {"Contact Opening", "-1"}};
    return event;
}

void pad_timed_events(std::vector<TimedEvent>& events) {
    if (events.size() < kMinTimedSlots) events.resize(kMinTimedSlots, default_timed_event());
}

std::optional<std::uint32_t> parse_time_of_day(std::string_view text) {
    if (auto t = parse_fields(text, true)) return t;
    return parse_fields(text, false);
}

std::string format_time_of_day(std::uint32_t seconds) {
    seconds %= kSecondsPerDay;
    // For 3725 the hours are 1, the minutes 62 % 60 = 2 and the seconds 5, giving "01:02:05".
    return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace vyr::timed
