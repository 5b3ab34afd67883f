/*
 * Fills the editor from a list of events, padding the list first so that the row texts built from
 * it match the slots in number.
 */
#include "timed/timed_editor.h"

#include <utility>

namespace vyr::timed {

void load_timed_editor(TimedEditor& editor, std::vector<TimedEvent> events) {
    pad_timed_events(events);
    std::vector<TimedRowTexts> texts;
    texts.reserve(events.size());
    for (const TimedEvent& e : events) texts.push_back({format_time_of_day(e.start), format_time_of_day(e.end)});
    editor.events = std::move(events);
    editor.row_texts = std::move(texts);
    editor.changed = true;
}

}  // namespace vyr::timed
