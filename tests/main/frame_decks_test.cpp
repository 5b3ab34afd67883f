// The frame's deck steps: scan results into items, deck loads into decks
// (also while the outputs are closed), the start and stop edges with what
// they do to items and ports, and each deck's segue frame, latency and
// meter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "deck_frames.h"
#include "engine/outputs.h"
#include "main/frame_loop.h"
#include "main/frame_rig.h"
#include "player/playlist_scan.h"

namespace vyr::test {
namespace {

using playlist::ItemState;
using Kind = playlist::ItemState::Kind;

// --- scan results -------------------------------------------------------------

struct ScanFeed {
    Sender<player::ItemScanResult> sender;
    // Swaps the scanner's receiver for the far end of a channel the test holds, so the test
    // decides which results arrive and in what order, with no file probed.
    explicit ScanFeed(FrameRig& rig) {
        auto [tx, rx] = make_channel<player::ItemScanResult>();
        sender = std::move(tx);
        rig.s().scanner->results() = std::move(rx);
    }
    // This just queues a result; no item changes until take_scan_results drains the channel. The
    // slot is the item's index at scan time, which need not be its row any more.
    void send(uint64_t generation, uint64_t slot, Result<std::optional<double>> probe,
              std::optional<playlist::CueInfo> cue = {}) {
        player::ItemScanResult r;
        r.generation = generation;
        r.index = slot;
        r.probe = std::move(probe);
        r.cue = std::move(cue);
        sender.send(std::move(r));
    }
};

TEST(FrameScanResults, FillItemsOfTheCurrentPlaylistOnly) {
    FrameRig rig;
    ScanFeed feed(rig);
    auto pl = playlist_of(4);
    pl.items[2].state = ItemState::played();
    playlist::CueInfo own;
    own.companion_path = "/music/a.VYR";
    own.auto_out_point = 7.0;
    pl.items[3].cue = own;
    open_playlist(rig, std::move(pl));
    auto& p = rig.s().player;
    // Item 0 was removed: slot 0 maps to none, slot 1 now to row 0.
    p.playlist->items.erase(p.playlist->items.begin());
    // The index is the slot from scan time and the value is the present row. With old row 0
    // erased, slot 1 means row 0, slot 2 row 1 and slot 3 row 2.
    p.scan_index_map = {std::nullopt, 0, 1, 2};
    const uint64_t g = p.playlist_generation;

    playlist::CueInfo scanned;
    scanned.auto_out_point = 3.0;
    // The odd durations of these three would show up below if one got through. Since a first
    // duration is kept, 99.0 let into row 0 would still be there in place of 12.5.
    feed.send(g - 1, 1, std::optional<double>(99.0));                     // an older playlist
    feed.send(g, 0, std::optional<double>(98.0));                         // a removed item
    feed.send(g, 9, std::optional<double>(97.0));                         // no such slot
    feed.send(g, 1, std::optional<double>(12.5), scanned);                // moved to row 0
    feed.send(g, 2, make_error("Not playable: broken"));                  // Played: stays
    feed.send(g, 3, std::optional<double>(4.0), scanned);                 // keeps its own cue
    frame::take_scan_results(rig.s());

    const auto& items = p.playlist->items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].duration, 12.5);
    ASSERT_TRUE(items[0].cue);
    EXPECT_EQ(items[0].cue->auto_out_point, 3.0);
    EXPECT_TRUE(items[1].state.is(Kind::Played));
    // An item that came with its own cue keeps it whole: the scanned out point of 3.0 doesn't
    // replace 7.0. The duration is a separate matter and is still filled in from the same result.
    EXPECT_EQ(items[2].cue, own);
    EXPECT_EQ(items[2].duration, 4.0);

    // A probe error fails a Waiting item; a second duration does not
    // replace the first.
    feed.send(g, 1, std::optional<double>(50.0));
    // Slot 3 still leads to row 2 through the map. The state is set here because the outcome of an
    // error depends on it: the Played item above took one and stayed Played.
    p.playlist->items[2].state = ItemState::waiting();
    feed.send(g, 3, make_error("Can't open: gone"));
    frame::take_scan_results(rig.s());
    EXPECT_EQ(items[0].duration, 12.5);
    EXPECT_EQ(items[2].state, ItemState::failed("Can't open: gone"));
}

// --- deck loads -----------------------------------------------------------------

