// The open playlist as a save of the resume document sees it.
//
// The resume document is saved every 2 s and holds the whole playlist. A
// deep copy of a 100,000-item playlist for each save cost the frame that
// made it a long stall, yet between two saves only a handful of items
// change (a state, a scanned length). A snapshot therefore shares every
// item that is equal to the one kept at the last save, and copies only the
// others: the frame compares the items (no allocation) and copies what
// changed. The snapshot is immutable once taken, so the writer thread reads
// it while the frame goes on changing the live playlist.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "playlist/playlist.h"

namespace vyr::resume {

struct PlaylistSnapshot {
    playlist::Playlist head;  // every field of the playlist but its items (left empty)
    std::vector<std::shared_ptr<const playlist::PlaylistItem>> items;
};

class PlaylistSnapshots {
public:
    // User-interface thread. The playlist as it stands now; items equal to
    // the ones of the previous snapshot are shared with it. None while a
    // playlist with many new items (one just opened) is still being copied:
    // each take copies a bounded share, keeps it for the next take, and the
    // caller asks again next frame.
    std::shared_ptr<const PlaylistSnapshot> take(const playlist::Playlist& live);

    // Items copied (not shared) by the last take (for tests and benchmarks).
    std::size_t copied() const { return copied_; }

private:
    struct Kept {
        const playlist::PlaylistItem* live = nullptr;  // where the item lived at the last take
        std::shared_ptr<const playlist::PlaylistItem> copy;
    };
    std::vector<Kept> kept_;  // in the rows' order of the last take
    std::size_t copied_ = 0;
};

}  // namespace vyr::resume
