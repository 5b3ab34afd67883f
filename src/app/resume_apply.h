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

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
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
// playlist scan. Takes the state's `env.resume_ahead` and
// `env.resume_sounds`: the loads it starts take those sounds (one already
// decoded is on its deck's channel when this returns), later loads decode
// as ever.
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

// `text` parsed; none when it is no JSON document. Any thread.
std::shared_ptr<ParsedResumeDocument> parse_resume_document(std::string text);

// The resume document read and parsed before the application is created,
// off the user-interface thread: during a restart wait, or on a worker of
// its own at a start by hand, while the window opens. The start-up hands it
// to the application's creation (AppEnv::resume_ahead); apply_resume_state
// takes it, once, instead of parsing when the file's text is still exactly
// the text it was parsed from; any other text is parsed as ever.
class ResumeDocumentAhead {
public:
    // Reads and parses "vyr_resume.json" of `data_dir` on a worker of its
    // own. Any thread.
    static std::shared_ptr<ResumeDocumentAhead> read_on_worker(std::filesystem::path data_dir);
    // One already parsed (none: nothing to hand over).
    static std::shared_ptr<ResumeDocumentAhead> parsed(std::shared_ptr<ParsedResumeDocument> document);

    // The document, once (waits for the worker's read); none after that, or
    // when the file could not be read or parsed.
    std::shared_ptr<ParsedResumeDocument> take();

private:
    void finish(std::shared_ptr<ParsedResumeDocument> document);

    std::mutex lock_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::shared_ptr<ParsedResumeDocument> document_;
};

}  // namespace vyr::app
