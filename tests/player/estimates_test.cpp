// Start-time estimates and the time left, over decks with synthetic sounds.
#include <gtest/gtest.h>

#include "player/estimates.h"
#include "player_rig.h"

namespace vyr::player {
namespace {

using playlist::ItemState;
using std::chrono::milliseconds;
using test::item_of;
using test::PlayerRig;

// Item 0 plays on deck 4 (2 s sound, 1 s in); items 1.. wait, 10 s each.
struct Estimating {
    PlayerRig rig;
    // A fixed clock value, so expected starts can be written as exact offsets from it.
    WallTime now{milliseconds(1'000'000)};

    explicit Estimating(size_t waiting, PlayoutMode mode = PlayoutMode::Auto) {
        playlist::Playlist pl;
        pl.items.push_back(item_of("on.wav", 2.0));
        // Ties the row to deck 4, which is loaded and started below; the time left on that deck is
        // where the chain of estimates begins.
        pl.items[0].state = ItemState::in_player(4);
        for (size_t i = 0; i < waiting; ++i) pl.items.push_back(item_of("w.wav", 10.0));
        rig.player.playlist = std::move(pl);
        rig.player.next_item = 1;
        rig.player.playout_mode = mode;
        // 96000 frames are 2 s at 48000 frames a second.
        rig.put(4, 96000, 0);
        rig.start(4);
        // 100 pulls of 480 frames make 48000, which is 1 s played. That is 187.5 blocks of 256, so
        // the published position would not fall exactly on it.
        for (int i = 0; i < 100; ++i) rig.pull(480);
        // The source publishes its position every 256 frames; pin it to 1 s.
        rig.decks[4].control()->position = 48000;
    }
    // Row numbers in order of their estimated start; in a looping list a row can appear more than
    // once.
    std::vector<size_t> rows() {
        std::vector<size_t> r;
        for (const auto& e : estimate_start_times(rig.ctx, now)) r.push_back(e.item);
        return r;
    }
    // Gives the player's own rows, so a change made through it counts in the next estimate.
    auto& items() { return rig.player.playlist->items; }
};

TEST(Estimates, ChainFromTheNextItemWithLengths) {
    Estimating e(3);
    e.items()[2].cue = playlist::CueInfo{};
    e.items()[2].cue->auto_start_point = 1.5;
    e.items()[2].cue->auto_out_point = 6.0;  // plays 4.5 s
    const auto est = estimate_start_times(e.rig.ctx, e.now);
    ASSERT_EQ(est.size(), 3u);
    // The on-air sound has 2 - 1 = 1 s left, so row 1 starts at 1000 ms. Its 10 s put row 2 at
    // 11000 ms, and the 4.5 s of row 2 put row 3 at 15500 ms.
    EXPECT_EQ(est[0], (StartEstimate{1, e.now + milliseconds(1000)}));
    EXPECT_EQ(est[1], (StartEstimate{2, e.now + milliseconds(11000)}));
    EXPECT_EQ(est[2], (StartEstimate{3, e.now + milliseconds(15500)}));
    // Unlike the start times, the total includes the last row's own length: 25.5 s in all.
    EXPECT_NEAR(*playlist_time_remaining(e.rig.ctx), 1.0 + 10 + 4.5 + 10, 1e-9);
}

TEST(Estimates, FlagsModesAndStatesEndTheChain) {
    struct Case {
        const char* name;
        PlayoutMode mode;
        // Runs on the finished set-up, where row 0 is on air and row 1 is next.
        std::function<void(playlist::ItemList&)> change;
        std::vector<size_t> rows;
    } cases[] = {
        {"manual", PlayoutMode::Manual, [](auto&) {}, {}},
        {"live assist, on-air Stop", PlayoutMode::LiveAssist, [](auto& it) { it[0].stop = true; }, {}},
        {"live assist, coming Stop is last", PlayoutMode::LiveAssist, [](auto& it) { it[2].stop = true; }, {1, 2}},
        {"auto ignores Stop", PlayoutMode::Auto, [](auto& it) { it[2].stop = true; }, {1, 2, 3, 4}},
        {"next has Fad", PlayoutMode::Auto, [](auto& it) { it[1].fad = true; }, {}},
        {"later Fad ends before it", PlayoutMode::Auto, [](auto& it) { it[3].fad = true; }, {1, 2}},
        {"played and failed rows are passed", PlayoutMode::Auto,
         [](auto& it) {
             it[2].state = ItemState::played();
             it[3].state = ItemState::failed("gone");
         },
         {1, 4}},
        {"next is a note", PlayoutMode::Auto, [](auto& it) { it[1].state = ItemState::note(); }, {}},
    };
    // Stop holds back what follows its row, so row 2 with Stop is still listed; Fad holds back the
    // row itself, so Fad on row 3 ends the list at row 2. Played and failed rows are stepped over,
    // but a note as the next row ends the chain at once. Each case gets a fresh set-up because
    // `change` alters the rows in place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Estimating e(4, c.mode);
        c.change(e.items());
        EXPECT_EQ(e.rows(), c.rows);
    }
}

TEST(Estimates, LoopingListIsWalkedOnce) {
    Estimating e(3);
    e.rig.player.playlist->looping = true;
    // Four rows give at most four estimates. The walk begins at row 1 and reaches the on-air row 0
    // last.
    EXPECT_EQ(e.rows(), (std::vector<size_t>{1, 2, 3, 0}));
    // Even marked as played, row 0 keeps its place, since coming round starts a new lap.
    e.items()[0].state = ItemState::played();
    EXPECT_EQ(e.rows(), (std::vector<size_t>{1, 2, 3, 0}));  // never longer than the list
}

TEST(Estimates, LongRunsOfRowsThatCannotStartArePassedOverInEveryLap) {
    // 200 waiting rows after the on-air row 0; rows 10-150 played and
    // 160-170 failed. The chain passes over both runs; a looping one comes
    // round through row 0 and goes on with its next lap, where the played
    // rows have their turn again, as far as the list has rows.
    auto range = [](std::vector<size_t>& v, size_t from, size_t to) {
        for (size_t i = from; i <= to; ++i) v.push_back(i);
    };
    // 9 + 9 + 30 = 48 rows that can start in the first lap.
    std::vector<size_t> lap;
    range(lap, 1, 9);
    range(lap, 151, 159);
    range(lap, 171, 200);
    std::vector<size_t> looping_rows = lap;
    looping_rows.push_back(0);
    // With row 0 there are 49 entries, so the second lap adds rows 1 to 201 - 49 = 152 and the
    // total is 201, the length of the list. Rows 10 to 150 are among them because played rows
    // count again; the failed ones from 160 on are not reached.
    range(looping_rows, 1, 201 - looping_rows.size());
    std::vector<size_t> up_to_the_played_end;
    range(up_to_the_played_end, 1, 9);
    range(up_to_the_played_end, 151, 159);

    struct Case {
        const char* name;
        bool looping;
        bool end_played;  // rows 160-200 played instead of failed
        std::vector<size_t> rows;
    } cases[] = {
        {"not looping", false, false, lap},
        {"looping", true, false, looping_rows},
        {"nothing after a long played run", false, true, up_to_the_played_end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Estimating e(200);
        for (size_t i = 10; i <= 150; ++i) e.items()[i].state = ItemState::played();
        // In the last case everything from row 160 to the end is played, so row 159 is the last
        // that can start.
        for (size_t i = 160; i <= (c.end_played ? 200 : 170); ++i)
            e.items()[i].state = c.end_played ? ItemState::played() : ItemState::failed("gone");
        e.rig.player.playlist->looping = c.looping;
        EXPECT_EQ(e.rows(), c.rows);
        // The rows' kept starts follow the same chain: each row its first start.
        StartChain chain;
        // `update` sets the chain up for this moment, then `reach` extends it over all 201 rows
        // before any start is asked for.
        chain.update(e.rig.ctx, e.now);
        chain.reach(e.rig.ctx, 0, 201);
        const auto est = estimate_start_times(e.rig.ctx, e.now);
        std::vector<bool> seen(201, false);
        for (const auto& x : est) {
            // In the looping case rows such as 1 to 9 come up twice. The chain keeps one start per
            // row, so only the earlier one is compared.
            if (seen[x.item]) continue;
            seen[x.item] = true;
            EXPECT_EQ(chain.start_of(x.item), x.at) << x.item;
        }
    }
}

TEST(Estimates, OnAirTimeLeftPrefersTheAutoOutPoint) {
    Estimating e(1);
    // The segue point at 72000 frames is 1.5 s; with 1 s played, 500 ms are left, not the full
    // second to the end of the sound.
    e.rig.decks[4].control()->segue_frame = 48000 * 3 / 2;  // 1.5 s
    EXPECT_EQ(estimate_start_times(e.rig.ctx, e.now)[0].at, e.now + milliseconds(500));
    e.rig.decks[4].cue = playlist::CueInfo{};
    // The cue's 1.8 s now wins over the segue point at 1.5 s, leaving 800 ms.
    e.rig.decks[4].cue->auto_out_point = 1.8;
    EXPECT_EQ(estimate_start_times(e.rig.ctx, e.now)[0].at, e.now + milliseconds(800));
    // 0.2 - 1.0 would be -0.8 s, which would place the next start in the past; it is held at zero.
    e.rig.decks[4].cue->auto_out_point = 0.2;  // already passed: not negative
    EXPECT_EQ(estimate_start_times(e.rig.ctx, e.now)[0].at, e.now);
}

TEST(Estimates, TimeRemainingWithoutAnOnAirDeck) {
    PlayerRig rig;
    // Without a playlist there is no value at all, and the same holds below for a list with no
    // next row.
    EXPECT_EQ(playlist_time_remaining(rig.ctx), std::nullopt);
    playlist::Playlist pl;
    for (double d : {3.0, 4.0, 5.0}) pl.items.push_back(item_of("x.wav", d));
    pl.items[2].fad = true;  // flags do not matter here
    rig.player.playlist = std::move(pl);
    EXPECT_EQ(playlist_time_remaining(rig.ctx), std::nullopt);
    rig.player.next_item = 1;
    // Rows 1 and 2 give 4 + 5 = 9 s; the Fad on row 2 does not cut the sum short, and row 0 lies
    // before the next row.
    EXPECT_DOUBLE_EQ(*playlist_time_remaining(rig.ctx), 9.0);
    rig.player.next_item = 7;
    // A next row beyond the three in the list means nothing is left to play, which is zero and not
    // a missing value.
    EXPECT_DOUBLE_EQ(*playlist_time_remaining(rig.ctx), 0.0);
}

}  // namespace
}  // namespace vyr::player
