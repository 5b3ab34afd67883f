// The resume file on disk: the writer that replaces "vyr_resume.json" in the
// data folder, and the lenient readers that turn parts of a parsed document
// back into program values.
//
//   read_resume_items / read_resume_port_list / read_resume_raw_pairs
//   write_resume_file ..... one save, synchronous (a writer thread's body)
//   ResumeWriter .......... the 2-second throttle, one writer at a time, and
//                           the exit step that deletes the file
//   resume_writer / resume_exit_hook ... the process-wide writer
//
// Readers never fail: a missing key or a value of the wrong JSON type gives
// the field's default.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "playlist/playlist.h"
#include "resume/resume_state.h"

namespace vyr::resume {

inline constexpr const char kResumeFileName[] = "vyr_resume.json";
inline constexpr const char kResumeTempExt[] = "json.tmp";
// Larger than the record of the longest playlist a playlist file may hold;
// a resume file beyond it is not read.
inline constexpr std::size_t kMaxResumeFileBytes = std::size_t{64} << 20;
// How many entries of a port's list a restart brings back.
inline constexpr std::size_t kResumePortListLimit = 7;
inline constexpr std::uint64_t kResumeSaveIntervalNs = 2'000'000'000;
// How long a clean exit waits for a resume write that is running.
inline constexpr std::chrono::milliseconds kResumeExitWait{2000};

// One playlist item per element of the `items` array, in order; an element
// that is not an object gives an item of defaults alone. Not an array: none.
std::vector<playlist::PlaylistItem> read_resume_items(const nlohmann::json& items);

// The entries of one `port_lists` element: objects with a "file" text (and
// an optional "label" text), at most `limit`; other elements are skipped and
// do not count.
std::vector<ResumePortEntry> read_resume_port_list(const nlohmann::json& list,
                                                   std::size_t limit = kResumePortListLimit);

// An item's extras: every element that is an array whose first two elements
// are texts gives (first, second); everything else is skipped.
playlist::RawPairs read_resume_raw_pairs(const nlohmann::json& raw);

// "vyr_resume.json" in the data folder.
std::filesystem::path resume_file_path();

// Replaces `document` with `text` through a temporary file of its own,
// synced before the rename. Errors are dropped (the file is best effort):
// the document is either the old or the new complete text.
void write_resume_file(const std::filesystem::path& document, const std::string& text);

// Saves the resume document at most every 2 s on a writer thread.
//
// At most one writer runs, and at most one text waits for it: a newer save
// replaces the waiting one, so a slow or hung disk can neither tear the
// file, bring an older snapshot back over a newer one, nor pile up
// threads. finish() waits a bounded time for the running write, then
// deletes the file; saves asked for after that do nothing.
class ResumeWriter {
public:
    using Clock = std::function<std::uint64_t()>;  // nanoseconds, monotonic
    // The write itself; write_resume_file unless a test puts in its own.
    using WriteFn = std::function<void(const std::filesystem::path&, const std::string&)>;

    // Removes the temporary files that ended processes left beside
    // `document`.
    explicit ResumeWriter(std::filesystem::path document, Clock clock = {}, WriteFn write = {});
    ~ResumeWriter();
    ResumeWriter(const ResumeWriter&) = delete;
    ResumeWriter& operator=(const ResumeWriter&) = delete;

    // The per-frame step: when no save was made yet or at least 2 whole
    // seconds passed since the last, records the save time, calls `build`
    // for the text and hands it to the writer. True when a save was made.
    bool tick(const std::function<std::string()>& build);

    // Makes a save's text; runs on the writer thread.
    using TextMaker = std::function<std::string()>;
    // The same throttle, for a caller that only takes a snapshot on its own
    // thread: `snapshot` runs here and returns what makes the text, which
    // runs on the writer thread (building a large document there keeps the
    // frame that saves short). An empty TextMaker means the snapshot is
    // not ready yet: nothing is saved and the save stays due.
    bool tick_snapshot(const std::function<TextMaker()>& snapshot);
    // Hands `text` to the writer now (the throttle is the caller's). Never
    // waits: the writer thread is started when none runs.
    void save(std::string text);
    void save_snapshot(TextMaker make_text);

    // The clean-exit step: drops the waiting text, waits at most `limit`
    // for the running write, then deletes the file and this process's
    // leftover temporary files, and refuses every later save. False when
    // the write was still running at the limit (a hung disk).
    bool finish(std::chrono::milliseconds limit = kResumeExitWait);

    // Blocks until no writer runs (tests).
    void wait_idle();
    // Whether finish() has begun: saves are refused from then on.
    bool finishing() const;

    const std::filesystem::path& document() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    Clock clock_;
    std::optional<std::uint64_t> last_save_;
};

// The process-wide writer on resume_file_path(), made on first use.
ResumeWriter& resume_writer();

// For the exit hook: finishes the process-wide writer (waits, deletes).
void resume_exit_hook();

}  // namespace vyr::resume
