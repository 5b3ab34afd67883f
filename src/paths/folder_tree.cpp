// Sections: name order · folder keys · roots · listing · the tree ·
// typed-path check.
#include "paths/folder_tree.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "legacy/text_decode.h"
#include "paths/audio_locate.h"
#include "paths/unicode_text.h"
#include "util/thread.h"

namespace vyr::paths {

namespace fs = std::filesystem;

// ---- Name order ----------------------------------------------------------------

std::string display_name(const fs::path& path) {
    const fs::path name = path.filename();
    // A path that ends in a separator has an empty filename too, so "/srv/audio/" is shown whole
    // while "/srv/audio" is shown as "audio".
    if (name.empty()) return display_text(path);
    return utf8_lossy(name.string());
}

std::string lowercase_display(const fs::path& path) { return unicode_lower(display_text(path)); }

namespace {

// std::string's < compares as unsigned char: the byte order of UTF-8, with
// a prefix first.
bool bytes_before(const std::string& a, const std::string& b) {
    // Plain char may be signed; without the casts every byte from 0x80 up would count as negative
    // and non-ASCII names would sort ahead of "a".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

}  // namespace

bool compare_display_name(const fs::path& a, const fs::path& b) {
    // Names that differ only in case compare equal here, neither before the other, so only a
    // stable sort gives them a fixed order.
    return bytes_before(unicode_lower(display_name(a)), unicode_lower(display_name(b)));
}

bool compare_display_path(const fs::path& a, const fs::path& b) {
    return bytes_before(lowercase_display(a), lowercase_display(b));
}

// ---- Folder keys -------------------------------------------------------------------

std::string folder_key(std::string_view path) {
    // Traced on "c:\music\\loops\": separators become "/", the doubled one is dropped, "c" becomes
    // "C" and the last "/" goes, which leaves "C:/music/loops". Non-empty input never gives an
    // empty key, because the first character is always kept.
    std::string key;
    key.reserve(path.size());
    for (char c : path) {
        const char sep = c == '\\' ? '/' : c;
        if (sep == '/' && !key.empty() && key.back() == '/') continue;
        key.push_back(sep);
    }
    // A drive letter's case does not matter; a folder name's does.
    if (key.size() >= 2 && key[1] == ':' && key[0] >= 'a' && key[0] <= 'z') key[0] = char(key[0] - 'a' + 'A');
    // Tested after repeated separators have collapsed, so "C:\\" also arrives as the three
    // characters "C:/" and keeps its slash. A lone "/" is kept by the size check in the loop
    // below.
    const bool drive_root = key.size() == 3 && key[1] == ':' && key[2] == '/';
    while (key.size() > 1 && key.back() == '/' && !drive_root) key.pop_back();
    return key;
}

std::string display_text(const fs::path& path) { return utf8_lossy(path.string()); }

// ---- Roots ---------------------------------------------------------------------------

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // All three digits must lie inside the field; a backslash too near the end, or one not
        // followed by octal digits, is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view oct = field.substr(i + 1, 3);
            if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // Each octal digit gives three bits: for "\040" that is 0 << 6 | 4 << 3 | 0 = 32,
                // a blank.
                out.push_back(static_cast<char>(((oct[0] - '0') << 6) | ((oct[1] - '0') << 3) | (oct[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string_view> split_blanks(std::string_view line) {
    // The fields are views into the caller's line and hold only as long as that text does. Runs of
    // blanks give no empty fields.
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

bool under(std::string_view path, std::string_view folder) {
    // The character after the prefix must be a separator, so "/dev/shm" is under "/dev" but
    // "/devices" is not.
    return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                              path[folder.size()] == '/');
}

// Where the system keeps its own mounts; none of them is a drive.
bool system_mount(std::string_view mount_point) {
    // This has to come before the list, where "/run" would otherwise take in removable drives
    // mounted below "/run/media".
    if (under(mount_point, "/run/media")) return false;
    for (std::string_view p : {"/proc", "/sys", "/dev", "/run", "/boot", "/etc", "/snap", "/var/lib", "/tmp"})
        if (under(mount_point, p)) return true;
    return false;
}

bool network_type(std::string_view type) {
    for (std::string_view t : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "fuse.sshfs", "davfs", "fuse.rclone"})
        if (type == t) return true;
    return false;
}

}  // namespace

std::vector<fs::path> mount_roots(std::string_view mountinfo, const std::vector<std::string>& skip) {
    std::vector<fs::path> roots;
    // The entries of skip are matched against folder_key results, so they must already be in that
    // form.
    std::set<std::string> seen(skip.begin(), skip.end());
    while (!mountinfo.empty()) {
        const std::size_t nl = mountinfo.find('\n');
        const std::string_view line = mountinfo.substr(0, nl);
        mountinfo = nl == std::string_view::npos ? std::string_view() : mountinfo.substr(nl + 1);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const std::vector<std::string_view> f = split_blanks(line);
        // The number of optional fields varies, so type and source can't have fixed indexes and
        // are counted from the lone "-". In "36 25 8:1 / /mnt/a rw - ext4 /dev/sdb1 rw" the mount
        // point is f[4], the dash is f[6], and dash[1] and dash[2] are "ext4" and "/dev/sdb1".
        const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // Guards the indexing below: f[4] needs five fields, and dash[2] needs three counted from
        // the dash itself. Malformed lines are passed over.
        if (f.size() < 5 || dash == f.end() || f.end() - dash < 3) continue;
        // Unescaping waits until the line is split; done earlier, a blank inside a mount point
        // would cut it into two fields.
        const std::string mount_point = unescape_mount_field(f[4]);
        const std::string_view type = dash[1];
        const std::string source = unescape_mount_field(dash[2]);
        const bool block = source.rfind("/dev/", 0) == 0 && source.rfind("/dev/loop", 0) != 0;
        if (!block && !network_type(type)) continue;
        if (type == "squashfs" || system_mount(mount_point)) continue;
        // Comes after the filters, so a rejected mount doesn't claim the key. Of several mounts on
        // one point the first accepted line wins.
        if (!seen.insert(folder_key(mount_point)).second) continue;
        roots.emplace_back(mount_point);
    }
    std::stable_sort(roots.begin(), roots.end(), compare_display_path);
    return roots;
}

std::vector<fs::path> drive_roots() {
    std::vector<fs::path> roots{fs::path("/")};
    std::vector<std::string> skip{"/"};
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::string key = folder_key(home);
        // front() is valid because HOME is not empty here and folder_key keeps at least one
        // character. A relative HOME adds no root.
        if (key != "/" && key.front() == '/') {
            roots.emplace_back(key);
            skip.push_back(key);
        }
    }
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    // If mountinfo can't be read the text is empty, and the roots are just "/" and the home
    // folder.
    for (fs::path& p : mount_roots(text.str(), skip)) roots.push_back(std::move(p));
    return roots;
}

// ---- Listing -------------------------------------------------------------------------

FolderEntries subfolder_entries(const fs::path& folder) {
    FolderEntries out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        out.error = ec.message();
        return out;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error part way through ends the listing with the folders found so far and leaves
        // out.error unset; only a failure to open the folder is reported.
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '$' || name.front() == '.') continue;
        // The entry's own type, never what a link points at: links are left
        // out, so the tree cannot loop or wander off the drive.
        std::error_code type_ec;
        const fs::file_status status = entry.symlink_status(type_ec);
        if (type_ec || status.type() != fs::file_type::directory) continue;
        out.folders.push_back(folder / entry.path().filename());
    }
    return out;
}

FolderEntries list_folders(const fs::path& folder) {
    FolderEntries out = subfolder_entries(folder);
    // Lower-case each name once, not once per comparison.
    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(out.folders.size());
    // std::move(p) is only a cast: the path is moved inside emplace_back, after the name has been
    // computed, so display_name still sees it whole.
    for (fs::path& p : out.folders) keyed.emplace_back(unicode_lower(display_name(p)), std::move(p));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return bytes_before(a.first, b.first); });
    // The paths were moved out above, so the emptied entries are cleared before the sorted ones go
    // back. An error from subfolder_entries stays in out untouched.
    out.folders.clear();
    for (auto& k : keyed) out.folders.push_back(std::move(k.second));
    return out;
}

