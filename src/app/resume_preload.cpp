/*
 * Starts decoding the sounds a resume document says were playing, so that the deck loads which ask
 * for them later find the work begun or done. start_resume_preload parses the document,
 * preload_paths picks the files, and SoundPreload gives each file an entry and a worker that fills
 * it. The functions it hands out look an entry up by its exact path and move the sound out under
 * that entry's lock. They and the workers share ownership of the entries, so the SoundPreload
 * object may be gone before them.
 */
#include "app/resume_preload.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "app/resume_apply.h"
#include "paths/path_mapping.h"
#include "resume/restart_list.h"
#include "resume/resume_file.h"
#include "util/safe_file.h"
#include "util/thread.h"

namespace vyr::app {

namespace fs = std::filesystem;

std::vector<fs::path> preload_paths(const resume::ResumeState& doc, const std::string& paths_text, int64_t now,
                                    bool crash_looping) {
    std::vector<fs::path> out;
    if (crash_looping) return out;
    // Both ends count: with `now` at 10000, a document saved at 9100 or at 10000 passes, one saved
    // at 9099 or 10001 gives no files.
    if (doc.saved > now || doc.saved < now - kResumeMaxAgeSeconds) return out;
    // The item number comes from the document, so it is checked against the playlist before it is
    // used as an index.
    if (doc.playlist && doc.on_air && doc.on_air->item < doc.playlist->items.size()) {
        const auto& item = doc.playlist->items[size_t(doc.on_air->item)];
        if (!item.path.empty()) out.emplace_back(paths::map_path(paths_text, item.path));
    }
    // A port's file is used as written, without the path mapping. One that is also the on-air item
    // is listed twice and so gets two entries.
    for (const auto& port : doc.ports)
        if (port && port->playing && !port->file.empty()) out.emplace_back(port->file);
    return out;
}

namespace {

// What identifies a file's content cheaply: a file rewritten during the wait
// is decoded again rather than played as it was.
struct FileStamp {
    uintmax_t size = 0;
    fs::file_time_type written{};
    bool operator==(const FileStamp&) const = default;
};

// None when either query fails; hand_out then refuses the sound. The error_code forms keep a
// missing file from throwing on the worker.
std::optional<FileStamp> stamp_of(const fs::path& path) {
    std::error_code ec;
    FileStamp s;
    s.size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    s.written = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return s;
}

}  // namespace

// The list is filled by the constructor and not changed afterwards, so it is walked without a
// lock. An entry's lock guards `done`, `taken` and `outcome`.
struct SoundPreload::Shared {
    struct Entry {
        fs::path path;
        std::optional<FileStamp> stamp;  // taken before decoding
        std::mutex lock;
        std::condition_variable done_cv;
        bool done = false;
        bool taken = false;
        Result<engine::DecodedAudio> outcome = make_error("");
    };
    std::vector<std::shared_ptr<Entry>> entries;
};

SoundPreload::SoundPreload(std::vector<fs::path> paths, engine::DecodeFn decode)
    : shared_(std::make_shared<Shared>()) {
    for (auto& path : paths) {
        auto entry = std::make_shared<Shared::Entry>();
        entry->path = std::move(path);
        shared_->entries.push_back(entry);
        spawn_detached("resume preload", [entry, decode] {
            // Stamped after the decode, a file rewritten meanwhile would pass as unchanged with
            // its old sound.
            entry->stamp = stamp_of(entry->path);
            // Decoded without the lock, so ready_fn can look at the entry meanwhile without being
            // held up.
            auto outcome = engine::decode_on_worker(decode, entry->path);
            std::lock_guard lock(entry->lock);
            entry->outcome = std::move(outcome);
            entry->done = true;
            entry->done_cv.notify_all();
        });
    }
}

namespace {

// The sound of a decoded entry for one load, which takes it: none when the
// decode failed or the file changed since (the load decodes it afresh).
// Called with the entry's lock held, once it is done and not yet taken.
std::optional<Result<engine::DecodedAudio>> hand_out(SoundPreload::Shared::Entry& entry) {
    // Set before the checks, so a failed or outdated entry is used up too.
    entry.taken = true;
    if (!entry.outcome.ok() || !entry.stamp || stamp_of(entry.path) != entry.stamp) return std::nullopt;
    return std::move(entry.outcome);
}

}  // namespace

engine::DecodeFn SoundPreload::decode_fn(engine::DecodeFn fallback) const {
    return [shared = shared_, fallback = std::move(fallback)](const fs::path& path) -> Result<engine::DecodedAudio> {
        for (const auto& entry : shared->entries) {
            if (entry->path != path) continue;
            std::unique_lock lock(entry->lock);
            if (entry->taken) continue;
            entry->done_cv.wait(lock, [&] { return entry->done; });
            if (auto sound = hand_out(*entry)) return std::move(*sound);
            break;
        }
        // The entry's lock is already released here, so a slow decode does not hold it.
        return fallback ? fallback(path) : engine::decode_audio_file(path);
    };
}

engine::ReadySoundFn SoundPreload::ready_fn() const {
    return [shared = shared_](const fs::path& path) -> std::optional<Result<engine::DecodedAudio>> {
        for (const auto& entry : shared->entries) {
            if (entry->path != path) continue;
            std::lock_guard lock(entry->lock);
            if (entry->taken) continue;
            // The entry stays untaken, for decode_fn to wait on.
            if (!entry->done) return std::nullopt;
            return hand_out(*entry);
        }
        return std::nullopt;
    };
}

// True with no files at all, and also when decodes failed.
bool SoundPreload::finished() const {
    for (const auto& entry : shared_->entries) {
        std::lock_guard lock(entry->lock);
        if (!entry->done) return false;
    }
    return true;
}

ResumeAheadStart start_resume_preload(const fs::path& data_dir, bool restart_on_crash) {
    ResumeAheadStart out;
    if (!restart_on_crash) return out;
    try {
        auto text = read_file(data_dir / resume::kResumeFileName, resume::kMaxResumeFileBytes);
        if (!text.ok()) return out;
        // The application's creation applies the document after the wait;
        // the same text need not be parsed twice.
        out.document = parse_resume_document(std::move(*text));
        if (!out.document) return out;
        auto paths = preload_paths(out.document->state, paths::read_paths_file(data_dir).text,
                                   resume::unix_seconds_now(), resume::crash_looping(data_dir));
        // With nothing to play `sounds` stays null, while the parsed document is still handed
        // over.
        if (!paths.empty()) out.sounds = std::make_shared<SoundPreload>(std::move(paths));
        return out;
    } catch (...) {
        // Only time is lost: the loads decode the files themselves.
        report_thread_exception(std::current_exception());
        // A fresh value, so a document parsed before the exception is dropped too.
        return ResumeAheadStart{};
    }
}

}  // namespace vyr::app
