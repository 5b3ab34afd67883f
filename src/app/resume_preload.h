// Decoding the sounds a relaunch will put back on air while it sits out its
// restart wait.
//
// After a crash the relaunch waits a few seconds before it starts, and only
// then reads its resume document and loads what was playing; decoding a
// long file then adds most of a second of silence. The document is already
// there during the wait, so the files it says were playing are decoded
// meanwhile. Nothing is decided here: the relaunch applies its document as
// ever after the wait, and each deck load that asks for one of these files
// (same path, file unchanged since) takes the sound decoded for it instead
// of decoding the file again. A file nobody asks for is dropped unused.
//
//   preload_paths ........ which files a document would load to play
//   SoundPreload ......... decodes them on workers, hands each out once
//   start_resume_preload . the document and the preload, from the wait to
//                          the application's creation (AppEnv)
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/deck_loader.h"
#include "engine/decode_service.h"
#include "resume/resume_state.h"

namespace vyr::app {

struct ParsedResumeDocument;  // app/resume_apply.h

// The files that were sounding when `doc` was saved, as the relaunch's
// loads will name them: the on-air playlist item through the path mapping
// `paths_text`, then each playing port's file. None when the document
// would not be applied at `now` (Unix seconds; the same age test), or
// while the program keeps crashing (then nothing that was playing is
// loaded again). Any thread.
std::vector<std::filesystem::path> preload_paths(const resume::ResumeState& doc, const std::string& paths_text,
                                                 int64_t now, bool crash_looping);

class SoundPreload {
public:
    // Starts decoding each path with `decode` (empty: decode_audio_file) on
    // a worker of its own. Any thread.
    SoundPreload(std::vector<std::filesystem::path> paths, engine::DecodeFn decode = {});

    // A decode function for deck loads (worker threads): a path being
    // preloaded waits for its sound and takes it, once, when the file is
    // still the one that was decoded (same size and modification time);
    // any other path, a second ask, or a changed file decodes as usual with
    // `fallback` (empty: decode_audio_file). The function keeps the preload
    // alive while a copy of it exists.
    engine::DecodeFn decode_fn(engine::DecodeFn fallback = {}) const;

    // For load_deck (user-interface thread): the sound of a path whose
    // decoding has ended, taken as decode_fn would take it, without
    // waiting; none while it is still decoding (decode_fn then waits for
    // it), and none for a failed decode or a changed file, which is then
    // decoded afresh. The function keeps the preload alive while it exists.
    engine::ReadySoundFn ready_fn() const;

    // Whether every file's decoding has ended (tests wait for it). Any
    // thread.
    bool finished() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// What the restart wait readies for the application's creation.
struct ResumeAheadStart {
    // The document parsed, for the creation to apply after the wait (none
    // when resuming is off or the file is no document).
    std::shared_ptr<ParsedResumeDocument> document;
    // The sounds the document would play again, decoding (none when it
    // would play nothing).
    std::shared_ptr<SoundPreload> sounds;
};

// main, before the restart wait: reads the resume document of `data_dir`
// and starts the preload when the relaunch is going to resume
// (`restart_on_crash`, as the settings just read say, and a document it
// would apply). Never throws; a failure only means nothing is ready ahead.
ResumeAheadStart start_resume_preload(const std::filesystem::path& data_dir, bool restart_on_crash);

}  // namespace vyr::app
