// Playlist scan workers: see playlist_scan.h.
#include "player/playlist_scan.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fmt/format.h>
#include <mutex>

#include "engine/cue_file.h"
#include "engine/decoder.h"
#include "player/playlist_player.h"
#include "util/thread.h"

namespace vyr::player {

// Scans playlist files on background threads and merges what they find into the playlist's rows.
// start swaps in a new job list under the lock and wakes the workers; each takes one job, scans it
// unlocked and sends a result carrying the job's generation and index. apply_scan_result uses
// those two values to find the row or drop a stale result. Workers hold this state by shared_ptr,
// so it outlives the scanner while one is still reading. scan and sender are set before a worker
// exists and are read without the lock.
struct PlaylistScanner::Shared {
    ScanFunction scan;
    Sender<ItemScanResult> sender;
    mutable std::mutex lock;
    std::condition_variable wake;
    // The newest playlist's jobs only, taken from `next` on.
    std::vector<ScanJob> queue;
    size_t next = 0;
    std::shared_ptr<const std::vector<paths::PathMapping>> mappings;
    uint64_t generation = 0;
    bool shutting_down = false;
    int workers = 1;
    std::atomic<int> alive{0};
};

namespace {

// A worker's body. Holds the queue lock only to take one job, never while
// reading a file; ends when the scanner goes or the frame loop's receiver
// is gone.
void playlist_scan_worker(std::shared_ptr<PlaylistScanner::Shared> s) {
    // Lowers the count on every way out, exceptions included, so that start can replace the
    // worker; start did the matching increment before spawning.
    struct Alive {
        PlaylistScanner::Shared& s;
        ~Alive() { s.alive.fetch_sub(1, std::memory_order_acq_rel); }
    } alive{*s};
    run_in_background();
    for (;;) {
        ScanJob job;
        uint64_t generation = 0;
        std::shared_ptr<const std::vector<paths::PathMapping>> mappings;
        {
            std::unique_lock lk(s->lock);
            s->wake.wait(lk, [&] { return s->shutting_down || s->next < s->queue.size(); });
            if (s->shutting_down) return;
            // The taken entry stays in the queue as an empty shell; only next moves on.
            job = std::move(s->queue[s->next++]);
            generation = s->generation;
            // This copy keeps the mappings alive for the scan even if start replaces them
            // meanwhile.
            mappings = s->mappings;
        }
        ScanOutcome out = s->scan(paths::map_path(*mappings, job.path));
        ItemScanResult r;
        r.cue = std::move(out.cue);
        r.generation = generation;
        r.index = job.index;
        r.probe = std::move(out.probe);
        if (!s->sender.send(std::move(r))) return;
    }
}

}  // namespace

ScanOutcome scan_file(const std::string& path) {
    ScanOutcome out;
    out.cue = engine::read_companion_cues(path);
    out.probe = engine::check_playable(path);
    return out;
}

// Leaves two cores free where it can: 4 cores give 2 workers unless kScanWorkers is lower, while 1
// or 2 cores still give 1.
int scan_workers_for(int cores) { return std::clamp(cores - 2, 1, kScanWorkers); }

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the cores this thread may run on, not those installed; a failed call counts as one
    // core, hence one worker.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

// Spawns no threads; the first start does.
PlaylistScanner::PlaylistScanner(ScanFunction scan) : shared_(std::make_shared<Shared>()) {
    shared_->workers = scan_workers_for(usable_cores());
    auto [tx, rx] = make_channel<ItemScanResult>();
    shared_->scan = std::move(scan);
    shared_->sender = std::move(tx);
    receiver_ = std::move(rx);
}

// Does not wait for the workers: idle ones wake and return, and a busy one finishes its current
// file first.
PlaylistScanner::~PlaylistScanner() {
    {
        std::lock_guard lk(shared_->lock);
        shared_->shutting_down = true;
        shared_->queue.clear();
        shared_->next = 0;
    }
    shared_->wake.notify_all();
}

void PlaylistScanner::start(uint64_t generation, ScanList list) {
    auto mappings = std::make_shared<const std::vector<paths::PathMapping>>(std::move(list.mappings));
    {
        std::lock_guard lk(shared_->lock);
        // Generation, queue, position and mappings change under one lock, so a job is never paired
        // with another playlist's generation.
        shared_->generation = generation;
        // The old queue's jobs not yet taken go with `list`, outside the lock.
        std::swap(shared_->queue, list.jobs);
        shared_->next = 0;
        shared_->mappings = std::move(mappings);
    }
    shared_->wake.notify_all();
    // Workers that ended (a receiver once gone cannot come back, so only a
    // thread that failed) are replaced up to the scanner's count.
    while (shared_->alive.load(std::memory_order_acquire) < shared_->workers) {
        // Counted before the thread runs, otherwise this loop would spawn too many.
        shared_->alive.fetch_add(1, std::memory_order_acq_rel);
        const int n = shared_->alive.load(std::memory_order_relaxed);
        spawn_detached(fmt::format("playlist scan {}", n), [s = shared_] {
            // run_guarded inside spawn_detached reports an escaping
            // exception; the count must still drop.
            playlist_scan_worker(s);
        });
    }
}

void PlaylistScanner::scan_one(uint64_t generation, ScanJob job, ScanFunction scan) {
    // Runs outside the queue and the worker count, holding only its own sender; the path is
    // scanned as given, without mapping.
    spawn_detached("item scan", [sender = shared_->sender, generation, job = std::move(job),
                                 scan = std::move(scan)]() mutable {
        ScanOutcome out = scan ? scan(job.path) : scan_file(job.path);
        ItemScanResult r;
        r.cue = std::move(out.cue);
        r.generation = generation;
        r.index = job.index;
        r.probe = std::move(out.probe);
        sender.send(std::move(r));  // dropped when the program is ending
    });
}

int PlaylistScanner::workers() const { return shared_->workers; }

int PlaylistScanner::workers_alive() const { return shared_->alive.load(std::memory_order_acquire); }

size_t PlaylistScanner::jobs_waiting() const {
    std::lock_guard lk(shared_->lock);
    // Jobs being scanned are not counted: 10 queued with next at 3 gives 7.
    return shared_->queue.size() - shared_->next;
}

// True means the result reached a current row, even if nothing in it changed.
bool apply_scan_result(PlayerState& state, ItemScanResult r) {
    if (r.generation != state.playlist_generation) return false;
    if (r.index >= state.scan_index_map.size() || !state.scan_index_map[r.index]) return false;
    if (!state.playlist) return false;
    const size_t row = *state.scan_index_map[r.index];
    if (row >= state.playlist->items.size()) return false;
    playlist::PlaylistItem& item = state.playlist->items[row];
    if (r.cue) {
        if (!item.cue) {
            item.cue = std::move(r.cue);
        } else if (item.cue->companion_path.empty()) {
            // Companion cues replace cues that came without a companion file, but an intro already
            // known survives when the new cues have none.
            const auto intro = item.cue->intro;
            item.cue = std::move(r.cue);
            if (!item.cue->intro) item.cue->intro = intro;
        }
    }
    if (r.probe.ok()) {
        // A playable file may report no duration, and one the item already has is kept.
        if (r.probe.value() && !item.duration) item.duration = r.probe.value();
    } else if (item.state.is(playlist::ItemState::Kind::Waiting)) {
        // Only a Waiting item is failed, so a Played mark is not overwritten by a late result.
        item.state = playlist::ItemState::failed(r.probe.error());
    }
    return true;
}

}  // namespace vyr::player
