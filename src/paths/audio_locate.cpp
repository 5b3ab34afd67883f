// Sections: the audio folder, path pieces, roots, the reachability
// checker, locating.
#include "paths/audio_locate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "paths/unicode_text.h"
#include "util/clock.h"
#include "util/safe_file.h"
#include "util/thread.h"

namespace vyr::paths {

// ---- The audio folder ---------------------------------------------------------

namespace {

struct AudioFolderCell {
    std::shared_mutex lock;
    std::optional<std::string> folder;
};

AudioFolderCell& audio_folder_cell() {
    static AudioFolderCell cell;
    return cell;
}

}  // namespace

void set_audio_folder(std::optional<std::string> folder) {
    auto& cell = audio_folder_cell();
    std::unique_lock g(cell.lock);
    cell.folder = std::move(folder);
}

std::optional<std::string> audio_folder() {
    auto& cell = audio_folder_cell();
    std::shared_lock g(cell.lock);
    return cell.folder;
}

// ---- Path pieces ------------------------------------------------------------------

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool has_drive(std::string_view p) { return p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':'; }

bool is_unc(std::string_view p) { return p.size() >= 2 && is_sep(p[0]) && is_sep(p[1]); }

std::vector<std::string_view> split_pieces(std::string_view p) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && is_sep(p[i])) ++i;
        std::size_t j = i;
        while (j < p.size() && !is_sep(p[j])) ++j;
        if (j > i) pieces.push_back(p.substr(i, j - i));
        i = j;
    }
    return pieces;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> path_file_name(std::string_view path) {
    std::vector<std::string_view> pieces = split_pieces(path);
    // "a/b/." names b, as "." only repeats the folder it follows.
    while (pieces.size() > 1 && pieces.back() == ".") pieces.pop_back();
    if (pieces.empty()) return std::nullopt;
    if (pieces.back() == ".." || pieces.back() == ".") return std::nullopt;
    // A bare drive or share is a root, which has no file name.
    if (has_drive(path) && pieces.size() == 1 && pieces[0].size() == 2) return std::nullopt;
    if (is_unc(path) && pieces.size() <= 2) return std::nullopt;
    return std::string(pieces.back());
}

std::string join_path(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    if (is_sep(folder.back())) return std::string(folder) + std::string(name);
    const bool windows = (has_drive(folder) || folder.front() == '\\') &&
                         folder.find('/') == std::string_view::npos;
    return std::string(folder) + (windows ? '\\' : '/') + std::string(name);
}

// ---- Roots ----------------------------------------------------------------------------

std::optional<std::string> windows_volume_root(std::string_view path) {
    std::string text = utf8_lossy(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    if (text.size() < 2) return std::nullopt;
    if (has_drive(text)) {
        const char letter = static_cast<char>(text[0] >= 'a' ? text[0] - 'a' + 'A' : text[0]);
        return std::string{letter, ':', '\\'};
    }
    if (text[0] == '\\' && text[1] == '\\') {
        const std::string_view rest = std::string_view(text).substr(2);
        const std::size_t a = rest.find('\\');
        if (a == std::string_view::npos) return std::nullopt;
        const std::string_view server = rest.substr(0, a);
        std::string_view share = rest.substr(a + 1);
        share = share.substr(0, share.find('\\'));
        if (server.empty() || share.empty()) return std::nullopt;
        return unicode_lower(fmt::format("\\\\{}\\{}", server, share));
    }
    return std::nullopt;
}

std::optional<std::string> posix_mount_root(std::string_view path, const std::vector<std::string>& mount_points) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    // Lexical only: resolving links would touch the very mount that may hang.
    std::string norm = std::filesystem::path(std::string(path)).lexically_normal().string();
    while (norm.size() > 1 && norm.back() == '/') norm.pop_back();
    std::string best = "/";
    for (const std::string& m : mount_points) {
        if (m.empty() || m.front() != '/' || m.size() <= best.size()) continue;
        if (norm.compare(0, m.size(), m) != 0) continue;
        if (norm.size() == m.size() || norm[m.size()] == '/') best = m;
    }
    return best;
}

std::vector<std::string> parse_mountinfo(std::string_view text) {
    // Each line: id parent major:minor root mount-point options ...; blanks,
    // tabs, newlines and backslashes in names are written as \ooo.
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::size_t pos = 0;
        std::string_view field;
        for (int n = 0; n < 5; ++n) {
            while (pos < line.size() && line[pos] == ' ') ++pos;
            const std::size_t end = std::min(line.find(' ', pos), line.size());
            field = line.substr(pos, end - pos);
            pos = end;
        }
        if (field.empty()) continue;
        std::string decoded;
        for (std::size_t i = 0; i < field.size(); ++i) {
            if (field[i] == '\\' && i + 3 < field.size()) {
                const std::string_view oct = field.substr(i + 1, 3);
                if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                    decoded.push_back(static_cast<char>(((oct[0] - '0') << 6) | ((oct[1] - '0') << 3) | (oct[2] - '0')));
                    i += 3;
                    continue;
                }
            }
            decoded.push_back(field[i]);
        }
        out.push_back(std::move(decoded));
    }
    return out;
}

