/*
 * Walks the folders below a root on a detached thread, sorts the finds into button sets, orphans
 * and settings files, and sends them as one result. The thread and the returned Vyr3Search share
 * the folder counter and the cancel flag through shared pointers, so neither has to outlive the
 * other. The walk only collects paths; importing and reading start once it has ended. Cancelling
 * just sets the flag: the loops notice it at their next check, and a finder that gives up this way
 * sends nothing. An exception becomes a result with a failure.
 */
#include "migration/vyr3_search.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <new>
#include <numeric>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "buttonbox/button_box.h"
#include "legacy/text_decode.h"
#include "paths/folder_tree.h"
#include "util/thread.h"

namespace vyr::migration {

namespace fs = std::filesystem;

// --- the running search ------------------------------------------------------

Vyr3Search::Vyr3Search(Receiver<Vyr3SearchResult> r, std::shared_ptr<std::atomic<uint64_t>> f,
                       std::shared_ptr<std::atomic<bool>> c)
    : result(std::move(r)), folders(std::move(f)), cancel(std::move(c)) {}

// Written out because the old search must be cancelled before its flag is replaced: its thread
// holds its own reference to that flag and would otherwise walk on. The self check keeps a search
// from cancelling itself.
Vyr3Search& Vyr3Search::operator=(Vyr3Search&& other) noexcept {
    if (this != &other) {
        stop();
        result = std::move(other.result);
        folders = std::move(other.folders);
        cancel = std::move(other.cancel);
    }
    return *this;
}

Vyr3Search::~Vyr3Search() { stop(); }

void Vyr3Search::stop() {
    // The flag is empty once the search was moved from, so destroying the leftover object cancels
    // nothing. This does not wait for the thread; relaxed order is enough because no other data
    // hangs on the flag.
    if (cancel) cancel->store(true, std::memory_order_relaxed);
}

Vyr3Search start_vyr3_search_thread(std::string root, uint64_t folder_limit, Vyr3Finder find) {
    auto [tx, rx] = make_channel<Vyr3SearchResult>();
    auto folders = std::make_shared<std::atomic<uint64_t>>(0);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // `folders` and `cancel` are captured by copy, since the originals are moved into the returned
    // handle below.
    spawn_detached("vyr3 search", [root = std::move(root), folders, cancel, tx = std::move(tx), folder_limit,
                                   find = std::move(find)] {
        search_vyr3_files(root, *folders, *cancel, tx, folder_limit, find);
    });
    return Vyr3Search(std::move(rx), std::move(folders), std::move(cancel));
}

// --- rules ---------------------------------------------------------------------

namespace {

// Folds A to Z only, which is enough for the plain ASCII names the walk compares with.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}


std::string lower_name(const fs::path& name) { return lower_ascii(legacy::sanitize_utf8(name.string())); }

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Whole names only, at any depth: "windows" is skipped, "windows.old" is not. `n` must already be
// lower case.
bool vyr3_skipped_folder(std::string_view n) {
    return n == ".git" || n == "windows" || n == "appdata" || n == "$recycle.bin" || n == "node_modules" ||
           n == "system volume information";
}

// Such a folder is opened, but only its subfolders with "vyr" in their name are followed.
bool vyr3_program_folder(std::string_view n) {
    return n == "program files" || n == "program files (x86)" || n == "programdata";
}

// compare_display_path's order, with each path's lower-cased text made
// once instead of at every comparison.
std::string display_path_key(const fs::path& path) { return paths::lowercase_display(path); }

// std::string's < compares as unsigned char: UTF-8 byte order, as
// compare_display_path does.
bool display_path_less(const std::string& a, const std::string& b) { return a < b; }

// --- the walk --------------------------------------------------------------------

namespace {

struct Collected {
    std::vector<fs::path> button_files;
    std::vector<fs::path> settings_files;
    uint64_t folders = 0;
    bool stopped = false;
};

// Breadth first, with folders named like the product listed next. False
// when cancelled.
bool walk(const fs::path& root, std::atomic<uint64_t>& counter, const std::atomic<bool>& cancel, uint64_t limit,
          Collected& out) {
    std::deque<fs::path> queue{root};
    while (!queue.empty()) {
        if (cancel.load(std::memory_order_relaxed)) return false;
        fs::path folder = std::move(queue.front());
        queue.pop_front();
        ++out.folders;
        counter.store(out.folders, std::memory_order_relaxed);
        // The folder that goes over the limit is counted but not opened: with a limit of 3, the
        // fourth folder stops the walk and `folders` reads 4. Exactly 3 folders do not count as
        // stopped.
        if (out.folders > limit) {
            out.stopped = true;
            break;
        }
        // Asked anew for each folder, so the restriction reaches one level: below "Program Files",
        // "Other" is passed over, while "VYR3" is queued and all its own subfolders are treated
        // normally. A root such as "/" has no filename to judge.
        const bool program_folder = folder.has_filename() && vyr3_program_folder(lower_name(folder.filename()));
        std::error_code ec;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        // A folder that can't be opened is passed over, though it has already been counted.
        if (ec) continue;
        std::size_t entries = 0;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // One folder can hold a great many entries (a mail store, a
            // cache): a cancel is heard inside it too.
            if ((++entries & 1023) == 0 && cancel.load(std::memory_order_relaxed)) return false;
            const fs::directory_entry& entry = *it;
            const std::string name = lower_name(entry.path().filename());
            std::error_code st_ec;
            // symlink_status: a link to a folder is not a folder here, so
            // a loop of links can never keep the walk going.
            const fs::file_status st = entry.symlink_status(st_ec);
            if (st_ec) continue;
            if (fs::is_directory(st)) {
                // Tested before the "vyr" rule, so a skipped name is never queued.
                if (vyr3_skipped_folder(name)) continue;
                if (name.find("vyr") != std::string::npos)
                    queue.push_front(entry.path());
                else if (!program_folder)
                    queue.push_back(entry.path());
                continue;
            }
            // Everything that is not a folder is judged by its name alone, already in lower case,
            // so "MAIN.BUT" and "Config.Cfg" match too.
            if (ends_with(name, ".but"))
                out.button_files.push_back(entry.path());
            else if (name == "config.cfg")
                out.settings_files.push_back(entry.path());
        }
    }
    // Also true when the limit stopped the walk: what was found up to then is still imported and
    // shown.
    return true;
}

}  // namespace

std::optional<Vyr3SearchResult> find_vyr3_files(const std::string& root, std::atomic<uint64_t>& counter,
                                                const std::atomic<bool>& cancel, uint64_t limit) {
    Collected found;
    if (!walk(fs::path(root), counter, cancel, limit, found)) return std::nullopt;

    Vyr3SearchResult result;
    result.folders = found.folders;
    result.stopped = found.stopped;

    // Each key is made once; the sort then compares plain texts.
    std::vector<std::pair<std::string, fs::path>> files;
    files.reserve(found.button_files.size());
    std::unordered_set<std::string> all;
    for (fs::path& p : found.button_files) {
        std::string key = display_path_key(p);
        // Every key has to be in `all` before the loop below asks for top files, and has to be
        // copied in before the next line moves it away.
        all.insert(key);
        files.emplace_back(std::move(key), std::move(p));
    }
    // Stable, so paths that differ only in case, and thus share a key, stay in the order the walk
    // found them.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return display_path_less(a.first, b.first); });

    for (auto& [key, path] : files) {
        if (cancel.load(std::memory_order_relaxed)) return std::nullopt;
        const std::string stem = buttonbox::file_stem_text(path.filename().string());
        // The first "~" ends the top file's name: "Main~2~5.but" belongs to "Main.but" in the same
        // folder. If that file was found, the sub box file is not listed at all; if not, it is an
        // orphan.
        const std::size_t tilde = stem.find('~');
        if (tilde != std::string::npos) {
            const fs::path top = path.parent_path() / (stem.substr(0, tilde) + ".but");
            // Looked up by lower-cased key among the files found, without touching the disk:
            // "MAIN~2.but" finds "main.but".
            if (!all.contains(display_path_key(top))) result.orphans.push_back(std::move(path));
            continue;
        }
        // Must run before the next line moves `path` away. A failed import still makes a set,
        // which carries the error.
        Result<buttonbox::BoxImport> imported = buttonbox::import_but_file(path);
        result.sets.push_back(Vyr3FoundSet{std::move(path), std::move(imported)});
    }
    for (const fs::path& p : found.settings_files) {
        if (cancel.load(std::memory_order_relaxed)) return std::nullopt;
        Result<Vyr3SettingsFile> file = read_vyr3_settings_file(p);
        // A file that can't be read or has no [PATHS] section is dropped without a word, as other
        // programs also use the name config.cfg.
        if (file) result.settings_files.push_back(std::move(*file));
    }
    sort_newest_first(result.settings_files);
    return result;
}

void search_vyr3_files(const std::string& root, std::atomic<uint64_t>& counter, const std::atomic<bool>& cancel,
                       const Sender<Vyr3SearchResult>& tx, uint64_t limit, const Vyr3Finder& find) {
    std::optional<Vyr3SearchResult> result;
    try {
        result = find(root, counter, cancel, limit);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        report_thread_exception(error);
        result = Vyr3SearchResult{};
        // The shared counter is the only progress left after a throw, because the finder's own
        // lists are gone with its stack.
        result->folders = counter.load(std::memory_order_relaxed);
        result->failure = exception_reason(error);
    }
    // No result means the search was cancelled. A send that fails is ignored, as nobody is left to
    // tell.
    if (result) (void)tx.send(std::move(*result));
}

std::optional<fs::file_time_type> file_time(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

void sort_newest_first(std::vector<Vyr3SettingsFile>& files, const FileTimeReader& time_of) {
    if (files.size() < 2) return;
    std::vector<std::optional<fs::file_time_type>> times;
    times.reserve(files.size());
    for (const Vyr3SettingsFile& f : files) times.push_back(time_of(f.path));
    // Indices are sorted instead of files, so `times` keeps matching `files` by position
    // throughout.
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // A known time goes before an unknown one, and two unknown ones count as equal and keep
        // their order. Times of none, 10:00 and 12:00 give the order 2, 1, 0.
        if (times[a].has_value() != times[b].has_value()) return times[a].has_value();
        return times[a] && *times[a] > *times[b];
    });
    std::vector<Vyr3SettingsFile> sorted;
    sorted.reserve(files.size());
    // Each index occurs once in `order`, so no file is moved from twice.
    for (std::size_t i : order) sorted.push_back(std::move(files[i]));
    files = std::move(sorted);
}

}  // namespace vyr::migration
