// The disk search for what VYR3 left behind: its "Config.Cfg" settings
// files and its ".but" button sets.
//
// One background thread per search walks the folders below a root breadth
// first (folders named like the product first, system and development
// trees skipped, links to folders never followed), then groups the button
// files into sets, imports each set and reads each settings file, and sends
// one result. It shares a folder counter the page shows while it runs, and
// a cancel flag: a search that is dropped (a new search, the window
// closing) stops at its next folder or file instead of walking on.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "buttonbox/but_import.h"
#include "migration/vyr3_settings.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::migration {

// A whole drive is bounded by this many folders taken from the queue.
inline constexpr uint64_t kVyr3FolderLimit = 200000;

struct Vyr3FoundSet {
    std::filesystem::path path;  // the set's top ".but" file
    Result<buttonbox::BoxImport> import;
};

struct Vyr3SearchResult {
    std::vector<Vyr3FoundSet> sets;
    std::vector<std::filesystem::path> orphans;  // sub box files without their top file
    std::vector<Vyr3SettingsFile> settings_files;
    uint64_t folders = 0;  // folders taken from the queue
    bool stopped = false;  // the walk ended at the folder limit
    // Set when the search ended without finishing (an exception: out of
    // memory, a file system error): why, as the page shows it.
    std::optional<std::string> failure;
};

// A file's modification time, or none when it can't be read.
using FileTimeReader = std::function<std::optional<std::filesystem::file_time_type>(const std::filesystem::path&)>;
std::optional<std::filesystem::file_time_type> file_time(const std::filesystem::path& path);

// Newest first, unreadable times last; stable. Each file's time is read
// once before sorting: a comparison that read the disk could answer
// differently from one call to the next, which std::sort does not allow.
// On the search's thread: a slow disk costs the search, not the frame.
void sort_newest_first(std::vector<Vyr3SettingsFile>& files, const FileTimeReader& time_of = file_time);

// The running search as the page holds it. Dropping it, or assigning a new
// one over it, cancels the walk; its result, if any, is never taken.
class Vyr3Search {
public:
    Vyr3Search(Receiver<Vyr3SearchResult> result, std::shared_ptr<std::atomic<uint64_t>> folders,
               std::shared_ptr<std::atomic<bool>> cancel);
    Vyr3Search(Vyr3Search&& other) noexcept = default;
    Vyr3Search& operator=(Vyr3Search&& other) noexcept;
    ~Vyr3Search();

    Receiver<Vyr3SearchResult> result;
    std::shared_ptr<std::atomic<uint64_t>> folders;
    std::shared_ptr<std::atomic<bool>> cancel;

    uint64_t folders_so_far() const { return folders ? folders->load(std::memory_order_relaxed) : 0; }

private:
    void stop();
};

// The walk and everything after it, on the calling thread. The counter is
// stored after every folder taken. The settings files come newest first.
// None when `cancel` was set before the end (nothing is worth sending then).
std::optional<Vyr3SearchResult> find_vyr3_files(const std::string& root, std::atomic<uint64_t>& folders,
                                                const std::atomic<bool>& cancel,
                                                uint64_t folder_limit = kVyr3FolderLimit);

// What a search thread runs; find_vyr3_files unless a test puts in its own.
using Vyr3Finder = std::function<std::optional<Vyr3SearchResult>(const std::string&, std::atomic<uint64_t>&,
                                                                 const std::atomic<bool>&, uint64_t)>;

// Starts the search thread on `root` (trimmed by the caller).
Vyr3Search start_vyr3_search_thread(std::string root, uint64_t folder_limit = kVyr3FolderLimit,
                                    Vyr3Finder find = find_vyr3_files);

// `find` and one send of its result (a gone receiver is fine). A search
// that throws sends a result with its failure, so the page never waits for
// one that will not come.
void search_vyr3_files(const std::string& root, std::atomic<uint64_t>& folders, const std::atomic<bool>& cancel,
                       const Sender<Vyr3SearchResult>& tx, uint64_t folder_limit = kVyr3FolderLimit,
                       const Vyr3Finder& find = find_vyr3_files);

// The walk's folder rules, on a lower-cased entry name.
bool vyr3_skipped_folder(std::string_view lower_name);
bool vyr3_program_folder(std::string_view lower_name);

// The order found button files are listed in: their full path text in
// lower case, byte by byte (compare_display_path's order, on keys).
bool display_path_less(const std::string& a, const std::string& b);
std::string display_path_key(const std::filesystem::path& path);

}  // namespace vyr::migration