TEST(FrameDeckLoads, InstallsTheSoundWithItsCueAndPutsTheItemInThePlayer) {
    FrameRig rig;
    open_playlist(rig, playlist_of(2));
    playlist::CueInfo cue;
    cue.auto_start_point = 0.5;
    cue.auto_out_point = 1.5;
    cue.duck = -6.0f;
    const uint64_t g = begin_load(rig, 4, 1);
    // A segue point left over from the deck's previous sound must not outlive the load, or it
    // would be applied to the wrong audio.
    rig.s().decks[4].saved_segue = 123;
    send_load(rig, 4, g, flat_sound(96000), cue);
    frame::take_deck_loads(rig.s());

    const auto& deck = rig.s().decks[4];
    ASSERT_TRUE(deck.sound);
    EXPECT_FALSE(deck.loading);
    EXPECT_FALSE(deck.saved_segue);
    EXPECT_EQ(deck.cue, cue);
    // Cue seconds become frames at the sound's 48000 per second: 0.5 s gives 24000 and the out
    // point of 1.5 s gives 72000.
    EXPECT_EQ(deck.control()->in_frame.load(), 24000u);
    EXPECT_EQ(deck.control()->segue_frame.load(), 72000u);
    // The duck is in decibels and the level is a linear gain: 10^(-6/20) is about 0.501.
    EXPECT_NEAR(deck.control()->level.load(), 0.501f, 0.001f);
    EXPECT_FALSE(rig.s().share()->loading[4].load());
    const auto& item = rig.s().player.playlist->items[1];
    EXPECT_EQ(item.state, ItemState::in_player(4));
    // Comes from the sound itself, 96000 frames at 48000 per second, since no scan has run for
    // this item.
    EXPECT_EQ(item.duration, 2.0);
    EXPECT_EQ(item.cue, cue);
    // Not asked to start: it waits.
    rig.advance(20);
    EXPECT_FALSE(deck.playing());
}

TEST(FrameDeckLoads, StartWhenLoadedPlaysAtOnceFromACuedPositionIfAny) {
    FrameRig rig;
    const uint64_t g = begin_load(rig, 0);
    // The wish to start is kept apart from the load and is used up when the load is installed, so
    // it can't carry over to the deck's next sound.
    rig.s().share()->start_when_loaded[0].store(true);
    send_load(rig, 0, g, flat_sound(48000));
    frame::take_deck_loads(rig.s());
    const auto* c = rig.s().decks[0].control();
    ASSERT_TRUE(c);
    // Installing the sound just posts the request. It is still pending here because no audio has
    // been pulled yet; the advance below lets the output act on it.
    EXPECT_TRUE(c->start_request.load());
    EXPECT_EQ(c->request_time.load(), kNone64);
    EXPECT_FALSE(rig.s().share()->start_when_loaded[0].load());
    rig.advance(20);
    EXPECT_TRUE(rig.s().decks[0].playing());
}

TEST(FrameDeckLoads, StaleAndFailedResults) {
    FrameRig rig;
    open_playlist(rig, playlist_of(3));
    auto& s = rig.s();
    auto& items = s.player.playlist->items;

    // Overtaken by a newer load: dropped, the deck stays loading.
    const uint64_t old = begin_load(rig, 4, 0);
    // A second load on the same deck gets a new generation, which is how the result of the first
    // is told apart when it arrives late.
    const uint64_t now = begin_load(rig, 4, 0);
    send_load(rig, 4, old, flat_sound(4800));
    // A playlist item that was to start when loaded and failed.
    const uint64_t g5 = begin_load(rig, 5, 1);
    items[1].state = ItemState::loading(5);
    s.share()->start_when_loaded[5].store(true);
    send_load(rig, 5, g5, make_error("Can't open item1.wav: No such file"));
    // A port's load fails: the text stays on the deck.
    const uint64_t g0 = begin_load(rig, 0);
    send_load(rig, 0, g0, make_error("Can't decode x.mp3: bad header"));
    frame::take_deck_loads(s);

    EXPECT_FALSE(s.decks[4].sound);
    EXPECT_TRUE(s.decks[4].loading);
    EXPECT_EQ(s.decks[4].load_generation, now);
    EXPECT_EQ(items[1].state, ItemState::failed("Can't open item1.wav: No such file"));
    EXPECT_FALSE(s.decks[5].loading);
    // The deck lets go of its row when the load fails. The item keeps the error text, and the deck
    // is free for another item.
    EXPECT_FALSE(s.decks[5].playlist_item);
    EXPECT_FALSE(s.share()->start_when_loaded[5].load());
    // The item was due to start and can't, so the loop is asked to try the start again instead of
    // leaving silence. The last part of this test shows that a plain failed load doesn't ask.
    EXPECT_TRUE(s.start_retry);
    EXPECT_EQ(s.decks[0].error, "Can't decode x.mp3: bad header");
    EXPECT_FALSE(s.decks[0].loading);
    EXPECT_FALSE(s.share()->loading[0].load());

    // The same failure without start-when-loaded asks for no retry.
    s.start_retry = false;
    const uint64_t g6 = begin_load(rig, 6, 2);
    send_load(rig, 6, g6, make_error("Can't open item2.wav: No such file"));
    frame::take_deck_loads(s);
    EXPECT_TRUE(items[2].state.is(Kind::Failed));
    EXPECT_FALSE(s.start_retry);
}