// ---- The tree ---------------------------------------------------------------------------

bool FolderTree::is_expanded(const fs::path& p) const { return expanded.count(folder_key(p.string())) > 0; }

bool FolderTree::is_selected(const fs::path& p) const {
    // Both sides go through folder_key, so a typed "/srv/audio/" still marks the row "/srv/audio".
    return selected && folder_key(selected->string()) == folder_key(p.string());
}

// Null means the folder has never been expanded. The pointer leads into the tree's own map, whose
// entries stay in place when others are added, but take_listings rewrites their contents.
const FolderListing* FolderTree::listing(const fs::path& p) const {
    const auto it = listings.find(folder_key(p.string()));
    return it == listings.end() ? nullptr : &it->second;
}

bool FolderTree::any_reading() const {
    return std::any_of(listings.begin(), listings.end(),
                       [](const auto& l) { return l.second.state == FolderListing::State::Reading; });
}

FolderTree open_folder_tree(std::vector<fs::path> roots, std::string_view initial, ListFn list) {
    FolderTree tree;
    auto [tx, rx] = make_channel<ListingReply>();
    tree.listing_tx = std::move(tx);
    tree.listing_rx = std::move(rx);
    tree.roots = std::move(roots);
    // Must be set before the first start_folder_lister call, which copies it into the listing
    // thread.
    tree.list = std::move(list);
    const std::string_view trimmed = legacy::trim_unicode_space(initial);
    if (trimmed.empty()) return tree;
    const fs::path selected(std::string{trimmed});
    tree.selected = selected;
    // Outermost first, down to the parent: the root is listed before the
    // folders below it, so the rows fill in from the top.
    std::vector<fs::path> ancestors;
    for (fs::path p = fs::path(folder_key(selected.string())).parent_path(); !p.empty(); p = p.parent_path()) {
        ancestors.push_back(p);
        // The parent of "/" is "/" itself, so this check ends the walk for absolute paths;
        // relative ones run out to an empty path. For "/srv/audio/loops" the list is "/srv/audio",
        // "/srv", "/".
        if (p == p.parent_path()) break;
    }
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) start_folder_lister(tree, *it);
    return tree;
}

