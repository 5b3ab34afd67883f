// The configuration window's working copy of the timed events: the slots
// being edited, the texts of each row's two time fields, and whether
// anything changed since the window opened (Save rewrites the file only
// then). Plain data; the Timed Events page draws and edits it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "timed/timed_event.h"

namespace vyr::timed {

// A row's Start and End fields as typed. They may hold text that is not
// (yet) a time; the event keeps its last good time meanwhile.
struct TimedRowTexts {
    std::string start_text;
    std::string end_text;
};

// A message under the page's toolbar.
struct TimedStatus {
    std::string text;
    bool error = false;
};

struct TimedEditor {
    std::vector<TimedEvent> events;        // at least kMinTimedSlots slots
    std::vector<TimedRowTexts> row_texts;  // one per slot
    std::optional<TimedStatus> status;
    bool show_all = false;
    bool changed = false;
};

// Puts `events` into the editor (padded to kMinTimedSlots), makes each
// row's time texts "%H:%M:%S" and sets `changed`, so that the next Save
// writes the file. A caller that only opens the window clears `changed`
// again; an import leaves it set.
void load_timed_editor(TimedEditor& editor, std::vector<TimedEvent> events);

}  // namespace vyr::timed
