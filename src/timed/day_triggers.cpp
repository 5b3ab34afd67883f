#include "timed/day_triggers.h"

#include <algorithm>

#include "legacy/text_decode.h"

namespace vyr::timed {

std::vector<std::uint32_t> repeat_times(const TimedEvent& event) {
    std::vector<std::uint32_t> times{event.start};
    if (event.every == 0) return times;

    // 64-bit arithmetic: a step of up to 2^32 - 1 minutes must not wrap.
    const std::uint64_t limit = event.end > event.start ? std::uint64_t{event.end} + 1 : kSecondsPerDay;
    const std::uint64_t step = std::uint64_t{event.every} * 60;
    for (std::uint64_t t = std::uint64_t{event.start} + step; t < limit && times.size() < kMaxRepeatTimes;
         t += step) {
        times.push_back(static_cast<std::uint32_t>(t));
    }
    return times;
}

unsigned weekday_index(std::chrono::year_month_day date) {
    const std::chrono::weekday wd{std::chrono::sys_days{date}};
    return wd.iso_encoding() - 1;  // ISO: Monday = 1 .. Sunday = 7
}

std::vector<TimedTrigger> day_triggers(const std::vector<TimedEvent>& events,
                                       std::chrono::year_month_day date) {
    const unsigned w = weekday_index(date);
    std::vector<TimedTrigger> triggers;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TimedEvent& event = events[i];
        if (!event.days[w] || legacy::trim_unicode_space(event.command).empty()) continue;
        for (std::uint32_t t : repeat_times(event)) triggers.push_back({t, i});
    }
    // Built in slot order, so a stable sort by time alone also orders equal
    // times by slot.
    std::stable_sort(triggers.begin(), triggers.end(),
                     [](const TimedTrigger& a, const TimedTrigger& b) { return a.time < b.time; });
    return triggers;
}

}  // namespace vyr::timed