MountTable::MountTable(std::string file) : file_(std::move(file)) {
    fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
}

MountTable::~MountTable() {
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<const std::vector<std::string>> MountTable::mount_points() {
    std::lock_guard g(lock_);
    if (fd_ < 0) {
        // No file to watch: read it afresh every time, as it may have
        // changed since.
        auto text = vyr::read_file(file_);
        return std::make_shared<const std::vector<std::string>>(text.ok() ? parse_mountinfo(*text)
                                                                          : std::vector<std::string>{});
    }
    // The kernel marks the open table with a priority event once a mount
    // or unmount changed it (and clears the mark as poll reports it), so
    // what was read last is the table as long as no mark shows. A change
    // right after this poll is marked for the next one.
    pollfd p{fd_, POLLPRI, 0};
    const bool changed = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
    if (points_ && !changed) return points_;
    std::string text;
    bool ok = ::lseek(fd_, 0, SEEK_SET) == 0;
    char buf[16384];
    while (ok) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buf, size_t(n));
    }
    if (!ok) {
        // Unreadable now: answer from a fresh read of the file (or no
        // mounts), and try the open file again next time.
        auto fresh = vyr::read_file(file_);
        return std::make_shared<const std::vector<std::string>>(fresh.ok() ? parse_mountinfo(*fresh)
                                                                           : std::vector<std::string>{});
    }
    points_ = std::make_shared<const std::vector<std::string>>(parse_mountinfo(text));
    return points_;
}

MountTable& process_mount_table() {
    // Never destroyed: scan workers may ask while the program ends.
    static MountTable* table = new MountTable();
    return *table;
}

std::optional<std::string> volume_root(std::string_view path) {
    if (auto root = windows_volume_root(path)) return root;
    if (path.empty() || path.front() != '/') return std::nullopt;
    // Mounts come and go (USB sticks, automounts): the table is the one in
    // force now, and /proc never waits for a mount to answer.
    return posix_mount_root(path, *process_mount_table().mount_points());
}

// ---- Reachability ---------------------------------------------------------------------

namespace {

// One probe of a root in progress; its thread may hang for as long as the
// mount does, so it owns what it writes to.
struct Flight {
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;
    bool ok = false;
    uint64_t started_ns = 0;
};

// The thread that asks the file system about one root, kept for the next
// question rather than started anew for each (a scan asks once per item).
// It ends after a while without questions. A question to a hung mount
// holds it until the mount answers; nobody queues behind that, as callers
// do not ask about a root whose probe is still under way.
struct Prober {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool ended = false;
};

constexpr auto kProberIdle = std::chrono::seconds(60);

void prober_loop(const std::shared_ptr<Prober>& p) {
    std::unique_lock g(p->lock);
    for (;;) {
        if (!p->wake.wait_for(g, kProberIdle, [&] { return !p->jobs.empty(); })) {
            p->ended = true;
            return;
        }
        std::function<void()> job = std::move(p->jobs.front());
        p->jobs.pop_front();
        g.unlock();
        job();
        g.lock();
    }
}

bool stat_root(const std::string& root) {
    struct stat st {};
    return ::stat(root.c_str(), &st) == 0;
}

}  // namespace

struct VolumeChecker::State {
    Clock clock;
    Probe probe;
    uint64_t wait_ns;

    std::mutex lock;  // guards the two members below; never held across a probe
    std::vector<std::pair<std::string, uint64_t>> unreachable;  // root, time found unreachable
    std::map<std::string, std::shared_ptr<Flight>> in_flight;
    std::map<std::string, std::shared_ptr<Prober>> probers;  // an ended one is replaced on the next question
};

VolumeChecker::VolumeChecker() : VolumeChecker([] { return vyr::now_ns(); }, stat_root) {}

VolumeChecker::VolumeChecker(Clock clock, Probe probe, uint64_t probe_wait_ns)
    : state_(std::make_shared<State>()) {
    state_->clock = std::move(clock);
    state_->probe = std::move(probe);
    state_->wait_ns = probe_wait_ns;
}

VolumeChecker::~VolumeChecker() = default;

bool VolumeChecker::volume_reachable(std::string_view path) {
    const auto root = volume_root(path);
    if (!root) return true;
    return root_reachable(*root);
}

namespace {

// Under the state's lock: forget `root` and every entry 30 s old, and
// remember `root` as unreachable when it is.
void record_answer(std::vector<std::pair<std::string, uint64_t>>& unreachable, const std::string& root, bool ok,
                   uint64_t now) {
    std::erase_if(unreachable, [&](const auto& e) {
        return e.first == root || (now >= e.second && now - e.second >= VolumeChecker::kUnreachableMemoryNs);
    });
    if (!ok) unreachable.emplace_back(root, now);
}

}  // namespace

