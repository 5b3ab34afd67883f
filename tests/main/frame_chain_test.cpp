// The frame's chaining steps: the on-air deck's segue link by mode and
// flags, the next item and the one after it preloaded, the Start Offset of
// a voice track, the retried and the timed start, the ports' sequence
// links, and a playlist that plays through its segues by frames alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "deck_frames.h"
#include "main/frame_loop.h"
#include "main/frame_rig.h"
#include "player/playlist_player.h"
#include "support/audio_fixtures.h"

namespace vyr::test {
namespace {

using playlist::ItemState;
using Kind = playlist::ItemState::Kind;
using player::PlayoutMode;
using player::TimedStart;

constexpr int64_t kRigMidnight = kRigUnixBase - 9 * 3600;  // 2026-12-14 00:00:00 UTC

uint64_t link_of(FrameRig& rig, size_t deck) { return rig.s().share()->next_deck[deck].load(); }

// Deck 4 plays item 0 and is on air.
void put_on_air(FrameRig& rig, size_t frames = 96000) {
    auto& s = rig.s();
    put_sound(rig, 4, flat_sound(frames), 0);
    s.player.playlist->items[0].state = ItemState::in_player(4);
    s.decks[4].control()->request_start(false, kNone64);
    rig.advance(20);
    frame::follow_deck_edges(s);
    ASSERT_TRUE(s.decks[4].playing());
}

TEST(FrameChaining, SegueLinkFollowsTheModeAndTheFlags) {
    enum class Next { Loaded, Loading, NotYet };
    struct Case {
        const char* name;
        PlayoutMode mode;
        bool on_air_stop;
        bool next_fad;
        Next next;
        bool links;
    } cases[] = {
        {"auto ignores Stop", PlayoutMode::Auto, true, false, Next::Loaded, true},
        {"live assist", PlayoutMode::LiveAssist, false, false, Next::Loaded, true},
        {"live assist, Stop", PlayoutMode::LiveAssist, true, false, Next::Loaded, false},
        {"manual", PlayoutMode::Manual, false, false, Next::Loaded, false},
        {"manual still preloads", PlayoutMode::Manual, false, false, Next::NotYet, false},
        {"next has Fad", PlayoutMode::Auto, false, true, Next::Loaded, false},
        {"next has Fad, still preloaded", PlayoutMode::Auto, false, true, Next::NotYet, false},
        {"next still loading", PlayoutMode::Auto, false, false, Next::Loading, true},
        {"next preloaded this frame", PlayoutMode::LiveAssist, false, false, Next::NotYet, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        auto& s = rig.s();
        open_playlist(rig, playlist_of(2));
        auto& items = s.player.playlist->items;
        items[0].stop = c.on_air_stop;
        items[1].fad = c.next_fad;
        s.player.playout_mode = c.mode;
        put_on_air(rig);
        ASSERT_EQ(s.player.next_item, 1u);
        if (c.next == Next::Loaded) {
            put_sound(rig, 5, flat_sound(4800), 1);
            items[1].state = ItemState::in_player(5);
        } else if (c.next == Next::Loading) {
            begin_load(rig, 5, 1);
            items[1].state = ItemState::loading(5);
        }
        frame::chain_playlist(s);
        // The next item is held by deck 5 now in every case.
        EXPECT_TRUE(s.decks[5].sound || s.decks[5].loading);
        EXPECT_EQ(s.decks[5].playlist_item, 1u);
        EXPECT_FALSE(items[1].state.is(Kind::Waiting));
        EXPECT_EQ(link_of(rig, 4), c.links ? 5u : engine::kNoDeck);
        EXPECT_EQ(link_of(rig, 5), engine::kNoDeck);
        EXPECT_EQ(link_of(rig, 6), engine::kNoDeck);
    }
}

TEST(FrameChaining, NoLinkWithoutADeckOnAirOrAPlaylist) {
    FrameRig rig;
    auto& s = rig.s();
    s.player.playout_mode = PlayoutMode::Auto;
    open_playlist(rig, playlist_of(2));
    put_on_air(rig);
    put_sound(rig, 5, flat_sound(4800), 1);
    frame::chain_playlist(s);
    ASSERT_EQ(link_of(rig, 4), 5u);
    s.decks[4].control()->request_stop();
    rig.advance(20);
    frame::chain_playlist(s);
    EXPECT_EQ(link_of(rig, 4), engine::kNoDeck);
    // Links left over when the playlist goes are cleared.
    s.share()->set_next_deck(6, 4);
    s.player.playlist.reset();
    frame::chain_playlist(s);
    EXPECT_EQ(link_of(rig, 6), engine::kNoDeck);
}

TEST(FrameChaining, ALoopingPlaylistLinksBackToAPlayedItemStillOnItsDeck) {
    FrameRig rig;
    auto& s = rig.s();
    s.player.playout_mode = PlayoutMode::Auto;
    open_playlist(rig, playlist_of(2, true));
    auto& items = s.player.playlist->items;
    put_sound(rig, 4, flat_sound(4800), 0);  // played, stopped, still loaded
    items[0].state = ItemState::played();
    put_sound(rig, 5, flat_sound(96000), 1);
    items[1].state = ItemState::in_player(5);
    s.decks[5].control()->request_start(false, kNone64);
    rig.advance(20);
    frame::follow_deck_edges(s);
    ASSERT_EQ(s.player.next_item, 0u);
    const uint64_t generation = s.loads.generation;
    frame::chain_playlist(s);
    EXPECT_EQ(link_of(rig, 5), 4u);
    EXPECT_EQ(s.loads.generation, generation);  // nothing to load: deck 4 still holds it
}

TEST(FrameChaining, TwoFreeDecksTakeTheNextTwoItemsOneFreeDeckOnlyTheNext) {
    {
        SCOPED_TRACE("three free decks");
        FrameRig rig;
        auto& s = rig.s();
        open_playlist(rig, playlist_of(4));
        s.player.next_item = 0;
        frame::chain_playlist(s);
        EXPECT_EQ(s.decks[4].playlist_item, 0u);
        EXPECT_EQ(s.decks[5].playlist_item, 1u);
        EXPECT_TRUE(s.decks[4].loading && s.decks[5].loading);
        EXPECT_FALSE(s.decks[6].loading || s.decks[6].sound);
        const auto& items = s.player.playlist->items;
        EXPECT_EQ(items[0].state, ItemState::loading(4));
        EXPECT_EQ(items[1].state, ItemState::loading(5));
        EXPECT_TRUE(items[2].state.is(Kind::Waiting));
        // Held items are not loaded again.
        const uint64_t generation = s.loads.generation;
        frame::chain_playlist(s);
        EXPECT_EQ(s.loads.generation, generation);
    }
    {
        SCOPED_TRACE("one free deck");
        FrameRig rig;
        auto& s = rig.s();
        open_playlist(rig, playlist_of(5));
        put_on_air(rig);
        put_sound(rig, 5, flat_sound(96000), 4);  // still playing out
        s.decks[5].control()->request_start(false, kNone64);
        rig.advance(20);
        ASSERT_EQ(s.player.next_item, 1u);
        frame::chain_playlist(s);
        EXPECT_EQ(s.decks[6].playlist_item, 1u);
        EXPECT_TRUE(s.decks[6].loading);
        EXPECT_TRUE(s.player.playlist->items[2].state.is(Kind::Waiting));
    }
}

TEST(FrameChaining, ANextItemThatCannotPlayHandsOver) {
    struct Case {
        const char* name;
        bool looping;
        size_t next;
        std::optional<size_t> expected;
    } cases[] = {
        {"failed next", false, 1, 3u},
        {"note next", false, 2, 3u},
        {"beyond the end", false, 9, std::nullopt},
        {"failed last, looping: wraps to a played item", true, 4, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        auto& s = rig.s();
        auto pl = playlist_of(5, c.looping);
        pl.items[0].state = ItemState::played();
        pl.items[1].state = ItemState::failed("Can't open: x");
        pl.items[2].state = ItemState::note();
        pl.items[3].state = c.looping ? ItemState::played() : ItemState::waiting();
        pl.items[4].state = ItemState::failed("Can't open: y");
        open_playlist(rig, std::move(pl));
        s.player.next_item = c.next;
        frame::chain_playlist(s);
        EXPECT_EQ(s.player.next_item, c.expected);
        if (c.expected) {
            EXPECT_TRUE(s.player.playlist->items[*c.expected].state.is(Kind::Loading));
        }
    }
}

TEST(FrameChaining, StartOffsetMovesTheOnAirSegueAndPutsItBack) {
    struct Case {
        const char* name;
        std::optional<double> auto_out;
        std::optional<double> duration;
        double offset;
        uint64_t segue;
    } cases[] = {
        {"over the Auto Out Point", 3.0, std::nullopt, -2.5, 24000},
        {"from the duration", std::nullopt, 3.0, -2.5, 24000},
        {"Auto Out Point before duration", 3.0, 3.5, 0.5, 168000},
        {"not before the start", 3.0, std::nullopt, -5.0, 0},
        {"not past the end", 3.0, std::nullopt, 10.0, 192000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        auto& s = rig.s();
        open_playlist(rig, playlist_of(3));
        auto& items = s.player.playlist->items;
        if (c.auto_out) {
            items[0].cue.emplace();
            items[0].cue->auto_out_point = c.auto_out;
        }
        items[0].duration = c.duration;
        items[1].cue.emplace();
        items[1].cue->start_offset = c.offset;
        put_on_air(rig, 192000);
        put_sound(rig, 5, flat_sound(4800), 1);
        put_sound(rig, 6, flat_sound(4800), 2);
        auto* on = s.decks[4].control();
        s.player.next_item = 1;
        for (int i = 0; i < 2; ++i) {
            frame::update_decks(s);
            EXPECT_EQ(on->segue_frame.load(), c.segue);
            EXPECT_EQ(s.decks[4].saved_segue, 192000u);  // the envelope's segue, kept aside
            frame::chain_playlist(s);
            EXPECT_EQ(on->segue_frame.load(), c.segue);
        }
        // The next item becomes one without an offset: the kept segue
        // comes back.
        s.player.next_item = 2;
        frame::update_decks(s);
        EXPECT_EQ(on->segue_frame.load(), 192000u);
        EXPECT_FALSE(s.decks[4].saved_segue);
        frame::chain_playlist(s);
        EXPECT_EQ(on->segue_frame.load(), 192000u);
    }
}

// An Auto playlist of `count` items whose row `row` lasts 3 s and is
// followed by a voice track with a Start Offset of `offset` s.
playlist::ItemList& open_voice_after(FrameRig& rig, size_t count, size_t row, double offset) {
    auto& s = rig.s();
    s.player.playout_mode = PlayoutMode::Auto;
    open_playlist(rig, playlist_of(count));
    auto& items = s.player.playlist->items;
    items[row].duration = 3.0;
    items[row + 1].cue.emplace();
    items[row + 1].cue->start_offset = offset;
    return items;
}

// The next item's deck is linked ahead of its start, so its segue frame
// carries the Start Offset of the item after it before it starts: a frame
// that comes late must not let it start that item at its own segue frame.
TEST(FrameChaining, TheNextItemsDeckCarriesTheStartOffsetBeforeItStarts) {
    FrameRig rig;
    auto& s = rig.s();
    auto& items = open_voice_after(rig, 3, 1, -2.5);
    put_on_air(rig, 192000);
    put_sound(rig, 5, flat_sound(192000), 1);
    items[1].state = ItemState::in_player(5);
    put_sound(rig, 6, flat_sound(4800), 2);
    items[2].state = ItemState::in_player(6);
    ASSERT_EQ(s.player.next_item, 1u);
    frame::update_decks(s);
    frame::chain_playlist(s);
    EXPECT_EQ(link_of(rig, 4), 5u);
    EXPECT_EQ(link_of(rig, 5), 6u);
    EXPECT_EQ(s.decks[5].control()->segue_frame.load(), 24000u);
    EXPECT_EQ(s.decks[4].control()->segue_frame.load(), 192000u);  // its next item has no offset
}

// The segue frame the audio side reads is always a whole one: an audio
// block pulled in the middle of a frame (here between the deck upkeep and
// the chaining) sees the Start Offset's frame, never the sound's own earlier
// one, so the next item does not start early.
TEST(FrameChaining, AnAudioBlockMidFrameSeesTheStartOffsetsSegue) {
    FrameRig rig;
    auto& s = rig.s();
    auto& items = open_voice_after(rig, 2, 0, -0.5);  // the voice track begins at 2.5 s
    // The on-air sound is loud for its first second only: its own segue
    // frame, by its level, would be 1 s.
    auto a = flat_sound(4 * 48000);
    std::vector<float> env(400, -60.0f);
    std::fill(env.begin(), env.begin() + 100, -12.0f);
    a.level_envelope = engine::SharedArray<float>::copy_of(env);
    put_sound(rig, 4, std::move(a), 0);
    items[0].state = ItemState::in_player(4);
    put_sound(rig, 5, flat_sound(48000), 1);
    items[1].state = ItemState::in_player(5);
    s.player.next_item = 1;
    s.decks[4].control()->request_start(false, kNone64);
    for (int i = 0; i < 60; ++i) rig.frame();  // 1.2 s: past the sound's own segue
    ASSERT_TRUE(s.decks[4].playing());
    ASSERT_EQ(link_of(rig, 4), 5u);
    ASSERT_EQ(s.decks[4].control()->segue_frame.load(), 120000u);

    frame::update_decks(s);
    rig.stream()->pull(480);
    frame::chain_playlist(s);
    EXPECT_FALSE(s.decks[4].control()->segue_passed.load());
    rig.stream()->pull(480);
    EXPECT_FALSE(s.decks[5].playing());
}

TEST(FrameChaining, AFailedStartWhenLoadedStartsTheNextItemInstead) {
    FrameRig rig;
    auto& s = rig.s();
    open_playlist(rig, playlist_of(3));
    s.player.next_item = 0;
    const uint64_t g = begin_load(rig, 4, 0);
    s.player.playlist->items[0].state = ItemState::loading(4);
    s.share()->start_when_loaded[4].store(true);
    send_load(rig, 4, g, make_error("Can't open item0.wav: No such file"));
    frame::take_deck_loads(s);
    ASSERT_TRUE(s.start_retry);
    frame::chain_playlist(s);
    EXPECT_FALSE(s.start_retry);
    EXPECT_EQ(s.player.next_item, 1u);
    // Item 1 is loading on a free deck and starts as soon as it is in.
    const auto d = s.decks[4].playlist_item == 1u ? size_t(4) : size_t(5);
    EXPECT_EQ(s.decks[d].playlist_item, 1u);
    EXPECT_TRUE(s.decks[d].loading);
    EXPECT_TRUE(s.share()->start_when_loaded[d].load());

    // With no next item the retry waits.
    s.start_retry = true;
    s.player.next_item.reset();
    frame::chain_playlist(s);
    EXPECT_TRUE(s.start_retry);
}

TEST(FrameChaining, TimedStartFiresAtItsTimeOnceTheSoundIsIn) {
    FrameRig rig;
    auto& s = rig.s();
    open_playlist(rig, playlist_of(2));
    s.player.next_item = 0;
    s.player.timed_start = {TimedStart::Kind::At, 18 * 3600};
    rig.set_wall_clock(kRigMidnight + 18 * 3600 - 1, 950'000'000);  // 17:59:59.95
    const uint64_t g = begin_load(rig, 5, 0);
    frame::chain_playlist(s);
    rig.advance(20);  // 17:59:59.97
    frame::chain_playlist(s);
    EXPECT_EQ(s.player.timed_start.kind, TimedStart::Kind::At);
    rig.advance(40);  // 18:00:00.01, still loading
    frame::chain_playlist(s);
    EXPECT_EQ(s.player.timed_start.kind, TimedStart::Kind::At);
    send_load(rig, 5, g, flat_sound(48000));
    frame::take_deck_loads(s);
    ASSERT_FALSE(s.decks[5].playing());
    frame::chain_playlist(s);
    EXPECT_EQ(s.player.timed_start.kind, TimedStart::Kind::None);
    EXPECT_EQ(s.decks[5].control()->request_time.load(), kNone64);
    rig.advance(20);
    EXPECT_TRUE(s.decks[5].playing());
}

TEST(FrameChaining, TimedStartIsATimeOfDay) {
    struct Case {
        const char* name;
        TimedStart start;
        int64_t wall;  // seconds after the rig's midnight
        bool fires;
    } cases[] = {
        {"now", {TimedStart::Kind::Now, 0}, 3600, true},
        {"a second early", {TimedStart::Kind::At, 86340}, 86339, false},
        {"on the second", {TimedStart::Kind::At, 86340}, 86340, true},
        {"missed before midnight: not after it", {TimedStart::Kind::At, 86340}, 86400 + 1, false},
        {"the next day at its time", {TimedStart::Kind::At, 86340}, 86400 + 86340, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        auto& s = rig.s();
        open_playlist(rig, playlist_of(1));
        put_sound(rig, 6, flat_sound(4800), 0);
        s.player.next_item = 0;
        s.player.timed_start = c.start;
        rig.set_wall_clock(kRigMidnight + c.wall);
        frame::chain_playlist(s);
        EXPECT_EQ(s.player.timed_start.kind == TimedStart::Kind::None, c.fires);
        EXPECT_EQ(s.decks[6].control()->start_request.load(), c.fires);
    }
}

TEST(FrameChaining, PortSequenceLinks) {
    enum Port { Empty, Loaded, Loading, Ended, Held, Playing };
    struct Case {
        const char* name;
        bool seq;
        bool prepared;
        bool listed;
        std::array<Port, 4> ports;  // ports 0-3; port 1 is the one looked at
        uint64_t link;
    } cases[] = {
        {"next port loaded", true, false, false, {Empty, Loaded, Loaded, Empty}, 2},
        {"ended port skipped", true, false, false, {Empty, Loaded, Ended, Loaded}, 3},
        {"wraps round to a loading port", true, false, false, {Loading, Loaded, Ended, Empty}, 0},
        {"nothing to go to", true, false, false, {Empty, Loaded, Ended, Empty}, engine::kNoDeck},
        {"stopped with Shift+Esc", true, false, false, {Empty, Loaded, Held, Loaded}, 3},
        // A port with its own sound on air decides the search: it is not
        // started again and nothing behind it is tried.
        {"next port playing", true, false, false, {Empty, Loaded, Playing, Loaded}, engine::kNoDeck},
        {"playing port after an ended one", true, false, false, {Loaded, Loaded, Ended, Playing}, engine::kNoDeck},
        {"prepared next links to itself", true, true, false, {Empty, Loaded, Loaded, Empty}, 1},
        {"list to prepare first", true, false, true, {Empty, Loaded, Loaded, Empty}, engine::kNoDeck},
        {"Seq off", false, false, false, {Empty, Loaded, Loaded, Empty}, engine::kNoDeck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        auto& s = rig.s();
        for (size_t p = 0; p < 4; ++p) {
            if (c.ports[p] == Loading) begin_load(rig, p);
            if (c.ports[p] == Loaded || c.ports[p] == Ended || c.ports[p] == Held || c.ports[p] == Playing)
                put_sound(rig, p, flat_sound(4800));
            if (c.ports[p] == Playing) s.decks[p].control()->request_start(false, kNone64);
            s.decks[p].ended = c.ports[p] == Ended;
            s.held_by_stop_all[p] = c.ports[p] == Held;
        }
        rig.advance(10);  // the audio side takes the starts
        s.port_seq_flags[1] = c.seq;
        if (c.prepared) s.ports.next[1].emplace();
        if (c.listed) s.ports.lists[1].push_back({"/music/a.wav", "a"});
        frame::link_ports(s);
        EXPECT_EQ(link_of(rig, 1), c.link);
        EXPECT_EQ(link_of(rig, 0), engine::kNoDeck);  // Seq off
    }
}

// --- a playlist played through by frames alone ------------------------------------

// OUT, a voice track whose segue frame is `voice_segue` s in, and NEXT, on
// decks 4, 5 and 6 in Live Assist, OUT started. Their levels tell the three
// apart in the sum: NEXT alone or under the voice is above 0.35, the
// others are not.
void start_out_voice_next(FrameRig& rig, size_t out, size_t voice, size_t next, double voice_segue) {
    auto& s = rig.s();
    open_playlist(rig, playlist_of(3));
    ASSERT_EQ(s.player.playout_mode, PlayoutMode::LiveAssist);
    auto& items = s.player.playlist->items;
    playlist::CueInfo voice_cue;
    voice_cue.auto_out_point = voice_segue;
    items[1].cue = voice_cue;
    put_sound(rig, 4, flat_sound(out, 0.1f), 0);
    put_sound(rig, 5, flat_sound(voice, 0.2f), 1, voice_cue);
    put_sound(rig, 6, flat_sound(next, 0.4f), 2);
    for (size_t i = 0; i < 3; ++i) items[i].state = ItemState::in_player(4 + i);
    s.player.next_item = 0;
    auto ctx = app::player_context(s);
    ASSERT_TRUE(player::start_playlist_at(ctx, 0));
}

// A playlist of one tone per frequency, `seconds` each, opened in Auto to
// start as soon as its first item is loaded.
void start_tones_in_auto(FrameRig& rig, const std::vector<double>& freqs, double seconds, bool looping) {
    auto& s = rig.s();
    playlist::Playlist pl;
    pl.name = "tones.pltxt";
    pl.looping = looping;
    for (double f : freqs) {
        const auto path = make_audio(
            {.format = AudioFormat::Wav, .seconds = seconds, .rate = 48000, .frequency = f, .amplitude = 0.5});
        ASSERT_FALSE(path.empty());
        pl.items.push_back(playlist::new_playlist_item(path.string()));
    }
    open_playlist(rig, std::move(pl));
    s.player.playout_mode = PlayoutMode::Auto;
    s.player.next_item = 0;
    s.player.timed_start = {TimedStart::Kind::Now, 0};
}

// `frames` frames of 20 ms, each after the loads under way have finished;
// the left channel of everything pulled.
std::vector<float> run_frames_heard(FrameRig& rig, int frames) {
    std::vector<float> left;
    for (int i = 0; i < frames; ++i) {
        settle_loads(rig);
        const auto block = rig.stream()->pull(960);
        for (size_t k = 0; k < block.size(); k += 2) left.push_back(block[k]);
        frame::run_frame(rig.s(), rig.host);
    }
    return left;
}

TEST(FramePlaythrough, APlaylistPlaysThroughItsSeguesInAuto) {
    FrameRig rig;
    auto& s = rig.s();
    start_tones_in_auto(rig, {330, 440, 550}, 0.6, false);
    const std::vector<float> out = run_frames_heard(rig, 150);  // left channel of everything pulled

    const auto& items = s.player.playlist->items;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(items[i].state.is(Kind::Played)) << int(items[i].state.kind) << " " << items[i].state.error;
        EXPECT_TRUE(items[i].played_start);
        EXPECT_TRUE(items[i].played_stop);
        EXPECT_TRUE(items[i].duration);
    }
    EXPECT_EQ(s.player.next_item, std::nullopt);
    for (size_t d = 4; d < 7; ++d) EXPECT_FALSE(s.decks[d].playing());

    // The three sounds follow each other without a gap: each starts on the
    // frame where the one before it ends.
    size_t first = 0, last = 0;
    for (size_t f = 0; f < out.size(); ++f)
        if (std::fabs(out[f]) > 0.01f) {
            if (!first) first = f;
            last = f;
        }
    ASSERT_GT(last, first);
    EXPECT_NEAR(double(last - first), 3 * 0.6 * 48000, 3 * 480.0);
    size_t run = 0, longest = 0;
    for (size_t f = first; f <= last; ++f) {
        run = std::fabs(out[f]) < 0.01f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 8u);
}

// The tones heard in `left`, in order: each 20 ms block is told by its
// zero crossings as the nearest of `freqs`; a run of fewer than three
// blocks (a block across two sounds) counts for nothing, and a run counts
// once more for each further sound's `blocks_each` blocks it lasts, past
// half a sound's slack (the same row played twice running). -1 is silence.
std::vector<int> tones_heard(const std::vector<float>& left, const std::vector<double>& freqs, size_t blocks_each) {
    constexpr size_t kBlock = 960;
    std::vector<int> heard;
    int run_tone = -2;
    size_t run = 0;
    for (size_t b = 0; b + kBlock <= left.size(); b += kBlock) {
        size_t crossings = 0;
        float peak = 0;
        for (size_t f = b; f < b + kBlock; ++f) {
            peak = std::max(peak, std::fabs(left[f]));
            if (f > b && (left[f - 1] < 0) != (left[f] < 0)) ++crossings;
        }
        int tone = -1;
        if (peak > 0.01f) {
            const double hz = double(crossings) * kFrameRigRate / kBlock / 2;
            tone = 0;
            for (size_t i = 1; i < freqs.size(); ++i)
                if (std::fabs(freqs[i] - hz) < std::fabs(freqs[size_t(tone)] - hz)) tone = int(i);
        }
        run = tone == run_tone ? run + 1 : 1;
        run_tone = tone;
        if (run == 3 && (heard.empty() || heard.back() != tone)) heard.push_back(tone);
        if (run >= 3 + blocks_each + blocks_each / 2 && (run - 3 - blocks_each / 2) % blocks_each == 0)
            heard.push_back(tone);
    }
    return heard;
}

// Tones, looping, in Auto: lap after lap each row in order, with the row
// before still sounding out as the next one starts, and no silence between
// them; a loop of one plays its row again and again.
TEST(FramePlaythrough, ALoopingPlaylistPlaysItsRowsLapAfterLap) {
    const std::vector<std::vector<double>> cases{{300, 500, 700, 900}, {300, 700}, {500}};
    for (const auto& freqs : cases) {
        SCOPED_TRACE(testing::PrintToString(freqs));
        FrameRig rig;
        start_tones_in_auto(rig, freqs, 0.4, true);
        const size_t starts = 20;  // five laps of four
        const std::vector<float> left = run_frames_heard(rig, int(starts * 20 + 30));

        std::vector<int> expected;
        for (size_t k = 0; k < starts; ++k) expected.push_back(int(k % freqs.size()));
        auto heard = tones_heard(left, freqs, 20);
        if (!heard.empty() && heard.front() == -1) heard.erase(heard.begin());  // before the first start
        ASSERT_GE(heard.size(), expected.size()) << "heard " << testing::PrintToString(heard) << " (-1: silence)";
        heard.resize(expected.size());
        EXPECT_EQ(heard, expected);

        size_t first = 0;
        while (first < left.size() && std::fabs(left[first]) < 0.01f) ++first;
        size_t run = 0, longest = 0;
        for (size_t f = first; f < first + starts * size_t(0.4 * kFrameRigRate); ++f) {
            run = std::fabs(left[f]) < 0.01f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LE(longest, 8u) << "dead air";
    }
}

// OUT, a voice track and NEXT as start_out_voice_next puts them, and the
// left channel of everything pulled from the output since.
struct Playthrough {
    FrameRig rig;
    std::vector<float> left;

    Playthrough(size_t out, size_t voice, size_t next, double voice_segue) {
        start_out_voice_next(rig, out, voice, next, voice_segue);
    }
    app::AppState& s() { return rig.s(); }
    // Pulls `frames` from the output in audio callbacks of `block`.
    void pull(size_t frames, size_t block) {
        for (size_t done = 0; done < frames; done += block) {
            const auto b = rig.stream()->pull(block);
            for (size_t k = 0; k < b.size(); k += 2) left.push_back(b[k]);
        }
    }
    // Where NEXT is first heard in the sum (SIZE_MAX: never) and for how
    // many frames.
    std::pair<size_t, size_t> next_heard() const {
        size_t first = SIZE_MAX, heard = 0;
        for (size_t f = 0; f < left.size(); ++f)
            if (left[f] > 0.35f) {
                first = std::min(first, f);
                ++heard;
            }
        return {first, heard};
    }
};

// A voice track whose NEXT was marked before the voice has its segue
// frame within its first frames. The frame loop links its deck to NEXT's
// only once it has seen it start, which is after that frame has passed:
// NEXT must still start then, at once, and only once. The case "after
// the link" is the ordinary segue, on its frame.
TEST(FramePlaythrough, ASegueFramePassedBeforeTheLinkStartsTheNextItemOnce) {
    constexpr size_t kOut = 4800, kVoice = 28800, kNext = 24000;  // 0.1 s, 0.6 s, 0.5 s
    constexpr size_t kPull = 960;                                   // 20 ms frames
    struct Case {
        const char* name;
        double segue_seconds;
    } cases[] = {
        {"at the first frame", 0.0},
        {"1 ms in", 0.001},
        {"inside the first frame", 0.012},
        {"after the link", 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Playthrough p(kOut, kVoice, kNext, c.segue_seconds);
        auto& items = p.s().player.playlist->items;
        for (int f = 0; f < 60; ++f) {
            p.pull(kPull, kPull);
            frame::run_frame(p.s(), p.rig.host);
        }

        const auto [first, heard] = p.next_heard();
        const size_t segue = size_t(std::llround(c.segue_seconds * kFrameRigRate));
        if (first == SIZE_MAX) {
            ADD_FAILURE() << "NEXT never started";
            continue;
        }
        EXPECT_GE(first, kOut + segue);
        // At the latest in the frame after the one that saw the voice start.
        EXPECT_LE(first, std::max(kOut + segue, kOut + 2 * kPull));
        EXPECT_EQ(heard, kNext) << "NEXT was cut or started twice";
        EXPECT_TRUE(items[2].state.is(Kind::Played));
    }
}

// A slow machine's frame may come long after the last one: a voice track
// can start at OUT's segue, pass its own segue frame and even play to its
// end before any frame sees it. NEXT must start on the voice's segue frame
// all the same, once, as the audio side sees it: the frame loop links the
// next item's deck before it starts.
TEST(FramePlaythrough, AnItemPlayedWhollyBetweenTwoFramesStillHandsOver) {
    constexpr size_t kOut = 9600, kVoice = 14400, kNext = 24000;  // 0.2 s, 0.3 s, 0.5 s
    constexpr size_t kBlock = 480;                                  // 10 ms audio callbacks
    struct Case {
        const char* name;
        double segue_seconds;  // the voice's
        uint32_t late_ms;      // the gap before the frame after OUT's start
    } cases[] = {
        {"segue 1 ms in, the voice over before the frame", 0.001, 800},
        {"segue at the end, the voice over before the frame", 0.3, 800},
        {"segue 1 ms in, the frame during the voice", 0.001, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Playthrough p(kOut, kVoice, kNext, c.segue_seconds);
        auto& s = p.s();
        auto& items = s.player.playlist->items;
        // OUT starts; one frame sees it on air and links it to the voice.
        p.pull(kBlock, kBlock);
        frame::run_frame(s, p.rig.host);
        ASSERT_TRUE(s.decks[4].playing());
        // Then the next frame comes late.
        p.pull(size_t(kFrameRigRate) * c.late_ms / 1000, kBlock);
        for (int f = 0; f < 60; ++f) {
            p.pull(2 * kBlock, kBlock);
            frame::run_frame(s, p.rig.host);
        }

        const auto [first, heard] = p.next_heard();
        const size_t segue = size_t(std::llround(c.segue_seconds * kFrameRigRate));
        ASSERT_NE(first, SIZE_MAX) << "NEXT never started: dead air";
        // OUT's own segue is its end (its level holds to the last block).
        EXPECT_EQ(first, kOut + segue);
        EXPECT_EQ(heard, kNext) << "NEXT was cut or started twice";
        // Every item that sounded, also one heard whole between two
        // frames, is marked played, and the playlist is through.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(items[i].state.is(Kind::Played)) << "item " << i;
            EXPECT_TRUE(items[i].played_start && items[i].played_stop) << "item " << i;
        }
        EXPECT_EQ(s.player.next_item, std::nullopt);
    }
}

}  // namespace
}  // namespace vyr::test
