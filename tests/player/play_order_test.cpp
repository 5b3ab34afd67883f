// The playlist's order: which row follows a row, lap after lap, with the
// rows the decks still sound; and the order as the start estimates walk it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/estimates.h"
#include "player/play_order.h"
#include "player_rig.h"

namespace vyr::player {
namespace {

using playlist::ItemState;
using test::item_of;
using test::PlayerRig;

// One letter per row: W Waiting, L Loading, I InPlayer, P Played,
// S Skipped, F Failed, N Note.
ItemState state_of(char c) {
    switch (c) {
        case 'L': return ItemState::loading(5);
        case 'I': return ItemState::in_player(4);
        case 'P': return ItemState::played();
        case 'S': return ItemState::skipped();
        case 'F': return ItemState::failed("gone");
        case 'N': return ItemState::note();
        default: return ItemState::waiting();
    }
}

playlist::Playlist rows_of(std::string_view states, bool looping) {
    playlist::Playlist pl;
    for (char c : states) {
        auto it = item_of(std::string(1, c) + ".wav", 10.0);
        it.state = state_of(c);
        pl.items.push_back(std::move(it));
    }
    pl.looping = looping;
    return pl;
}

constexpr size_t kNone = SIZE_MAX;

TEST(PlayOrder, WhatFollowsARow) {
    struct Case {
        const char* name;
        const char* states;
        bool looping;
        std::vector<size_t> sounding;
        size_t row;
        size_t next;  // kNone: nothing follows
    } cases[] = {
        // Four rows A B C D, looping.
        {"lap 1 goes down", "IWWW", true, {0}, 0, 1},
        {"lap 1 ends: back to the top", "PPII", true, {2, 3}, 3, 0},
        {"lap 2 starts: D's tail is not next", "IPPI", true, {0, 3}, 0, 1},
        {"lap 2 goes on in order", "PIPP", true, {0, 1}, 1, 2},
        {"lap 2 goes on to its last row", "PPIP", true, {1, 2}, 2, 3},
        {"lap 3 starts like lap 2", "IPPI", true, {0, 3}, 0, 1},
        {"lap 2: a row still to play comes before played ones", "IPLP", true, {0, 3}, 0, 2},
        {"lap 2: D's tail over, D played", "IPPP", true, {0}, 0, 1},
        {"lap 1: rows still to play before played ones", "IWPW", true, {0}, 0, 1},
        {"lap 1: a row marked done is passed over", "PIPW", true, {0, 1}, 1, 3},
        {"a skipped row counts once the walk comes round", "SPPI", true, {3}, 3, 0},
        {"failed and note rows are passed over", "FNPI", true, {3}, 3, 2},
        {"failed and note rows are passed over in lap 2", "IFNP", true, {0}, 0, 3},
        {"a loop of one plays its row again", "I", true, {0}, 0, 0},
        {"a loop of one among rows that cannot play", "FIN", true, {1}, 1, 1},
        {"a loop of two: the other row, though its tail sounds", "PI", true, {0, 1}, 1, 0},
        {"a loop of two, back to B", "IP", true, {0, 1}, 0, 1},
        {"nothing can play", "FN", true, {}, 0, kNone},
        {"past the last row: round by the top", "PPW", true, {}, 9, 0},
        // Not looping: as it always was.
        {"no loop: later rows still to play", "IPWW", false, {0}, 0, 2},
        {"no loop: a later row on a deck counts", "IPPI", false, {0, 3}, 0, 3},
        {"no loop: the end", "PPPI", false, {3}, 3, kNone},
        {"no loop: played rows do not come round", "WPPI", false, {3}, 3, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pl = rows_of(c.states, c.looping);
        Lap lap;
        for (size_t r : c.sounding) lap.sounding.add(r);
        EXPECT_EQ(row_after(pl, c.row, lap).value_or(kNone), c.next);
        // A walk that remembers its searches answers the same.
        const RowIndex remembering(pl.items, true);
        EXPECT_EQ(row_after(pl, c.row, lap, remembering).value_or(kNone), c.next);
    }
}

// The rows played, start after start, as the frame loop moves them: the
// next row is loaded ahead (InPlayer), each start leaves the row before it
// sounding out, and a tail has ended (Played) by the next start.
std::string played_laps(std::string states, size_t first, size_t starts) {
    auto pl = rows_of(states, true);
    auto& items = pl.items;
    std::string heard;
    size_t on = first;
    std::optional<size_t> tail;
    for (size_t k = 0; k < starts; ++k) {
        heard += char('A' + on);
        Lap lap;
        lap.sounding.add(on);
        if (tail) lap.sounding.add(*tail);
        const auto next = row_after(pl, on, lap);
        if (!next) break;
        if (tail && *tail != *next && *tail != on) items[*tail].state = ItemState::played();
        items[on].state = ItemState::in_player(4);
        items[*next].state = ItemState::in_player(5);
        tail = on;
        on = *next;
    }
    return heard;
}

TEST(PlayOrder, LapAfterLap) {
    struct Case {
        const char* name;
        const char* states;
        size_t first;
        const char* heard;
    } cases[] = {
        {"four rows", "WWWW", 0, "ABCDABCDABCD"},
        {"started at the third row", "SSWW", 2, "CDABCDABCD"},
        {"a failed row and a note", "WFWNW", 0, "ACEACEACE"},
        {"a row marked done plays from lap 2 on", "WWPW", 0, "ABDABCDABCD"},
        {"a loop of two", "WW", 0, "ABABAB"},
        {"a loop of one", "WF", 0, "AAAA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(played_laps(c.states, c.first, std::string(c.heard).size()), c.heard);
    }
}

// Four 10 s rows, looping, in Auto; row `on` plays on deck 4 (2 s sound,
// 1 s in) and the frame loop has seen it start; `tail`, if any, sounds out
// on deck 5.
struct LoopingStudio {
    PlayerRig rig;
    WallTime now{std::chrono::milliseconds(1'000'000)};

    LoopingStudio(const char* states, size_t on, std::optional<size_t> tail, size_t next,
                  PlayoutMode mode = PlayoutMode::Auto) {
        rig.player.playlist = rows_of(states, true);
        rig.player.next_item = next;
        rig.player.playout_mode = mode;
        rig.put(4, 96000, on);
        rig.start(4, 2);
        if (tail) {
            rig.put(5, 480000, *tail);
            rig.start(5, 1);
        }
        for (int i = 0; i < 100; ++i) rig.pull(480);
        rig.decks[4].control()->position = 48000;
        for (size_t d : {4, 5}) rig.decks[d].was_playing = rig.decks[d].playing();
    }
    std::string coming() {
        std::string out;
        for (const auto& e : estimate_start_times(rig.ctx, now)) out += char('A' + e.item);
        return out;
    }
};

// The start estimates (which the info panel's countdown, the playlist
// view and the remote show) walk the same laps, and stop where the chain
// stops.
TEST(PlayOrder, EstimatesWalkTheLaps) {
    struct Case {
        const char* name;
        const char* states;
        size_t on;
        std::optional<size_t> tail;
        size_t next;
        PlayoutMode mode;
        std::function<void(playlist::ItemList&)> change;
        const char* coming;
    } cases[] = {
        {"lap 1", "IWWW", 0, {}, 1, PlayoutMode::Auto, {}, "BCDA"},
        {"lap 2 starts while D sounds out", "IPPI", 0, 3, 1, PlayoutMode::Auto, {}, "BCDA"},
        {"lap 2 half way", "PIPP", 1, 0, 2, PlayoutMode::Auto, {}, "CDAB"},
        {"lap 2, next preloaded", "PIIP", 1, 0, 2, PlayoutMode::Auto, {}, "CDAB"},
        {"a failed row and a note: a loop of two", "IPFN", 0, {}, 1, PlayoutMode::Auto, {}, "BABA"},
        {"Fad stops before its row", "PIPP", 1, 0, 2, PlayoutMode::Auto,
         [](playlist::ItemList& items) { items[0].fad = true; }, "CD"},
        {"Stop in Live Assist stops after its row", "PIPP", 1, 0, 2, PlayoutMode::LiveAssist,
         [](playlist::ItemList& items) { items[3].stop = true; }, "CD"},
        {"Auto passes over Stop", "PIPP", 1, 0, 2, PlayoutMode::Auto,
         [](playlist::ItemList& items) { items[3].stop = true; }, "CDAB"},
        {"Manual: nothing chains", "PIPP", 1, 0, 2, PlayoutMode::Manual, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopingStudio s(c.states, c.on, c.tail, c.next, c.mode);
        if (c.change) c.change(s.rig.player.playlist->items);
        EXPECT_EQ(s.coming(), c.coming);
    }
}

// What the frame loop does at a start, a done mark and a chain link, with
// the decks as they are: a tail still sounding is passed over, and a loop
// of one links its deck to another deck holding the same row.
TEST(PlayOrder, DecksFollowTheOrder) {
    {
        SCOPED_TRACE("lap 2 starts while D sounds out");
        LoopingStudio s("IWPI", 0, 3, 1);
        EXPECT_EQ(following_item(s.rig.ctx, 0), 1u);
        toggle_item_done(s.rig.ctx, 1);  // B marked done: C comes next, not D's tail
        EXPECT_EQ(s.rig.player.next_item, 2u);
    }
    {
        SCOPED_TRACE("a loop of one");
        LoopingStudio s("I", 0, {}, 0);
        EXPECT_EQ(following_item(s.rig.ctx, 0), 0u);
        EXPECT_EQ(playlist_deck_of_item(s.rig.ctx, 0), std::nullopt);  // deck 4 sounds it
        EXPECT_EQ(chain_target(s.rig.ctx), std::nullopt);
        s.rig.put(6, 96000, 0);  // its next turn, loaded
        EXPECT_EQ(playlist_deck_of_item(s.rig.ctx, 0), 6u);
        EXPECT_EQ(chain_target(s.rig.ctx), 6u);
        EXPECT_EQ(s.coming(), "A");
    }
    {
        SCOPED_TRACE("not looping: a deck playing the row holds it, and no row follows itself");
        LoopingStudio s("I", 0, {}, 0);
        s.rig.player.playlist->looping = false;
        EXPECT_EQ(playlist_deck_of_item(s.rig.ctx, 0), 4u);
        s.rig.put(6, 96000, 0);
        EXPECT_EQ(chain_target(s.rig.ctx), std::nullopt);
    }
}

}  // namespace
}  // namespace vyr::player