void start_folder_lister(FolderTree& tree, const fs::path& folder) {
    const std::string key = folder_key(folder.string());
    // Done before the early return, so a folder that was collapsed opens again from its stored
    // listing without a new thread.
    tree.expanded.insert(key);
    if (tree.listings.count(key)) return;
    // The Reading entry is also the mark that a thread was started, so it is stored before the
    // spawn. It stays after a failure, and expanding the folder again does not repeat the read.
    tree.listings[key] = FolderListing{};
    // Everything is captured by value: the thread never touches the tree, which may be moved or
    // destroyed while a listing hangs. Results enter the tree only through take_listings.
    spawn_detached("folder list", [folder, key, list = tree.list, tx = tree.listing_tx] {
        // A closed picker's channel takes nothing; the send is just dropped.
        tx.send(ListingReply{key, list(folder)});
    });
}

void toggle_folder(FolderTree& tree, const fs::path& folder) {
    const std::string key = folder_key(folder.string());
    // erase returns how many keys it removed, so one call both tests and collapses. The listing is
    // kept for the next expansion.
    if (tree.expanded.erase(key)) return;
    start_folder_lister(tree, folder);
}

void take_listings(FolderTree& tree) {
    for (ListingReply& reply : tree.listing_rx.drain()) {
        // The key was made by start_folder_lister, so this finds the Reading entry stored there.
        FolderListing& listing = tree.listings[reply.key];
        if (reply.entries.error) {
            listing.state = FolderListing::State::Failed;
            listing.error = std::move(*reply.entries.error);
        } else {
            listing.state = FolderListing::State::Folders;
            listing.folders = std::move(reply.entries.folders);
        }
    }
}

