// Putting a crashed run's resume document back into a freshly built state,
// so that the new run carries on where the old one stopped: the panes, the
// mode, the Seq flags, the playlist with its next item and daily date, the
// item that was on air, the ports and their lists.
//
// Sounds that were playing cannot start at once, their files still have to
// load: each leaves a ResumeStart in `resume_starts`, which the frame loop
// settles once the deck holds its sound. Last a restart notice is left for
// the first status line.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "resume/resume_state.h"

namespace vyr::app {

// How old a document may be, in seconds, and still be applied.
inline constexpr int64_t kResumeMaxAgeSeconds = 900;
// How long after start-up a restored sound may take to load.
inline constexpr uint64_t kResumeStartDeadlineNs = 60'000'000'000;

// Reads "vyr_resume.json" in the state's data folder and applies it when it
// was saved 0 to 900 s ago by the state's wall clock. True when applied.
// A missing, unreadable, non-JSON, too old or future document changes
// nothing and leaves no notice. The caller decides whether resuming is
// wanted at all (the `restart_on_crash` setting).
//
// While the program keeps crashing (`crash_looping`), the playlist, the
// lists, the ports' idle sounds and the panes come back but nothing that
// was playing or still loading is loaded again: a file that brought the
// program down must not do so at every restart.
//
// User-interface thread, before the first frame. Starts deck loads and the
// playlist scan.
bool apply_resume_state(AppState& state);

// True while a restored sound's entry still belongs to its deck: the deck
// holds (or loads) the same playlist row, or, for a port, the same file and
// no playlist row. Another file loaded there meanwhile ends the entry.
bool resume_start_holds(const ResumeStart& entry, const engine::Deck& deck);

// A resume document already read and parsed, during the restart wait:
// parsing a long playlist's document costs a few hundred milliseconds that
// would otherwise hold the first frame.
struct ParsedResumeDocument {
    std::string text;  // the file's whole text it was parsed from
    nlohmann::json doc;
    resume::ResumeState state;  // read_resume_state of `doc`
};

// Keeps `parsed` for the next apply_resume_state of this process, which
// takes it (once) instead of parsing when the file's text is still exactly
// `parsed->text`; any other text is parsed as ever. Any thread.
void keep_parsed_resume_document(std::shared_ptr<ParsedResumeDocument> parsed);

}  // namespace vyr::app
