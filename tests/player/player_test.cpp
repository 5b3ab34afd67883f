// The playlist player over the test device: which deck is on air, Play,
// fader alternation, done marks, installing at the time of day, and
// automatic chaining pulled through the real mixer with decoded files.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include "player/estimates.h"
#include "player/playlist_player.h"
#include "player_rig.h"
#include "playlist/playlist_file.h"
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"

namespace vyr::player {
namespace {

using playlist::ItemState;
using test::item_of;
using test::PlayerRig;

TEST(PlaylistPlayer, OnAirDeckIsTheLatestUnfadedStart) {
    PlayerRig rig;
    EXPECT_EQ(on_air_playlist_deck(rig.ctx), std::nullopt);
    rig.put(4, 48000);
    rig.put(5, 48000);
    rig.put(6, 48000);
    rig.start(4, 200);
    rig.start(5, 100);
    rig.pull(480);
    EXPECT_EQ(on_air_playlist_deck(rig.ctx), 4u);  // started later
    rig.start(6);  // no start time: loses to one with a time
    rig.pull(480);
    EXPECT_EQ(on_air_playlist_deck(rig.ctx), 4u);
    rig.decks[5].started_at = 200;  // a tie goes to the higher deck
    EXPECT_EQ(on_air_playlist_deck(rig.ctx), 5u);
    // Fading decks count only when nothing unfaded plays.
    for (size_t d : {4, 5, 6}) rig.decks[d].control()->request_fade(1000);
    rig.pull(480);
    EXPECT_EQ(on_air_playlist_deck(rig.ctx), 4u);
}

TEST(PlaylistPlayer, PlayFollowsWhenPlaying) {
    struct Case {
        const char* when;
        uint32_t fade_ms;
        PlayOutcome expect;
        uint32_t fade_request;
    } cases[] = {
        {"fade", 800, PlayOutcome::FadeRequested, 800},
        {"fade", 0, PlayOutcome::FadeRequested, 1},
        {"stop", 800, PlayOutcome::StopRequested, 0},
        {"restart", 800, PlayOutcome::Started, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        PlayerRig rig;
        rig.settings.when_playing = c.when;
        rig.settings.fade_ms = c.fade_ms;
        rig.put(0, 48000);
        EXPECT_EQ(press_deck_play(rig.ctx, 0), PlayOutcome::Started);
        rig.pull(480);
        ASSERT_TRUE(rig.decks[0].playing());
        EXPECT_EQ(press_deck_play(rig.ctx, 0), c.expect);
        EXPECT_EQ(rig.decks[0].control()->fade_request.load(), c.fade_request);
        EXPECT_EQ(rig.decks[0].control()->stop_request.load(), c.expect == PlayOutcome::StopRequested);
    }
    PlayerRig rig;
    rig.put(1, 48000);
    rig.start(1);
    rig.pull(480);
    rig.decks[1].control()->request_fade(5000);
    rig.pull(480);
    ASSERT_TRUE(rig.decks[1].control()->fading);
    EXPECT_EQ(press_deck_play(rig.ctx, 1), PlayOutcome::StopRequested);  // whatever when_playing says
    EXPECT_EQ(press_deck_play(rig.ctx, 2), PlayOutcome::Ignored);        // empty
    EXPECT_EQ(press_deck_play(rig.ctx, 15), PlayOutcome::Ignored);       // out of range
    rig.decks[1].ended = true;
    EXPECT_EQ(press_deck_play(rig.ctx, 1), PlayOutcome::Ignored);
}

TEST(PlaylistPlayer, PortSequenceNamesTheFollowingPort) {
    PlayerRig rig;
    rig.put(0, 48000);
    rig.put(2, 48000);
    rig.start(0);
    rig.pull(480);
    EXPECT_EQ(next_port_in_sequence(rig.ctx), std::nullopt);  // Seq off
    rig.ctx.port_seq_flags[0] = true;
    EXPECT_EQ(next_port_in_sequence(rig.ctx), 2u);  // port 2 (empty) passed over
    rig.decks[1].loading = "x.wav";
    EXPECT_EQ(next_port_in_sequence(rig.ctx), 1u);
    rig.decks[1].ended = true;
    EXPECT_EQ(next_port_in_sequence(rig.ctx), 2u);
    rig.ports.lists[0].push_back({"a.wav", "a"});
    EXPECT_EQ(next_port_in_sequence(rig.ctx), std::nullopt);  // goes on with its own list
    rig.ports.lists[0].clear();
    rig.start(2);
    rig.pull(480);
    EXPECT_EQ(next_port_in_sequence(rig.ctx), std::nullopt);  // port 0 decides; 2 plays already
}

playlist::Playlist list_of(std::vector<ItemState> states) {
    playlist::Playlist pl;
    for (size_t i = 0; i < states.size(); ++i) {
        auto it = item_of("song" + std::to_string(i) + ".wav", 10.0);
        it.state = states[i];
        pl.items.push_back(std::move(it));
    }
    return pl;
}

TEST(PlaylistPlayer, FadersAlternateOnlyBetweenDifferentDevices) {
    PlayerRig rig;
    const auto W = ItemState::waiting();
    rig.player.playlist = list_of({ItemState::in_player(4), W, ItemState::loading(5), W, ItemState::note(),
                                   ItemState::failed("x"), W});
    rig.player.playlist->items[0].fader = 1;
    rig.player.playlist->items[2].fader = 0;
    rig.put(4, 48000, 0);
    rig.start(4);
    rig.pull(480);
    using F = std::vector<std::optional<uint8_t>>;
    // Both blank: one fader for every playable item.
    EXPECT_EQ(fader_assignments(rig.ctx), (F{0, 0, 0, 0, std::nullopt, std::nullopt, 0}));
    rig.settings.outputs[4] = "Desk A";
    rig.settings.outputs[5] = "Desk B";
    // After an on-air item on fader 2: 1, then the loading item keeps its
    // fader 1 and sets the rhythm, so the next waiting one gets 2.
    EXPECT_EQ(fader_assignments(rig.ctx), (F{1, 0, 0, 1, std::nullopt, std::nullopt, 0}));
    // The rows in view alone (as the playlist view asks) match the whole
    // list's answer for every window, with the end capped at the length.
    const F whole = fader_assignments(rig.ctx);
    for (size_t first = 0; first <= whole.size(); ++first)
        for (size_t end = first; end <= whole.size() + 2; ++end) {
            const F part(whole.begin() + std::ptrdiff_t(first), whole.begin() + std::ptrdiff_t(std::min(end, whole.size())));
            EXPECT_EQ(fader_assignments(rig.ctx, first, end), part) << first << ".." << end;
        }
    // Untrimmed comparison: a trailing blank makes them differ.
    rig.settings.outputs[5] = "Desk A ";
    EXPECT_EQ(fader_assignments(rig.ctx)[1], 0);
}

TEST(PlaylistPlayer, LoadingOnAFaderRoutesTheDeckAndMarksTheItem) {
    PlayerRig rig;
    rig.player.playlist = list_of({ItemState::waiting(), ItemState::waiting()});
    rig.player.next_item = 0;
    rig.settings.outputs[4] = "Desk A";
    rig.settings.outputs[5] = "Desk B";  // neither opens here: both play on the main output
    load_item_into_fader_deck(rig.ctx, 5, 1);
    EXPECT_EQ(rig.player.playlist->items[1].state, ItemState::loading(5));
    EXPECT_EQ(rig.player.playlist->items[1].fader, 1);  // second from the next item
    EXPECT_EQ(rig.decks[5].playlist_item, 1u);
    EXPECT_EQ(rig.outputs->output_for_deck(5), 0u);
    // Loading another item gives the old one back.
    load_item_into_fader_deck(rig.ctx, 5, 0);
    EXPECT_EQ(rig.player.playlist->items[1].state, ItemState::waiting());
    load_item_into_fader_deck(rig.ctx, 5, 99);  // out of range: ignored
    EXPECT_EQ(rig.player.playlist->items[0].state, ItemState::waiting());
    rig.apply_loads(2);  // both loads fail (no such file) off the test's back
}

TEST(PlaylistPlayer, DoneMarksAndTheNextItem) {
    PlayerRig rig;
    rig.player.playlist = list_of({ItemState::waiting(), ItemState::played(), ItemState::waiting()});
    rig.player.playlist->looping = true;
    rig.player.next_item = 2;
    toggle_item_done(rig.ctx, 2);  // no later row: back to the top in a looping list
    EXPECT_EQ(rig.player.playlist->items[2].state, ItemState::played());
    EXPECT_EQ(rig.player.next_item, 0u);
    toggle_item_done(rig.ctx, 1);  // unmark
    EXPECT_EQ(rig.player.playlist->items[1].state, ItemState::waiting());
    EXPECT_FALSE(set_item_done(rig.ctx, 7, true));  // out of range: ignored
    // A playing deck's item can't be marked.
    rig.put(4, 48000, 0);
    rig.start(4);
    rig.pull(480);
    EXPECT_FALSE(set_item_done(rig.ctx, 0, true));
    // An idle deck holding the item is emptied.
    rig.put(5, 48000, 1);
    EXPECT_TRUE(set_item_done(rig.ctx, 1, true));
    EXPECT_FALSE(rig.decks[5].sound);
}

TEST(PlaylistPlayer, SetPlaylistKeepsOnlyAPlayingDeckOnRowZero) {
    PlayerRig rig;
    rig.put(4, 48000, 0);
    rig.put(5, 48000, 3);
    rig.put(6, 48000, 1);
    rig.start(4);
    rig.start(5);
    rig.pull(480);
    auto pl = list_of({ItemState::note(), ItemState::failed("x"), ItemState::waiting()});
    set_playlist(rig.ctx, std::move(pl), true);
    EXPECT_EQ(rig.decks[4].playlist_item, 0u);
    EXPECT_TRUE(rig.decks[5].sound);
    EXPECT_EQ(rig.decks[5].playlist_item, std::nullopt);
    EXPECT_FALSE(rig.decks[6].sound);  // idle: reset
    EXPECT_EQ(rig.player.next_item, 2u);
    EXPECT_EQ(rig.player.playlist_generation, 1u);
    EXPECT_EQ(rig.player.scan_index_map.size(), 3u);
}

TEST(PlaylistPlayer, TimeOfDayStartPicksTheCurrentEntry) {
    auto timed = [] {
        auto pl = list_of({ItemState::waiting(), ItemState::waiting(), ItemState::waiting(), ItemState::waiting()});
        pl.items[1].sched = "10:00";
        pl.items[3].sched = "11:00:00";
        return pl;
    };
    struct Case {
        double now;
        std::optional<size_t> next;
        TimedStart start;
        int skipped;
        bool all_passed;
    } cases[] = {
        {9 * 3600.0, 1, {TimedStart::Kind::At, 36000}, 1, false},
        {10.5 * 3600, 1, {TimedStart::Kind::Now, 0}, 1, false},
        {11 * 3600 + 600.0, 3, {TimedStart::Kind::Now, 0}, 3, false},  // exactly 10 minutes
        {11 * 3600 + 601.0, 0, {}, 0, true},                            // 10 min 1 s: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        PlayerRig rig;
        set_playlist_from_current_time(rig.ctx, timed(), c.now);
        EXPECT_EQ(rig.player.next_item, c.next);
        EXPECT_EQ(rig.player.timed_start, c.start);
        int skipped = 0;
        for (const auto& it : rig.player.playlist->items) skipped += it.state.is(ItemState::Kind::Skipped);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(!rig.player.daily_status.empty(), c.all_passed);
    }
}

// A scheduled time with a one-digit hour counts as it does for the timed
// events, in each format that carries a time of its own.
TEST(PlaylistPlayer, TimeOfDayStartReadsOneDigitHours) {
    const std::string log_pad(113, ' ');
    struct Case {
        const char* file;
        std::string body;
    } cases[] = {
        {"show.pltxt",
         "[ITEM 1]\r\nFilename=/m/a.wav\r\n[ITEM 2]\r\nFilename=/m/b.wav\r\nSched Time=7:05:00\r\n"
         "[ITEM 3]\r\nFilename=/m/c.wav\r\n"},
        {"hours-minutes.pltxt",
         "[ITEM 1]\r\nFilename=/m/a.wav\r\n[ITEM 2]\r\nFilename=/m/b.wav\r\nSched Time=7:05\r\n"
         "[ITEM 3]\r\nFilename=/m/c.wav\r\n"},
        {"show.log", "M 06:00:00" + log_pad + " /m/a.wav\r\nM 7:05:00 " + log_pad + " /m/b.wav\r\nM " +
                         std::string(122, ' ') + "/m/c.wav\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::TempDir dir;
        auto read = playlist::load_playlist_file(dir.write(c.file, c.body), playlist::ReadContext{});
        ASSERT_TRUE(read.ok()) << read.error();
        ASSERT_EQ(read->items.size(), 3u);
        ASSERT_TRUE(read->items[1].sched);
        PlayerRig rig;
        rig.settings.time_start = true;
        set_playlist_from_current_time(rig.ctx, std::move(read).value(), 7 * 3600 + 6 * 60);  // 7:06
        EXPECT_EQ(rig.player.next_item, 1u);
        EXPECT_EQ(rig.player.timed_start, (TimedStart{TimedStart::Kind::Now, 0}));
        EXPECT_TRUE(rig.player.playlist->items[0].state.is(ItemState::Kind::Skipped));
    }
    EXPECT_EQ(parse_time_of_day("7:05:00"), 7 * 3600 + 5 * 60);
    EXPECT_EQ(parse_time_of_day("07:05"), 7 * 3600 + 5 * 60);
    EXPECT_EQ(parse_time_of_day("24:00"), std::nullopt);
    EXPECT_EQ(parse_time_of_day("7:05:00 x"), std::nullopt);
}

TEST(PlaylistPlayer, ItemTexts) {
    auto it = item_of("a.wav", 125.37);
    EXPECT_EQ(playlist_item_text(it), std::make_pair(std::string(), std::string("2:05.3")));
    it.cue = playlist::CueInfo{};
    it.cue->opening = "COLD";
    it.cue->intro = 65.9;
    it.cue->ending = "FADE";
    it.cue->auto_out_point = -3;
    EXPECT_EQ(playlist_item_text(it), std::make_pair(std::string("COLD1:05FADE"), std::string("0:00.0")));
}

// --- chaining through the mixer -------------------------------------------------------

// Two decoded files: a silent one whose cue puts its segue at 0.5 s, then a
// tone. The tone must begin on the segue frame exactly.
struct ChainStudio {
    test::TempDir dir;
    PlayerRig rig;
    uint64_t segue = 24000;

    ChainStudio() {
        const auto silence = test::make_audio({.format = test::AudioFormat::Wav, .signal = test::Signal::Silence,
                                               .seconds = 1.0, .rate = 48000});
        const auto tone = test::make_audio({.format = test::AudioFormat::Wav, .seconds = 1.0, .rate = 48000,
                                            .frequency = 440, .amplitude = 0.5, .leading_silence_frames = 0});
        std::filesystem::copy_file(silence, dir / "bed.wav");
        std::filesystem::copy_file(tone, dir / "song.wav");
        std::filesystem::copy_file(tone, dir / "third.wav");
        dir.write("bed.vyr", "[MARKERS]\nAuto Start Point=0\nAuto Out Point=500\n");
        playlist::Playlist pl;
        for (const char* name : {"bed.wav", "song.wav", "third.wav"})
            pl.items.push_back(item_of((dir / name).string(), 1.0));
        set_playlist(rig.ctx, std::move(pl), false);
    }
    // Starts item 0 on a free deck and loads item 1 into another, as the
    // frame loop does before the segue.
    void cue_up() {
        ASSERT_TRUE(start_playlist_at(rig.ctx, 0));
        rig.apply_loads(1);
        rig.player.next_item = 1;
        load_item_into_fader_deck(rig.ctx, 5, 1);
        rig.apply_loads(1);
        ASSERT_TRUE(rig.decks[5].sound);
    }
};

TEST(PlaylistChaining, AutoStartsTheNextItemOnTheSegueFrame) {
    ChainStudio s;
    s.rig.player.playout_mode = PlayoutMode::Auto;
    s.cue_up();
    EXPECT_EQ(chain_target(s.rig.ctx), std::nullopt);  // nothing on air yet
    auto first = s.rig.pull(480);  // deck 4 starts (start-when-loaded) here
    ASSERT_TRUE(s.rig.decks[4].playing());
    update_playlist_link(s.rig.ctx);
    EXPECT_EQ(s.rig.share().next_deck[4].load(), 5u);
    std::vector<float> out(first.begin(), first.end());
    while (out.size() < 2 * 48000) {
        auto b = s.rig.pull(480);
        out.insert(out.end(), b.begin(), b.end());
    }
    size_t first_sound = out.size();
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0f) {
            first_sound = i / 2;
            break;
        }
    // The tone's first frame may be a zero crossing: its in frame is its
    // first audible frame.
    const uint64_t in = s.rig.decks[5].control()->in_frame;
    EXPECT_EQ(first_sound, s.segue) << "in frame " << in << " segue " << s.rig.decks[4].control()->segue_frame
                                    << " cue " << s.rig.decks[4].cue.has_value() << " pos "
                                    << s.rig.decks[4].control()->position << " items " << s.rig.decks[4].playlist_item.value_or(99)
                                    << " slot5 " << (s.rig.share().slots[5].control.get() == s.rig.decks[5].control());
    EXPECT_TRUE(s.rig.decks[5].playing());
}

TEST(PlaylistChaining, ModesAndFlagsDecideTheLink) {
    struct Case {
        const char* name;
        PlayoutMode mode;
        bool on_air_stop;
        bool next_fad;
        bool links;
    } cases[] = {
        {"auto", PlayoutMode::Auto, true, false, true},
        {"live assist", PlayoutMode::LiveAssist, false, false, true},
        {"live assist, Stop", PlayoutMode::LiveAssist, true, false, false},
        {"manual", PlayoutMode::Manual, false, false, false},
        {"next has Fad", PlayoutMode::Auto, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig;
        rig.player.playlist = list_of({ItemState::in_player(4), ItemState::in_player(5)});
        rig.player.playlist->items[0].stop = c.on_air_stop;
        rig.player.playlist->items[1].fad = c.next_fad;
        rig.player.playout_mode = c.mode;
        rig.player.next_item = 1;
        rig.put(4, 48000, 0);
        rig.put(5, 48000, 1);
        rig.start(4);
        rig.pull(480);
        update_playlist_link(rig.ctx);
        EXPECT_EQ(rig.share().next_deck[4].load(), c.links ? 5u : engine::kNoDeck);
        EXPECT_EQ(!estimate_start_times(rig.ctx, WallTime{}).empty(), c.links);
    }
}

TEST(PlaylistChaining, MissingFileInTheMiddleFailsAndTheSequenceGoesOn) {
    ChainStudio s;
    auto& items = s.rig.player.playlist->items;
    items[1].path = (s.dir / "gone.wav").string();
    s.rig.player.playout_mode = PlayoutMode::Auto;
    ASSERT_TRUE(start_playlist_at(s.rig.ctx, 0));
    s.rig.apply_loads(1);
    s.rig.pull(480);
    // The frame loop preloads the next item; its load fails.
    load_item_into_fader_deck(s.rig.ctx, 5, 1);
    s.rig.apply_loads(1);
    EXPECT_TRUE(items[1].state.is(ItemState::Kind::Failed)) << items[1].state.error;
    // Starting from the failed row plays the next playable item instead.
    s.rig.player.next_item = 2;
    load_item_into_fader_deck(s.rig.ctx, 5, 2);
    s.rig.apply_loads(1);
    update_playlist_link(s.rig.ctx);
    EXPECT_EQ(s.rig.share().next_deck[4].load(), 5u);
    const auto est = estimate_start_times(s.rig.ctx, WallTime{});
    ASSERT_EQ(est.size(), 1u);
    EXPECT_EQ(est[0].item, 2u);
}

}  // namespace
}  // namespace vyr::player