TEST(FrameDeckLoads, WaitWhileTheOutputsAreClosedAndAreInstalledOnceTheyOpen) {
    FrameRig rig({.open_output = false});
    auto& s = rig.s();
    ASSERT_EQ(s.outputs(), nullptr);
    open_playlist(rig, playlist_of(2));
    const uint64_t a = begin_load(rig, 4, 0);
    const uint64_t b = begin_load(rig, 0);
    send_load(rig, 4, a, flat_sound(4800));
    send_load(rig, 0, b, flat_sound(9600));
    const size_t errors_before = rig.errors.size();
    // Several passes, because a result that can't be installed yet has to survive each of them
    // without being dropped, failed or reported.
    for (int i = 0; i < 3; ++i) frame::take_deck_loads(s);
    EXPECT_TRUE(s.decks[4].loading);
    EXPECT_TRUE(s.decks[0].loading);
    EXPECT_FALSE(s.decks[4].error);
    EXPECT_TRUE(s.player.playlist->items[0].state.is(Kind::Waiting));

    // Lifts the simulated refusal to open Main, which the real open call below depends on.
    rig.system.fail_open("Main", std::nullopt);
    auto opened = engine::open_audio_outputs(*s.env.audio, s.settings, s.output_request.buffer(),
                                             s.output_request.sample_rate());
    ASSERT_TRUE(opened.ok()) << opened.error();
    s.output_set.emplace(std::move(opened).value());
    // Nothing is sent again: the two results held since before the outputs opened are what gets
    // installed now.
    frame::take_deck_loads(s);
    ASSERT_TRUE(s.decks[4].sound);
    ASSERT_TRUE(s.decks[0].sound);
    // The two loads differ in length, 4800 and 9600 frames, so this also shows that each held
    // result went to its own deck.
    EXPECT_EQ(s.decks[0].sound->frames, 9600u);
    EXPECT_EQ(s.player.playlist->items[0].state, ItemState::in_player(4));
    EXPECT_EQ(rig.errors.size(), errors_before);
}

// --- deck edges -----------------------------------------------------------------

