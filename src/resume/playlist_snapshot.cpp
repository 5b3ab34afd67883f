#include "resume/playlist_snapshot.h"

#include <algorithm>
#include <unordered_map>

namespace vyr::resume {

namespace {

// Items copied by one take at most. A playlist just opened shares nothing
// with the last save, and copying 100,000 items took a frame a third of a
// second; in pieces of this size each frame stays short, and the save,
// asked for again every frame, goes out a few frames later with the
// playlist exactly as it stands then.
constexpr size_t kCopiesPerTake = 5000;

}  // namespace

std::shared_ptr<const PlaylistSnapshot> PlaylistSnapshots::take(const playlist::Playlist& live) {
    auto snap = std::make_shared<PlaylistSnapshot>();
    snap->head.name = live.name;
    snap->head.header = live.header;
    snap->head.source = live.source;
    snap->head.next = live.next;
    snap->head.looping = live.looping;
    snap->head.format = live.format;

    const auto& items = live.items;
    std::vector<Kept> kept;
    kept.reserve(items.size());
    snap->items.reserve(items.size());
    // A kept copy is looked for where the item was at the last take: the
    // same row, or (after rows were inserted, removed or moved) wherever
    // that item's storage then stood. A candidate is used only when it is
    // equal to the item now, so a row put in place of another, or storage
    // used again for a new item, is copied like any change.
    std::unordered_map<const playlist::PlaylistItem*, const Kept*> by_address;
    bool indexed = false;
    copied_ = 0;
    for (size_t row = 0; row < items.size(); ++row) {
        const playlist::PlaylistItem& item = items[row];
        const Kept* candidate = nullptr;
        if (row < kept_.size() && kept_[row].live == &item) {
            candidate = &kept_[row];
        } else if (!kept_.empty()) {
            if (!indexed) {
                by_address.reserve(kept_.size());
                for (const Kept& k : kept_) by_address.emplace(k.live, &k);
                indexed = true;
            }
            if (auto it = by_address.find(&item); it != by_address.end()) candidate = it->second;
        }
        std::shared_ptr<const playlist::PlaylistItem> copy;
        if (candidate && candidate->copy && *candidate->copy == item) {
            copy = candidate->copy;
        } else if (copied_ < kCopiesPerTake) {
            copy = std::make_shared<const playlist::PlaylistItem>(item);
            ++copied_;
        }
        // An item left for a later take is kept without a copy.
        kept.push_back({&item, copy});
        snap->items.push_back(std::move(copy));
    }
    kept_ = std::move(kept);
    // Not every item could be copied this time: no snapshot yet (the
    // copies made are kept for the next take).
    if (copied_ >= kCopiesPerTake &&
        std::any_of(snap->items.begin(), snap->items.end(), [](const auto& i) { return !i; }))
        return nullptr;
    return snap;
}

}  // namespace vyr::resume
