// The resume file: lenient readers, the one-save writer and the throttled,
// serialised writer with its clean-exit step.
//
//   readers ........ items, port-list entries, extras
//   writing ........ write_resume_file
//   ResumeWriter ... throttle, writer threads, finish
#include "resume/resume_file.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "paths/data_folder.h"
#include "resume/json_lookup.h"
#include "util/clock.h"
#include "util/safe_file.h"
#include "util/thread.h"

namespace vyr::resume {

using nlohmann::json;

using namespace json_lookup;

namespace {

playlist::PlaylistItem read_item(const json& element) {
    auto path = text_at(element, "path").value_or("");
    auto item = playlist::new_playlist_item(std::move(path), std::nullopt, text_at(element, "kind"));
    // The stored title and time replace whatever the file name suggested.
    item.title = text_at(element, "title").value_or("");
    item.sched = text_at(element, "sched");
    item.duration.reset();
    if (const json* d = member(element, "duration"); d && d->is_number()) item.duration = d->get<double>();
    item.fad = bool_at(element, "fad").value_or(false);
    item.stop = bool_at(element, "stop").value_or(false);
    item.fader.reset();
    if (const json* f = member(element, "fader"); f && f->is_number_unsigned()) {
        item.fader = f->get<std::uint64_t>() == 0 ? 0 : 1;
    }
    item.played_start = text_at(element, "played_start");
    item.played_stop = text_at(element, "played_stop");
    item.raw.clear();
    if (const json* raw = member(element, "raw")) item.raw = read_resume_raw_pairs(*raw);
    auto word = text_at(element, "state");
    item.state = word ? playlist::state_from_resume_word(*word) : playlist::ItemState::waiting();
    return item;
}

}  // namespace

std::vector<playlist::PlaylistItem> read_resume_items(const json& items) {
    std::vector<playlist::PlaylistItem> out;
    if (!items.is_array()) return out;
    out.reserve(items.size());
    for (const auto& element : items) out.push_back(read_item(element));
    return out;
}

std::vector<ResumePortEntry> read_resume_port_list(const json& list, std::size_t limit) {
    std::vector<ResumePortEntry> out;
    if (!list.is_array()) return out;
    for (const auto& element : list) {
        if (out.size() >= limit) break;
        auto file = text_at(element, "file");
        if (!file) continue;
        out.push_back({std::move(*file), text_at(element, "label").value_or("")});
    }
    return out;
}

playlist::RawPairs read_resume_raw_pairs(const json& raw) {
    playlist::RawPairs out;
    if (!raw.is_array()) return out;
    for (const auto& element : raw) {
        if (!element.is_array() || element.size() < 2) continue;
        if (!element[0].is_string() || !element[1].is_string()) continue;
        out.emplace_back(element[0].get<std::string>(), element[1].get<std::string>());
    }
    return out;
}

std::filesystem::path resume_file_path() { return paths::data_folder() / kResumeFileName; }

void write_resume_file(const std::filesystem::path& document, const std::string& text) {
    // A unique temporary name per write, synced before the rename: even a
    // writer of another process on the same folder cannot mix into it.
    (void)replace_file(document, text, kResumeTempExt);
}

// ---------------------------------------------------------------------------
// ResumeWriter

struct ResumeWriter::Shared {
    std::filesystem::path document;
    WriteFn write;
    std::mutex mutex;                    // guards everything below
    std::condition_variable idle;
    // The newest snapshot not yet written: it makes its text on the writer
    // thread, so the frame that asked for the save only copies the state.
    // A newer save replaces it, so a hung disk holds one write and one
    // pending text, never a queue of threads.
    std::function<std::string()> pending;
    bool writing = false;                // the one writer thread runs
    bool finished = false;               // clean exit: no more writes

    // The writer: writes the pending text, then the one that came in
    // meanwhile, until none is left.
    static void run(const std::shared_ptr<Shared>& s) {
        for (;;) {
            std::function<std::string()> make_text;
            {
                std::lock_guard lock(s->mutex);
                if (!s->finished) make_text = std::move(s->pending);
                s->pending = nullptr;
                if (!make_text) {
                    s->writing = false;
                    s->idle.notify_all();
                    return;
                }
            }
            s->write(s->document, make_text());
        }
    }
};

ResumeWriter::ResumeWriter(std::filesystem::path document, Clock clock, WriteFn write)
    : shared_(std::make_shared<Shared>()), clock_(std::move(clock)) {
    shared_->document = std::move(document);
    shared_->write = write ? std::move(write) : WriteFn(&write_resume_file);
    if (!clock_) clock_ = [] { return vyr::now_ns(); };
    // A kill between a write and its rename leaves the temporary file; those
    // of earlier processes would otherwise pile up for good.
    remove_stale_temp_files(shared_->document, kResumeTempExt);
}

ResumeWriter::~ResumeWriter() = default;

const std::filesystem::path& ResumeWriter::document() const { return shared_->document; }

bool ResumeWriter::tick(const std::function<std::string()>& build) {
    return tick_snapshot([&build] {
        return TextMaker([text = build()] { return text; });
    });
}

bool ResumeWriter::tick_snapshot(const std::function<TextMaker()>& snapshot) {
    const std::uint64_t now = clock_();
    if (last_save_ && now - *last_save_ < kResumeSaveIntervalNs) return false;
    // No text maker: the snapshot is not ready yet (it is taken in pieces);
    // the save is due again next frame.
    TextMaker make_text = snapshot();
    if (!make_text) return false;
    last_save_ = now;
    save_snapshot(std::move(make_text));
    return true;
}

void ResumeWriter::save(std::string text) {
    save_snapshot([text = std::move(text)] { return text; });
}

void ResumeWriter::save_snapshot(TextMaker make_text) {
    auto s = shared_;
    {
        std::lock_guard lock(s->mutex);
        if (s->finished) return;
        s->pending = std::move(make_text);
        if (s->writing) return;  // the running writer takes it next
        s->writing = true;
    }
    try {
        spawn_detached("resume writer", [s] { Shared::run(s); });
    } catch (const std::system_error&) {
        // No thread to be had: the text stays pending for the next save's
        // try. Writing here would freeze the frame on a hung disk.
        std::lock_guard lock(s->mutex);
        s->writing = false;
        s->idle.notify_all();
    }
}

bool ResumeWriter::finishing() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->finished;
}

void ResumeWriter::wait_idle() {
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [&] { return !shared_->writing; });
}

bool ResumeWriter::finish(std::chrono::milliseconds limit) {
    bool stopped = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->finished = true;
        shared_->pending = nullptr;
        stopped = shared_->idle.wait_for(lock, limit, [&] { return !shared_->writing; });
    }
    std::error_code ec;
    std::filesystem::remove(shared_->document, ec);
    // Temporary files this process left behind (a rename that failed).
    const std::string prefix = shared_->document.filename().string() + fmt::format(".{}.", static_cast<long>(::getpid()));
    const std::string suffix = std::string(".") + kResumeTempExt;
    auto folder = shared_->document.parent_path();
    if (folder.empty()) folder = ".";
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
    return stopped;
}

ResumeWriter& resume_writer() {
    // Never destroyed: writer threads may still hold its shared part at exit.
    static ResumeWriter* writer = new ResumeWriter(resume_file_path());
    return *writer;
}

void resume_exit_hook() { resume_writer().finish(); }

}  // namespace vyr::resume
