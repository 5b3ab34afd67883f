// Playlist scan workers: every item of a newly installed playlist is
// examined in the background (its companion cues read, its file probed) so
// that the playlist can show intro times, lengths and unplayable items.
//
// A few long-lived worker threads serve the newest playlist's queue only.
// They run below the interface and the sound (run_in_background), and
// fewer of them than the processor has cores, so that a 100,000-item scan
// on a busy machine leaves the frames and the on-air sound their time.
// Installing a playlist replaces the queue: workers finish the file they
// are on and go straight to the new jobs, so loading playlists in quick
// succession neither piles up threads nor keeps them busy with a playlist
// nobody shows any more. A file on an unreachable share can hold a worker
// for a long time; the others carry on, and no new thread is ever made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paths/path_mapping.h"
#include "playlist/cue_info.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::player {

struct PlayerState;

// The most workers a scanner runs.
inline constexpr int kScanWorkers = 6;

// Workers for a process that may run on `cores` cores: two cores stay for
// the interface and the renderer, at least one worker, at most
// kScanWorkers.
int scan_workers_for(int cores);
// The cores this process may run on (its affinity), at least 1.
int usable_cores();

struct ScanJob {
    uint64_t index = 0;  // the item's row when the playlist was installed
    std::string path;    // as the item gives it; the worker maps it
};

// A newly installed playlist's files in the order they are scanned. The
// paths are the items' own: each worker maps the path it takes, so that
// installing a long playlist costs the user-interface thread one copy of
// each path and no more.
struct ScanList {
    std::vector<ScanJob> jobs;  // paths as the items give them, not yet mapped
    std::vector<paths::PathMapping> mappings;
};

struct ItemScanResult {
    std::optional<playlist::CueInfo> cue;
    uint64_t generation = 0;
    uint64_t index = 0;
    Result<std::optional<double>> probe = make_error("");  // duration, or why it can't play
};

// What a worker does with one file; the default reads the companion cues
// and then probes the file. Tests give their own.
struct ScanOutcome {
    std::optional<playlist::CueInfo> cue;
    Result<std::optional<double>> probe = make_error("");
};
using ScanFunction = std::function<ScanOutcome(const std::string& path)>;
ScanOutcome scan_file(const std::string& path);

class PlaylistScanner {
public:
    explicit PlaylistScanner(ScanFunction scan = scan_file);
    // Workers still reading a file finish it and end; they never touch the
    // scanner itself.
    ~PlaylistScanner();
    PlaylistScanner(const PlaylistScanner&) = delete;
    PlaylistScanner& operator=(const PlaylistScanner&) = delete;

    // User-interface thread. Makes `list` the one queue the workers serve,
    // tagged `generation`; jobs of an earlier call not yet taken are
    // dropped. Workers scan each job's path as `list.mappings` map it.
    // Starts the workers on first use.
    void start(uint64_t generation, ScanList list);

    // User-interface thread. Reads one file with `scan` on a thread of its
    // own, outside the queue (a long playlist's scan must not hold it
    // back), and sends the result tagged `generation` and `index` on the
    // same channel as the queue's. Never waits.
    void scan_one(uint64_t generation, ScanJob job, ScanFunction scan);
    // User-interface thread: the frame loop drains this every frame.
    Receiver<ItemScanResult>& results() { return receiver_; }

    // Any thread. Workers alive, and jobs not yet taken (for tests and
    // diagnostics).
    int workers_alive() const;
    // How many workers this scanner runs: scan_workers_for(usable_cores())
    // when it was made.
    int workers() const;
    size_t jobs_waiting() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    Receiver<ItemScanResult> receiver_;
};

// User-interface thread (the frame loop, for each drained result): applies
// a result to its item: the cue and duration fill what the item lacks, a
// probe error fails a Waiting item. Results of an older playlist, or for
// items removed since, are dropped. True when an item was changed.
bool apply_scan_result(PlayerState& state, ItemScanResult result);

}  // namespace vyr::player
