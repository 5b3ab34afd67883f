// The playlist snapshot a resume save takes: the document made from it is
// the one made from the live playlist, whatever was edited since the last
// save; it copies only the items that changed, and only those are written
// out again; and a snapshot handed to the writer never changes afterwards.
#include "resume/playlist_snapshot.h"

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "resume/resume_state.h"

namespace vyr::resume {
namespace {

using playlist::ItemState;
using playlist::Playlist;
using playlist::PlaylistItem;

Playlist show(size_t n) {
    Playlist pl;
    pl.name = "Morning.vyr";
    pl.source = std::filesystem::path("/srv/lists/Morning.vyr");
    pl.header = {"#VYR"};
    pl.next = 2;
    for (size_t i = 0; i < n; ++i) {
        PlaylistItem it = playlist::new_playlist_item("/m/song" + std::to_string(i) + ".mp3");
        it.raw = {{"Artist", "A" + std::to_string(i % 3)}};
        if (i % 4 == 0) it.kind = "JINGLE";
        pl.items.push_back(std::move(it));
    }
    return pl;
}

ResumeState around() {
    ResumeState s;
    s.saved = 1767600000;
    s.build = "build 29-10-26 15:44";
    s.cursor = 3;
    s.mode = std::string(kModeAuto);
    return s;
}

// The document as a save made it before snapshots: the whole playlist in
// the state.
std::string whole(const Playlist& pl) {
    ResumeState s = around();
    s.playlist = pl;
    return resume_text(s);
}

std::string from(const std::shared_ptr<const PlaylistSnapshot>& snap) { return resume_text(around(), snap.get()); }

TEST(PlaylistSnapshot, DocumentEqualsTheWholePlaylistsAfterEachEditAndCopiesOnlyWhatChanged) {
    struct Case {
        const char* what;
        std::function<void(Playlist&)> edit;
        size_t copied;  // items copied by the save after the edit
    };
    const Case cases[] = {
        {"nothing", [](Playlist&) {}, 0},
        {"a state", [](Playlist& p) { p.items[5].state = ItemState::in_player(4); }, 1},
        {"a scanned length and cue",
         [](Playlist& p) {
             p.items[7].duration = 181.5;
             p.items[7].cue = playlist::CueInfo{};
             p.items[7].cue->intro = 12.0;
             p.items[8].state = ItemState::failed("File not found");
         },
         2},
        {"the playlist's own fields",
         [](Playlist& p) {
             p.looping = true;
             p.next = 9;
             p.name = "Evening.vyr";
         },
         0},
        {"a row moved to the top", [](Playlist& p) { p.items.move(15, 0); }, 0},
        {"a row removed", [](Playlist& p) { p.items.erase(p.items.begin() + 3); }, 0},
        {"a row inserted", [](Playlist& p) { p.items.insert(p.items.begin() + 4, playlist::new_playlist_item("/m/new.mp3")); }, 1},
        {"a row moved and changed",
         [](Playlist& p) {
             p.items.move(0, 10);
             p.items[10].stop = true;
         },
         1},
        {"all rows replaced by equal ones", [](Playlist& p) { p = show(20); }, 20},
        {"all rows cleared", [](Playlist& p) { p.items.clear(); }, 0},
        {"rows again", [](Playlist& p) { p = show(3); }, 3},
    };
    Playlist live = show(20);
    PlaylistSnapshots snapshots;
    // The texts kept from save to save: only the items copied (changed)
    // are written out again, and the document stays the whole playlist's.
    PlaylistTexts texts;
    auto first = snapshots.take(live);
    EXPECT_EQ(snapshots.copied(), 20u);
    EXPECT_EQ(from(first), whole(live));
    EXPECT_EQ(resume_text(around(), first.get(), &texts), whole(live));
    EXPECT_EQ(texts.made(), 20u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit(live);
        auto snap = snapshots.take(live);
        EXPECT_EQ(from(snap), whole(live));
        EXPECT_EQ(snapshots.copied(), c.copied);
        EXPECT_EQ(resume_text(around(), snap.get(), &texts), whole(live));
        EXPECT_EQ(texts.made(), c.copied);
    }
}

TEST(PlaylistSnapshot, ALongNewPlaylistIsCopiedInPiecesAndComesOutAsItIsAtTheEnd) {
    // A take copies a bounded number of items and gives no snapshot until
    // all are in; edits between the takes, to items already copied or not,
    // are all in the snapshot that comes out.
    Playlist live = show(30000);
    PlaylistSnapshots snapshots;
    std::shared_ptr<const PlaylistSnapshot> snap;
    int takes = 0;
    size_t most = 0;
    for (; takes < 100; ++takes) {
        snap = snapshots.take(live);
        most = std::max(most, snapshots.copied());
        if (snap) break;
        EXPECT_GT(snapshots.copied(), 0u);
        live.items[size_t(takes + 1) * 97].title = "Edited " + std::to_string(takes);  // copied or not yet
        live.items.move(29999, 0);
    }
    ASSERT_TRUE(snap);
    EXPECT_GT(takes, 2);
    EXPECT_LT(most, 30000u);
    EXPECT_EQ(from(snap), whole(live));
}

TEST(PlaylistSnapshot, ATakenSnapshotStaysAsItWasWhileTheLivePlaylistChanges) {
    Playlist live = show(6);
    PlaylistSnapshots snapshots;
    auto earlier = snapshots.take(live);
    const std::string then = whole(live);
    live.items[2].title = "Changed";
    live.items[0].state = ItemState::played();
    live.items.move(5, 1);
    live.items.erase(live.items.begin() + 4);
    auto later = snapshots.take(live);
    live.items[1].title = "Changed after";
    EXPECT_EQ(from(earlier), then);
    EXPECT_NE(from(later), whole(live));
}

TEST(PlaylistSnapshot, NoPlaylistIsWrittenAsNull) {
    ResumeState s = around();
    EXPECT_EQ(resume_text(s, nullptr), resume_text(s));
    // The state's own playlist is not what a save with a snapshot writes.
    s.playlist = show(2);
    EXPECT_EQ(resume_text(s, nullptr), resume_text(around()));
}

}  // namespace
}  // namespace vyr::resume
