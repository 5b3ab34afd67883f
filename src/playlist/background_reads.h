// Playlist files read on a worker.
//
// A playlist file may sit on a network share that hangs, or be something
// that never ends (a FIFO, a device): read on the user-interface thread, it
// would stop the frames, the resume saves and, once the preloaded decks run
// out, the sound. So every playlist file the program opens by itself or at
// a user's request is read here, each on a guarded thread of its own, and
// the frame takes the finished reads without waiting and installs them.
//
// Each read gets a ticket, rising from 1 in the order the reads were
// started, so the caller can tell which of two reads was asked for later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "playlist/playlist.h"
#include "playlist/playlist_file.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::playlist {

// A read that has finished: its ticket, the file and what reading gave.
struct FinishedRead {
    std::uint64_t ticket = 0;
    std::filesystem::path path;
    Result<Playlist> outcome = make_error("");
};

class BackgroundReads {
public:
    // What a worker reads with; load_playlist_file unless a test puts in
    // its own.
    using ReadFn = std::function<Result<Playlist>(const std::filesystem::path&, const ReadContext&)>;

    explicit BackgroundReads(ReadFn read = {});

    // User-interface thread. Starts reading `path` with `context` on a
    // worker and returns the read's ticket. Never waits. An exception in the
    // reader (memory) is reported to the crash log and finishes the read
    // with "Can't read playlist: {}"; so does a thread that cannot start.
    std::uint64_t start(std::filesystem::path path, ReadContext context);

    // User-interface thread. The reads finished since the last call, in the
    // order they finished. Never waits.
    std::vector<FinishedRead> take_finished();

    // The ticket of the newest read started; 0 before the first.
    std::uint64_t last_ticket() const { return last_ticket_; }

    // Reads started and not yet taken (a hung one stays counted).
    std::size_t unfinished() const { return unfinished_; }

private:
    ReadFn read_;
    Sender<FinishedRead> sender_;
    Receiver<FinishedRead> receiver_;
    std::uint64_t last_ticket_ = 0;
    std::size_t unfinished_ = 0;
};

}  // namespace vyr::playlist