// ---- Typed-path check --------------------------------------------------------------------

bool probe_is_folder(const std::string& path) {
    // A dead mount answers the bounded reachability probe with a no (and is
    // remembered as dead for a while), so the stat below meets only mounts
    // that answered just now.
    if (!check_reachable(path).ok()) return false;
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec) && !ec;
}

// Shared by the checker and its worker. The lock guards all fields except probe, which is set
// before the worker exists and is then called without the lock.
struct FolderChecker::State {
    std::mutex lock;
    std::condition_variable wake;
    Probe probe;
    // A single slot, not a queue: it holds the newest request the worker has not yet taken.
    std::optional<std::pair<std::string, Sender<CheckAnswer>>> waiting;
    bool worker_started = false;
    bool stop = false;
    int running = 0;
    int threads_started = 0;
};

FolderChecker::FolderChecker() : FolderChecker(probe_is_folder) {}

FolderChecker::FolderChecker(Probe probe) : state_(std::make_shared<State>()) { state_->probe = std::move(probe); }

FolderChecker::~FolderChecker() {
    std::lock_guard g(state_->lock);
    // The destructor does not wait for the worker. A probe in progress finishes and sends its
    // answer, then the worker sees stop and returns; a request still waiting is dropped
    // unanswered.
    state_->stop = true;
    state_->waiting.reset();
    state_->wake.notify_all();
}

void FolderChecker::ask(std::string path, Sender<CheckAnswer> reply) {
    std::lock_guard g(state_->lock);
    // emplace destroys an earlier waiting request along with its sender, so that path gets no
    // answer.
    state_->waiting.emplace(std::move(path), std::move(reply));
    if (!state_->worker_started) {
        state_->worker_started = true;
        ++state_->threads_started;
        // The worker owns the state with the checker, so a probe stuck on a
        // dead mount outlives a checker that is gone without harm.
        spawn_detached("folder check", [s = state_] {
            std::unique_lock l(s->lock);
            for (;;) {
                // The predicate is tested before sleeping, so the request stored just before the
                // worker was started is not missed.
                s->wake.wait(l, [&] { return s->stop || s->waiting.has_value(); });
                if (s->stop) return;
                auto [path, reply] = std::move(*s->waiting);
                // Moving out of the optional's value leaves it engaged; without the reset the next
                // pass would take the emptied request again.
                s->waiting.reset();
                ++s->running;
                // The probe runs unlocked, so ask, running and the destructor don't block behind a
                // slow mount.
                l.unlock();
                bool answer = false;
                // An exception leaving the thread's function would end the whole process, so a
                // throwing probe counts as a no.
                try {
                    answer = s->probe(path);
                } catch (...) {
                    answer = false;
                }
                // Sent before running is lowered, so a caller that already has the answer may
                // briefly still read 1 from running().
                reply.send(CheckAnswer{path, answer});
                l.lock();
                --s->running;
            }
        });
    }
    state_->wake.notify_all();
}

int FolderChecker::running() const {
    std::lock_guard g(state_->lock);
    return state_->running;
}

int FolderChecker::threads_started() const {
    std::lock_guard g(state_->lock);
    return state_->threads_started;
}

FolderChecker& default_folder_checker() {
    // Built on the first call, with concurrent first callers waiting; its worker thread starts
    // only at the first ask.
    static FolderChecker checker;
    return checker;
}

}  // namespace vyr::paths