bool VolumeChecker::root_reachable(const std::string& root) {
    // A drive letter or share that no mapping turned into a local path does
    // not exist on this system.
    if (has_drive(root) || is_unc(root)) return false;

    State& st = *state_;
    std::shared_ptr<Flight> flight;
    bool start = false;
    {
        // The memory and the probes under way are looked at in one step, and
        // a probe records its answer and leaves in one step, so no caller can
        // slip between them and start a needless second probe.
        std::lock_guard g(st.lock);
        const uint64_t now = st.clock();
        for (const auto& [r, at] : st.unreachable)
            if (r == root && (at > now || now - at < kUnreachableMemoryNs)) return false;
        auto it = st.in_flight.find(root);
        if (it != st.in_flight.end()) {
            flight = it->second;
            // A probe that has already outlasted the wait is hung: do not
            // make a second caller wait for it again.
            if (now >= flight->started_ns && now - flight->started_ns >= st.wait_ns) return false;
        } else {
            flight = std::make_shared<Flight>();
            flight->started_ns = now;
            st.in_flight.emplace(root, flight);
            start = true;
        }
    }

    if (start) {
        auto run = [state = state_, flight, root] {
            bool result = false;
            try {
                result = state->probe(root);
            } catch (...) {
                // A probe that fails counts as an unreachable root, and the
                // ones waiting for it are told so rather than left to time out.
                vyr::report_thread_exception(std::current_exception());
            }
            {
                std::lock_guard g(state->lock);
                record_answer(state->unreachable, root, result, state->clock());
                auto it = state->in_flight.find(root);
                if (it != state->in_flight.end() && it->second == flight) state->in_flight.erase(it);
            }
            {
                std::lock_guard g(flight->lock);
                flight->done = true;
                flight->ok = result;
            }
            flight->done_cv.notify_all();
        };
        std::shared_ptr<Prober> prober;
        bool fresh = false;
        {
            std::lock_guard g(st.lock);
            std::shared_ptr<Prober>& slot = st.probers[root];
            if (slot) {
                std::lock_guard pg(slot->lock);
                if (!slot->ended) {
                    slot->jobs.push_back(run);
                    prober = slot;
                }
            }
            if (!prober) {
                slot = std::make_shared<Prober>();
                slot->jobs.push_back(run);
                prober = slot;
                fresh = true;
            }
        }
        if (!fresh) {
            prober->wake.notify_one();
        } else {
            try {
                vyr::spawn_detached("reachability probe", [prober] { prober_loop(prober); });
            } catch (...) {
                // No thread to be had: ask here rather than guess.
                std::deque<std::function<void()>> jobs;
                {
                    std::lock_guard pg(prober->lock);
                    prober->ended = true;
                    jobs.swap(prober->jobs);
                }
                for (auto& job : jobs) job();
            }
        }
    }

    {
        std::unique_lock g(flight->lock);
        flight->done_cv.wait_for(g, std::chrono::nanoseconds(st.wait_ns), [&] { return flight->done; });
        if (flight->done) return flight->ok;
    }
    // Timed out: the root is as good as unreachable until the probe answers
    // (which then records what it found) or 30 s have passed.
    std::lock_guard g(st.lock);
    auto it = st.in_flight.find(root);
    if (it == st.in_flight.end() || it->second != flight) {
        // The probe answered just after the wait ended and recorded it.
        return std::none_of(st.unreachable.begin(), st.unreachable.end(),
                            [&](const auto& e) { return e.first == root; });
    }
    record_answer(st.unreachable, root, false, st.clock());
    return false;
}

VolumeChecker& default_volume_checker() {
    // Never destroyed: detached probe threads may outlive static
    // destruction (they hold the state themselves).
    static VolumeChecker* checker = new VolumeChecker();
    return *checker;
}

bool volume_reachable(std::string_view path) { return default_volume_checker().volume_reachable(path); }

Status check_reachable(std::string_view path) { return check_reachable(path, default_volume_checker()); }

Status check_reachable(std::string_view path, VolumeChecker& checker) {
    const auto root = volume_root(path);
    if (!root || checker.root_reachable(*root)) return {};
    return make_error(fmt::format("Can't reach {}", *root));
}

// ---- Locating -------------------------------------------------------------------------

std::string locate_audio_file(std::string_view path) {
    return locate_audio_file(path, audio_folder(), default_volume_checker());
}

std::string locate_audio_file(std::string_view path, const std::optional<std::string>& folder,
                              VolumeChecker& checker) {
    const std::string original(path);
    if (!folder) return original;
    const auto name = path_file_name(path);
    if (!name) return original;
    const std::string candidate = join_path(*folder, *name);
    // The audio folder may sit on a network mount of its own: ask about its
    // root before touching it, so a hung mount there cannot hang us either.
    const auto candidate_exists = [&] { return checker.volume_reachable(candidate) && file_exists(candidate); };

    if (checker.volume_reachable(path)) {
        const bool bare = std::none_of(path.begin(), path.end(), is_sep) && !has_drive(path);
        if (bare) return candidate;  // a playlist that names only the file
        if (file_exists(original)) return original;
        return candidate_exists() ? candidate : original;
    }
    return candidate_exists() ? candidate : original;
}

}  // namespace vyr::paths
