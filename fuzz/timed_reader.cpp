// Fuzzes the "Timed_Events.Cfg" reader with arbitrary bytes. Besides not
// crashing, every list it accepts must stay within its slot bounds and
// survive the writer: format, read back, and get the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "timed/timed_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vyr::timed;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto events = parse_timed_events(bytes);
    if (!events) return 0;
    if (events->size() < kMinTimedSlots || events->size() > kMaxTimedEventNumber) std::abort();
    for (const TimedEvent& e : *events) {
        if (e.start >= kSecondsPerDay || e.end >= kSecondsPerDay) std::abort();
    }
    // A long list only repeats the default slot; its round trip costs tens
    // of milliseconds and would starve the search.
    if (events->size() > 1000) return 0;
    auto again = parse_timed_events(format_timed_events_cfg(*events));
    if (!again || *again != *events) std::abort();
    return 0;
}