TEST(FrameDeckEdges, APortStoppedWithCueStaysReadyOneThatRunsOutEnds) {
    struct Case {
        const char* name;
        bool cue;
        bool ended;
    } cases[] = {{"stopped with Cue", true, false}, {"ran out", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        auto& s = rig.s();
        // 1500 frames at 48000 per second last about 31 ms: still playing after the first 20 ms,
        // and past the end after the 40 ms that follow.
        put_sound(rig, 1, flat_sound(1500));
        s.decks[1].control()->request_start(false, kNone64);
        rig.advance(20);
        // This pass has to see the deck playing. A stop edge is the change from was_playing to not
        // playing, so without it the later pass would find nothing to follow.
        frame::follow_deck_edges(s);
        ASSERT_TRUE(s.decks[1].was_playing);
        EXPECT_TRUE(s.decks[1].started_at);
        if (c.cue) {
            // Set before the stop is requested, so that the pass that finds the deck stopped
            // already knows to keep it ready. That pass also clears the flag, and a later stop
            // starts afresh.
            s.decks[1].cue_again = true;
            s.decks[1].control()->request_stop();
        }
        rig.advance(40);
        frame::follow_deck_edges(s);
        EXPECT_FALSE(s.decks[1].was_playing);
        EXPECT_EQ(s.decks[1].ended, c.ended);
        EXPECT_FALSE(s.decks[1].cue_again);
    }
}

TEST(FrameDeckEdges, PlaylistItemsGetTheirTimesTheirStateAndTheNextItem) {
    FrameRig rig;
    auto& s = rig.s();
    rig.set_wall_clock(kRigUnixBase + 3600 + 61);  // 10:01:01
    auto pl = playlist_of(4);
    pl.items[2].state = ItemState::failed("Not playable: x");
    open_playlist(rig, std::move(pl));
    auto& items = s.player.playlist->items;
    // A stop time from an earlier play. The new start must clear it, or the item would show a stop
    // before its start.
    items[0].played_stop = "08:00:00";
    s.held_by_stop_all[4] = true;
    put_sound(rig, 4, flat_sound(1500), 0);
    // Set by hand because put_sound stands in for the load step, which would otherwise do it.
    items[0].state = ItemState::in_player(4);
    s.decks[4].control()->request_start(false, kNone64);
    rig.advance(20);
    frame::follow_deck_edges(s);
    EXPECT_EQ(s.time_text, "10:01:01");
    EXPECT_EQ(items[0].played_start, "10:01:01");
    EXPECT_FALSE(items[0].played_stop);
    EXPECT_EQ(s.player.next_item, 1u);
    EXPECT_FALSE(s.held_by_stop_all[4]);
    EXPECT_EQ(s.decks[4].started_at, s.now_ns());

    // 50 steps of 20 ms move the clock on by one second. The sound ran out after about 31 ms, yet
    // the stop is stamped 10:01:02: the time is that of the pass that notices the edge.
    for (int i = 0; i < 50; ++i) rig.advance(20);  // the device pulls in short blocks
    frame::follow_deck_edges(s);
    EXPECT_EQ(s.time_text, "10:01:02");
    EXPECT_EQ(items[0].played_stop, "10:01:02");
    EXPECT_TRUE(items[0].state.is(Kind::Played));

    // A failed item stays Failed when its deck stops.
    put_sound(rig, 5, flat_sound(1500), 2);
    s.decks[5].control()->request_start(false, kNone64);
    rig.advance(20);
    // If the deck had not really started there would be no stop edge, and the Failed check at the
    // end would pass without testing anything.
    ASSERT_TRUE(s.decks[5].playing());
    frame::follow_deck_edges(s);
    // The next item is counted from the row that started, 2, and not from the earlier next_item of
    // 1.
    EXPECT_EQ(s.player.next_item, 3u);
    rig.advance(40);
    frame::follow_deck_edges(s);
    EXPECT_TRUE(items[2].state.is(Kind::Failed));
}

TEST(FrameDeckEdges, TheLastItemsStartEndsOrWrapsTheList) {
    for (const bool looping : {false, true}) {
        SCOPED_TRACE(looping ? "looping" : "not looping");
        FrameRig rig;
        auto& s = rig.s();
        auto pl = playlist_of(5, looping);
        // Row 4 is the one started. A wrapped search from the top passes over the note in row 0
        // and the failed row 1, and takes row 2 although it has been played.
        pl.items[0].state = ItemState::note();
        pl.items[1].state = ItemState::failed("Can't open: x");
        pl.items[2].state = ItemState::played();
        pl.items[3].state = ItemState::skipped();
        open_playlist(rig, std::move(pl));
        put_sound(rig, 6, flat_sound(48000), 4);
        s.decks[6].control()->request_start(false, kNone64);
        rig.advance(20);
        frame::follow_deck_edges(s);
        if (looping) {
            EXPECT_EQ(s.player.next_item, 2u);  // the first from the top that can play again
        } else {
            EXPECT_EQ(s.player.next_item, std::nullopt);
        }
    }
}

TEST(FrameDeckEdges, AStartedItemFadesTheOtherPlaylistDecksWhenAsked) {
    FrameRig rig;
    auto& s = rig.s();
    open_playlist(rig, playlist_of(3));
    // Long enough that the fade is still running when it is checked about 20 ms after it was asked
    // for.
    s.fade_ms = 500;
    put_sound(rig, 4, flat_sound(96000), 0);
    put_sound(rig, 0, flat_sound(96000));  // a port is not faded
    s.decks[4].control()->request_start(false, kNone64);
    s.decks[0].control()->request_start(false, kNone64);
    rig.advance(20);
    // Uses up the start edges of decks 4 and 0 before the flag is set, so that deck 5's start is
    // the one that triggers the fade.
    frame::follow_deck_edges(s);
    put_sound(rig, 5, flat_sound(96000), 1);
    s.player.fade_others_on_start = true;
    s.decks[5].control()->request_start(false, kNone64);
    rig.advance(20);
    frame::follow_deck_edges(s);
    // The wish holds for one start and is cleared by it; otherwise the next item would fade the
    // others too.
    EXPECT_FALSE(s.player.fade_others_on_start);
    // The fade is requested in the pass above, and the output needs another stretch of audio to
    // take it up before fading reads true.
    rig.advance(20);
    EXPECT_TRUE(s.decks[4].control()->fading.load());
    EXPECT_FALSE(s.decks[5].control()->fading.load());
    EXPECT_FALSE(s.decks[0].control()->fading.load());
}

// --- per-deck upkeep ----------------------------------------------------------------

TEST(FrameDeckUpkeep, SegueFrameFromTheCueOrTheLevelEnvelope) {
    FrameRig rig;
    auto& s = rig.s();
    s.next_db = -20.0f;
    // 44.1 kHz, 1200 blocks; block 999 is the last at or above -20 dB.
    auto loud_until = [](size_t last_loud) {
        auto a = flat_sound(1200 * 441, 0.25f, 44100, -30.0f);
        std::vector<float> env(1200, -30.0f);
        for (size_t i = 0; i <= last_loud && i < env.size(); ++i) env[i] = -10.0f;
        // Shows that the search looks for the last loud block, not the first quiet one: stopping
        // at block 994 would give 438354 instead of 441000. The index needs last_loud to be at
        // least 5 and within the envelope.
        env[last_loud - 5] = -40.0f;  // a quiet block earlier changes nothing
        a.level_envelope = engine::SharedArray<float>::copy_of(env);
        return a;
    };
    put_sound(rig, 4, loud_until(999));
    put_sound(rig, 5, flat_sound(48000, 0.25f, kFrameRigRate, -60.0f));  // never reaches -20 dB
    playlist::CueInfo cue;
    cue.auto_out_point = 0.25;
    put_sound(rig, 6, flat_sound(48000), std::nullopt, cue);
    frame::update_decks(s);
    // The segue falls at the end of the last loud block, (999 + 1) * 441 = 441000, counted in the
    // sound's own 44.1 kHz frames.
    EXPECT_EQ(s.decks[4].control()->segue_frame.load(), 441000u);
    // With no block loud enough, the segue is the end of the sound, not its start.
    EXPECT_EQ(s.decks[5].control()->segue_frame.load(), 48000u);
    // An out point in the cue goes before the envelope: 0.25 s at 48000 per second.
    EXPECT_EQ(s.decks[6].control()->segue_frame.load(), 12000u);
    // The segue level is read every frame.
    s.next_db = -70.0f;
    frame::update_decks(s);
    EXPECT_EQ(s.decks[5].control()->segue_frame.load(), 48000u);
    // The tail at -30 dB now counts as loud, so the last loud block is 1199 and the segue moves to
    // the end, frame 529200.
    EXPECT_EQ(s.decks[4].control()->segue_frame.load(), 1200u * 441u);
}

TEST(FrameDeckUpkeep, LatenciesMetersAndTheSkipLeadInCopy) {
    FrameRig rig;
    auto& s = rig.s();
    put_sound(rig, 2, flat_sound(4800));
    auto* c = s.decks[2].control();
    s.skip_lead_in = true;
    s.decks[7].meter = 0.3f;  // no sound: drops to 0
    s.decks[2].meter = 0.5f;
    // The most a meter drops in one update. From 0.5 it falls to 0.476, which is above the peak of
    // 0.1 and therefore wins.
    s.fall_amount = 0.024f;
    c->peak.store(0.1f);
    // In nanoseconds; the deck and the statistics hold milliseconds, hence 3.5.
    c->start_latency.store(3'500'000);
    frame::update_decks(s);
    EXPECT_NEAR(s.decks[2].meter, 0.476f, 1e-6);
    EXPECT_EQ(s.decks[7].meter, 0.0f);
    EXPECT_EQ(s.decks[2].last_start_latency_ms, 3.5);
    EXPECT_EQ(s.start_latencies.count, 1u);
    EXPECT_EQ(s.start_latencies.sum, 3.5);
    EXPECT_EQ(s.start_latencies.max, 3.5);
    // Reading the latency puts kNone64 back, which keeps later updates from counting the same
    // start again.
    EXPECT_EQ(c->start_latency.load(), kNone64);
    EXPECT_TRUE(s.share()->skip_lead_in.load());

    c->peak.store(0.9f);
    frame::update_decks(s);
    // A peak above the falling meter is shown at once; the fall limits the way down, not the way
    // up.
    EXPECT_NEAR(s.decks[2].meter, 0.9f, 1e-6);
    EXPECT_EQ(s.start_latencies.count, 1u);  // taken once
    s.fall_amount = 0.24f;
    // Five falls of 0.24 from 0.9 would end at -0.3, so the meter has to stop at 0. It gets there
    // because the peak is used up when read; a 0.9 left in place would hold the meter up.
    for (int i = 0; i < 5; ++i) frame::update_decks(s);
    EXPECT_EQ(s.decks[2].meter, 0.0f);
}

}  // namespace
}  // namespace vyr::test
