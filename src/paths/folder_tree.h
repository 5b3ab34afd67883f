// The folder tree behind the configuration window's folder picker, without
// any drawing: the roots of the machine's drives, the name order of folders
// and found files, the keys by which two spellings of a folder are the same,
// listings read on background threads, and the one-at-a-time check of a
// typed path.
//
//   name order ......... compare_display_name, compare_display_path
//   folder keys ........ folder_key, display_text
//   roots .............. drive_roots, mount_roots
//   listing ............ subfolder_entries, list_folders
//   the tree ........... FolderTree, open_folder_tree, start_folder_lister,
//                        take_listings
//   typed-path check ... FolderChecker
//
// A slow or dead drive must never block the user-interface thread: nothing
// here that the frame calls touches the disk; listings and checks run on
// threads and come back through channels that the frame drains.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/channel.h"

namespace vyr::paths {

// ---- Name order ----------------------------------------------------------------

// A path's last component as text (lossy UTF-8), or the whole path's text
// when it has none (a drive root, "/").
std::string display_name(const std::filesystem::path& path);

// The whole path as the user sees it, lower-cased by Unicode rules.
std::string lowercase_display(const std::filesystem::path& path);

// True when `a` sorts before `b` by their display names, lower-cased by
// Unicode rules and compared byte by byte as UTF-8 (a prefix first).
bool compare_display_name(const std::filesystem::path& a, const std::filesystem::path& b);

// The same order on the whole paths' display texts (found files).
bool compare_display_path(const std::filesystem::path& a, const std::filesystem::path& b);

// ---- Folder keys -----------------------------------------------------------------

// The text by which two spellings of one folder are the same: "\" and "/"
// alike, repeated and trailing separators dropped (a root keeps its own),
// a drive letter upper-cased; folder names keep their case.
std::string folder_key(std::string_view path);

// The path's text as the program shows and stores it.
std::string display_text(const std::filesystem::path& path);

// ---- Roots -------------------------------------------------------------------------

// The mount points of real storage in a /proc/self/mountinfo text: block
// devices and network shares, without the system's own mounts (/proc, /sys,
// /dev, /run except /run/media, /boot, /etc, /snap, /var/lib) and without
// `skip` (the roots already shown). In the order of compare_display_path.
std::vector<std::filesystem::path> mount_roots(std::string_view mountinfo,
                                               const std::vector<std::string>& skip);

// The tree's roots: the file system root, the home folder (when HOME names
// one other than the root), then mount_roots of this machine. Reads only
// the environment and /proc/self/mountinfo, never a mount itself.
std::vector<std::filesystem::path> drive_roots();

// ---- Listing -------------------------------------------------------------------------

// The sub folders of `folder` that the tree shows: folders that are not
// links, without names beginning with "$" or "."; entries that cannot be
// read are skipped. In the system's order. Error: the system's text when
// the folder cannot be opened.
struct FolderEntries {
    std::vector<std::filesystem::path> folders;
    std::optional<std::string> error;
};
FolderEntries subfolder_entries(const std::filesystem::path& folder);

// subfolder_entries sorted by compare_display_name (stably).
FolderEntries list_folders(const std::filesystem::path& folder);

// ---- The tree ---------------------------------------------------------------------------

struct FolderListing {
    enum class State : std::uint8_t { Reading, Folders, Failed };
    State state = State::Reading;
    std::vector<std::filesystem::path> folders;  // Folders: sorted
    std::string error;                           // Failed: the system's text
};

// A listing thread's one reply.
struct ListingReply {
    std::string key;  // folder_key of the folder
    FolderEntries entries;
};

// How a listing is read (tests put in one that blocks or counts).
using ListFn = std::function<FolderEntries(const std::filesystem::path&)>;

struct FolderTree {
    std::vector<std::filesystem::path> roots;
    std::set<std::string> expanded;                  // folder keys
    std::map<std::string, FolderListing> listings;   // by folder key, for the tree's lifetime
    Sender<ListingReply> listing_tx;
    Receiver<ListingReply> listing_rx;
    std::optional<std::filesystem::path> selected;
    bool scroll_to_selected = true;
    ListFn list = list_folders;

    bool is_expanded(const std::filesystem::path& p) const;
    bool is_selected(const std::filesystem::path& p) const;
    const FolderListing* listing(const std::filesystem::path& p) const;
    bool any_reading() const;
};

// A tree over `roots` opened at `initial`: when the trimmed path is not
// empty it is selected and every folder above it, from its root down to its
// parent, is expanded (and listed); the folder itself stays collapsed.
FolderTree open_folder_tree(std::vector<std::filesystem::path> roots, std::string_view initial,
                            ListFn list = list_folders);

// Expands `folder`; the first time, starts the one thread that lists it.
void start_folder_lister(FolderTree& tree, const std::filesystem::path& folder);

// Collapses `folder` when expanded, else expands it.
void toggle_folder(FolderTree& tree, const std::filesystem::path& folder);

// Takes every listing that has come in. Never waits.
void take_listings(FolderTree& tree);

// ---- Typed-path check --------------------------------------------------------------------

// Whether a typed path names a folder, asked of one worker thread at a
// time. A check on a dead network mount can hang for as long as the mount
// does; a thread per typed path would pile up behind it. So one worker
// serves the checks in turn, only the latest waiting path is kept, and the
// worker asks the mount's reachability (a bounded probe) before it looks
// at the path. The picker gives an answer up after kCheckTimeout.
struct CheckAnswer {
    std::string path;  // the text asked, exactly
    bool is_folder = false;
};

class FolderChecker {
public:
    using Probe = std::function<bool(const std::string&)>;

    static constexpr std::chrono::milliseconds kCheckTimeout{5000};

    // The real probe: reachable mount, then an existing folder (links
    // followed; any error is a no).
    FolderChecker();
    explicit FolderChecker(Probe probe);
    ~FolderChecker();
    FolderChecker(const FolderChecker&) = delete;
    FolderChecker& operator=(const FolderChecker&) = delete;

    // Asks about `path`; the answer goes to `reply`. A path asked while the
    // worker is busy waits, replacing any earlier waiting one. Never waits.
    void ask(std::string path, Sender<CheckAnswer> reply);

    // Probes running now (0 or 1) and the worker threads ever started
    // (0 or 1): what tests look at.
    int running() const;
    int threads_started() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The checker of the process, shared by every picker.
FolderChecker& default_folder_checker();

// The real probe FolderChecker uses.
bool probe_is_folder(const std::string& path);

}  // namespace vyr::paths
