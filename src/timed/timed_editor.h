// The configuration window's working copy of the timed events: the slots
// being edited, the texts of each row's two time fields, and whether
// anything changed since the window opened (Save rewrites the file only
// then). Plain data; the Timed Events page draws and edits it.
#pragma once

#include <cstdint>
#include <memory>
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

// What a command line run by hand hears back. A LOAD_PLAYLIST in it is
// read on a worker, so the outcome may come frames later; whoever started
// the run keeps the shared record and looks at it each frame.
struct TimedRunReport {
    bool done = false;
    std::string text;     // the runner's answers
    bool failed = false;  // one of the commands failed
};

// A "Run" whose outcome has not come in yet.
struct PendingRun {
    std::string command;  // as typed
    std::shared_ptr<TimedRunReport> report;
};

struct TimedEditor {
    std::vector<TimedEvent> events;        // at least kMinTimedSlots slots
    std::vector<TimedRowTexts> row_texts;  // one per slot
    std::optional<TimedStatus> status;
    bool show_all = false;
    bool changed = false;
    // Which opening of the configuration window this editor belongs to (0
    // until its first frame). File dialogs outlive the window; their
    // answers are tied to the window that asked, so a late answer never
    // lands in a window opened afterwards.
    std::uint64_t window_id = 0;
    std::optional<PendingRun> pending_run;
};

// Puts `events` into the editor (padded to kMinTimedSlots), makes each
// row's time texts "%H:%M:%S" and sets `changed`, so that the next Save
// writes the file. A caller that only opens the window clears `changed`
// again; an import leaves it set.
void load_timed_editor(TimedEditor& editor, std::vector<TimedEvent> events);

}  // namespace vyr::timed
