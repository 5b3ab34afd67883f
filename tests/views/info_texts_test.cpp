// The info panel's texts from a whole application state at chosen moments:
// placeholders with nothing on air, the sound's times and countdowns, the
// run time by mode and flags, the clock and its countdown, the status line's
// 600 s window, the playlist's progress and the title lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "player/estimates.h"
#include "support/alloc_counter.h"
#include "control/info_texts.h"

namespace vyr::test {
namespace {

using playlist::ItemState;
using player::PlayoutMode;
using control::build_info_texts;
using control::InfoTexts;

constexpr int64_t kMidnight = kRigUnixBase - 9 * 3600;  // 2026-12-14 00:00:00 UTC
constexpr double kRate = kFrameRigRate;

// A rig whose playlist deck 4 plays: the test sets the length, position,
// segue frame and cue data the panel reads.
struct InfoRig {
    FrameRig rig;

    explicit InfoRig(std::string settings = {}) : rig(FrameRigOptions{std::move(settings)}) {}

    app::AppState& s() { return rig.s(); }
    InfoTexts texts() { return build_info_texts(s()); }

    // Deck 4 on air with a sound of `seconds` linked to `row`, at `pos`.
    void on_air(double seconds, double pos, std::optional<size_t> row, std::optional<playlist::CueInfo> cue = {}) {
        put_sound(rig, 4, flat_sound(4800), row, std::move(cue));
        if (row && s().player.playlist) s().player.playlist->items[*row].state = ItemState::in_player(4);
        s().decks[4].control()->request_start(false, kNone64);
        rig.advance(20);
        ASSERT_TRUE(s().decks[4].playing());
        // The panel takes the length from the deck's record; no sound of
        // minutes needs to be made for it.
        s().decks[4].sound->frames = uint64_t(std::llround(seconds * kRate));
        s().decks[4].control()->segue_frame.store(kNone64);
        at(pos);
    }
    void at(double pos) { s().decks[4].control()->position.store(uint64_t(std::llround(pos * kRate))); }
    void segue_at(double seconds) { s().decks[4].control()->segue_frame.store(uint64_t(std::llround(seconds * kRate))); }
    void wall(int64_t unix_seconds) { rig.set_wall_clock(unix_seconds); }
};

playlist::CueInfo intro_cue(double intro) {
    playlist::CueInfo c;
    c.intro = intro;
    return c;
}

TEST(FormatDurationLong, RoundsUpAndSwitchesToDays) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {59.2, "0:01:00"},
        {3600, "1:00:00"},
        {86399.5, "1:00:00:00"},
        {90061, "1:01:01:01"},
        {36000, "10:00:00"},
        {0.0, "0:00:00"},
        {-5, "0:00:00"},
        {std::nan(""), "0:00:00"},
        {1e30, "213503982334601:07:00:15"},  // saturated at the largest count
    };
    for (const auto& c : cases) EXPECT_EQ(control::format_duration_long(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(control::format_minutes(75 * 60 + 3), "75:03");
}

TEST(InfoTexts, NothingOnAirShowsPlaceholdersAndTheTimeOfDay) {
    struct Case {
        const char* settings;
        int64_t wall;
        const char* clock;
    } cases[] = {
        {"", kMidnight + 15 * 3600 + 7 * 60 + 9, "3:07:09pm"},
        {"clock_24h=true", kMidnight + 15 * 3600 + 7 * 60 + 9, "15:07:09"},
        {"", kMidnight + 5, "12:00:05am"},
        {"clock_24h=true", kMidnight + 5, "00:00:05"},
        {"", kMidnight + 12 * 3600, "12:00:00pm"},
        {"", kMidnight - 1, "11:59:59pm"},
    };
    for (const auto& c : cases) {
        InfoRig r(c.settings);
        r.wall(c.wall);
        const InfoTexts t = r.texts();
        SCOPED_TRACE(c.clock);
        EXPECT_EQ(t.total, "--:--");
        EXPECT_EQ(t.up, "--:--");
        EXPECT_EQ(t.third, "--:--");
        EXPECT_EQ(t.end_time, "--:--");
        EXPECT_EQ(t.third_label, "Intro");
        EXPECT_FALSE(t.in_intro);
        EXPECT_EQ(t.clock, c.clock);
        EXPECT_EQ(t.clock_label, "Time");
        EXPECT_FALSE(t.clock_red);
        EXPECT_EQ(t.line1, "No playlist loaded");
        EXPECT_FALSE(t.alert);
        EXPECT_EQ(t.line2, "");
        EXPECT_EQ(t.title, std::vector<std::string>{"Nothing on air"});
    }
}

TEST(InfoTexts, SoundTimesIntroAndCountdown) {
    struct Case {
        const char* name;
        double length, pos;
        std::optional<double> item_intro, deck_intro;
        const char *total, *up, *third, *label;
        bool in_intro;
    } cases[] = {
        {"no intro", 61.9, 1.2, {}, {}, "1:01", "0:01", "1:01", "Down", false},
        {"inside the intro", 61.9, 2.1, 10.0, {}, "1:01", "0:02", "0:08", "Intro", true},
        {"deck's intro when the item has none", 61.9, 2.1, {}, 10.0, "1:01", "0:02", "0:08", "Intro", true},
        {"the item's intro wins", 61.9, 2.1, 5.0, 10.0, "1:01", "0:02", "0:03", "Intro", true},
        {"intro passed", 61.9, 12.0, 10.0, {}, "1:01", "0:12", "0:50", "Down", false},
        {"at the very end", 30.0, 30.0, {}, {}, "0:30", "0:30", "0:00", "Down", false},
        {"long sound", 75 * 60 + 3.9, 0.0, {}, {}, "75:03", "0:00", "75:04", "Down", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfoRig r;
        auto pl = playlist_of(2);
        if (c.item_intro) pl.items[0].cue = intro_cue(*c.item_intro);
        open_playlist(r.rig, std::move(pl));
        r.s().player.playout_mode = PlayoutMode::Manual;  // no estimate: the countdown is the sound's
        r.on_air(c.length, c.pos, 0, c.deck_intro ? std::optional(intro_cue(*c.deck_intro)) : std::nullopt);
        const InfoTexts t = r.texts();
        EXPECT_EQ(t.total, c.total);
        EXPECT_EQ(t.up, c.up);
        EXPECT_EQ(t.third, c.third);
        EXPECT_EQ(t.third_label, c.label);
        EXPECT_EQ(t.in_intro, c.in_intro);
    }
}

TEST(InfoTexts, DownCountsToTheNextEstimatedStart) {
    InfoRig r;
    auto pl = playlist_of(3);
    pl.items[1].duration = 100.0;
    open_playlist(r.rig, std::move(pl));
    r.s().player.playout_mode = PlayoutMode::Auto;
    r.s().player.next_item = 1;
    r.on_air(120.0, 10.0, 0);
    r.segue_at(95.5);  // the next item starts at the segue point, not at the end
    const InfoTexts t = r.texts();
    EXPECT_EQ(t.third, "1:26");  // 85.5 s rounded up
    EXPECT_EQ(t.third_label, "Down");
}

// Auto chains the next items into the run time (end time) and counts the
// playlist's remaining time down on the clock; Live Assist and Manual count
// the run time down.
TEST(InfoTexts, RunTimeByModeAndFlags) {
    struct Case {
        const char* name;
        PlayoutMode mode;
        bool on_air_stop, next_fad, third_fad;
        int64_t wall;          // seconds after midnight
        const char* end_time;  // 12-hour form
        const char* clock;
    } cases[] = {
        // pos 60, end point 180, next full span 200, then a row with Fad.
                // Auto's clock: 120 s to the out point plus 200 + 300 + 400 waiting.
        {"auto chains to the Fad row", PlayoutMode::Auto, false, false, true, 9 * 3600, "9:05:20", "0:17:00"},
        {"auto ignores Stop", PlayoutMode::Auto, true, false, true, 9 * 3600, "9:05:20", "0:17:00"},
        {"auto stops at a Fad next item", PlayoutMode::Auto, false, true, false, 9 * 3600, "9:02:20", "0:17:00"},
        {"live assist chains", PlayoutMode::LiveAssist, false, false, true, 9 * 3600, "9:05:20", "0:05:20"},
        {"live assist, Stop on air", PlayoutMode::LiveAssist, true, false, true, 9 * 3600, "9:02:20", "0:02:20"},
        {"manual never chains", PlayoutMode::Manual, false, false, false, 9 * 3600, "9:02:20", "0:02:20"},
        {"past midnight", PlayoutMode::LiveAssist, false, false, true, 23 * 3600 + 58 * 60, "12:03:20", "0:05:20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfoRig r;
        auto pl = playlist_of(4);
        pl.items[0].stop = c.on_air_stop;
        pl.items[1].duration = 200.0;
        pl.items[1].fad = c.next_fad;
        pl.items[2].duration = 300.0;
        pl.items[2].fad = c.third_fad;
        pl.items[3].duration = 400.0;
        open_playlist(r.rig, std::move(pl));
        r.s().player.playout_mode = c.mode;
        r.s().player.next_item = 1;
        playlist::CueInfo cue;
        cue.auto_out_point = 180.0;
        r.on_air(200.0, 60.0, 0, cue);
        r.wall(kMidnight + c.wall);
        const InfoTexts t = r.texts();
        EXPECT_EQ(t.end_time, c.end_time);
        EXPECT_EQ(t.clock, c.clock);
        EXPECT_EQ(t.clock_label, "Down");
        EXPECT_FALSE(t.clock_red);
    }
}

TEST(InfoTexts, ChainUsesSegueSpansAndEndsWithAFullSpan) {
    InfoRig r("clock_24h=true");
    auto pl = playlist_of(5);
    pl.items[1].duration = 100.0;
    pl.items[1].cue = playlist::CueInfo{};
    pl.items[1].cue->auto_start_point = 2.0;
    pl.items[1].cue->auto_out_point = 90.0;  // segue span 88, full span 98
    pl.items[2].state = ItemState::note();   // skipped over
    pl.items[3].state = ItemState::played();  // skipped over
    pl.items[4].duration = 50.0;             // last: full span
    open_playlist(r.rig, std::move(pl));
    r.s().player.playout_mode = PlayoutMode::LiveAssist;
    r.s().player.next_item = 1;
    r.on_air(30.0, 10.0, 0);
    r.wall(kRigUnixBase);
    // 20 + 88 + 50 = 158 s after 09:00:00.
    EXPECT_EQ(r.texts().end_time, "09:02:38");
}

TEST(InfoTexts, ALoopingPlaylistChainsOnFromTheTop) {
    struct Case {
        const char* name;
        PlayoutMode mode;
        std::optional<size_t> stop_row;
        const char* end_time;
    } cases[] = {
        // 10 s left of row 1, then rows 2 and 3, then the played row 0
        // from the top, whose Stop flag ends the run.
        {"goes on from the top", PlayoutMode::LiveAssist, 0, "09:00:40"},
        {"stops at the last row", PlayoutMode::LiveAssist, 3, "09:00:30"},
        // Auto ignores Stop and would chain for ever: the walk is bounded
        // to one start per row (2, 3, 0 and the on-air row 1 again).
        {"auto is bounded", PlayoutMode::Auto, 0, "09:00:50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfoRig r("clock_24h=true");
        auto pl = playlist_of(4, true);
        for (auto& item : pl.items) item.duration = 10.0;
        pl.items[0].state = ItemState::played();
        if (c.stop_row) pl.items[*c.stop_row].stop = true;
        open_playlist(r.rig, std::move(pl));
        r.s().player.playout_mode = c.mode;
        r.s().player.next_item = 2;
        r.on_air(10.0, 0.0, 1);
        r.wall(kRigUnixBase);
        EXPECT_EQ(r.texts().end_time, c.end_time);
    }
}

TEST(InfoTexts, ALoopingPlaylistComesRoundPastALongRunOfPlayedRows) {
    // 300 rows, 0-289 played, 290 on air with 10 s left, 291-299 of 10 s
    // each to come; the lap goes on from the top at the played row 0, whose
    // Stop flag (Live Assist) ends the run there, or, with the Stop on the
    // last row, at row 299.
    struct Case {
        size_t stop_row;
        const char* end_time;
    } cases[] = {{0, "09:01:50"}, {299, "09:01:40"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop_row);
        InfoRig r("clock_24h=true");
        auto pl = playlist_of(300, true);
        for (size_t i = 0; i < 300; ++i) {
            pl.items[i].duration = 10.0;
            if (i < 290) pl.items[i].state = ItemState::played();
        }
        pl.items[c.stop_row].stop = true;
        open_playlist(r.rig, std::move(pl));
        r.s().player.playout_mode = PlayoutMode::LiveAssist;
        r.s().player.next_item = 291;
        r.on_air(10.0, 0.0, 290);
        r.wall(kRigUnixBase);
        EXPECT_EQ(r.texts().end_time, c.end_time);
    }
}

TEST(InfoTexts, ManualCountdownTurnsRedUnderTenSeconds) {
    struct Case {
        double pos;
        const char* clock;
        bool red;
    } cases[] = {{50.0, "0:00:10", false}, {50.5, "0:00:10", true}, {60.0, "0:00:00", true}, {65.0, "0:00:00", true}};
    for (const auto& c : cases) {
        InfoRig r;
        open_playlist(r.rig, playlist_of(2));
        r.s().player.playout_mode = PlayoutMode::Manual;
        r.on_air(60.0, c.pos, 0);
        const InfoTexts t = r.texts();
        EXPECT_EQ(t.clock, c.clock) << c.pos;
        EXPECT_EQ(t.clock_red, c.red) << c.pos;
    }
}

TEST(InfoTexts, AnUnlinkedSoundHasNoRunTime) {
    InfoRig r("clock_24h=true");
    r.on_air(60.0, 10.0, std::nullopt);
    r.wall(kRigUnixBase);
    const InfoTexts t = r.texts();
    EXPECT_EQ(t.clock, "09:00:00");
    EXPECT_EQ(t.clock_label, "Time");
    EXPECT_EQ(t.end_time, "09:00:50");  // the sound's own end
}

TEST(InfoTexts, FirstLineByRule) {
    struct Case {
        const char* name;
        std::optional<int64_t> message_age;  // seconds
        bool error, playlist, daily;
        const char* line1;
        bool alert;
    } cases[] = {
        {"fresh message", 599, true, true, true, "Audio device opened at 08:50:01", true},
        {"message 600 s old", 600, true, true, true, "Can't read show.m3u", true},
        {"message from a clock set back", -30, false, false, false, "Audio device opened at 09:00:30", true},
        {"error", {}, true, true, true, "Can't read show.m3u", true},
        {"playlist", {}, false, true, true, "test.pltxt", false},
        {"daily status", {}, false, false, true, "No playlist for today", false},
        {"nothing", {}, false, false, false, "No playlist loaded", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfoRig r;
        r.wall(kRigUnixBase);
        if (c.message_age)
            r.s().status_message = app::StatusMessage{"Audio device opened", (kRigUnixBase - *c.message_age) * 1'000'000'000LL};
        if (c.error) r.s().player.playlist_error = "Can't read show.m3u";
        if (c.playlist) open_playlist(r.rig, playlist_of(1));
        if (c.daily) r.s().player.daily_status = "No playlist for today";
        const InfoTexts t = r.texts();
        EXPECT_EQ(t.line1, c.line1);
        EXPECT_EQ(t.alert, c.alert);
    }
}

TEST(InfoTexts, SecondLineCountsWhatIsLeft) {
    struct Case {
        const char* name;
        std::optional<size_t> next;
        const char* line2;
    } cases[] = {
        {"with a remaining time", 6, "4 to go of 8  ·  0:04:00  ·  1 missing"},
        {"without a position", std::nullopt, "4 to go of 8  ·  1 missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfoRig r;
        auto pl = playlist_of(10);
        const ItemState states[10] = {ItemState::note(),   ItemState::played(), ItemState::played(),
                                      ItemState::played(), ItemState::note(),   ItemState::failed("gone"),
                                      ItemState::waiting(), ItemState::waiting(), ItemState::waiting(),
                                      ItemState::waiting()};
        for (size_t i = 0; i < 10; ++i) {
            pl.items[i].state = states[i];
            pl.items[i].duration = 60.0;
        }
        open_playlist(r.rig, std::move(pl));
        r.s().player.next_item = c.next;
        EXPECT_EQ(r.texts().line2, c.line2);
    }
    InfoRig r;
    open_playlist(r.rig, playlist_of(2));
    r.s().player.next_item = 0;
    EXPECT_EQ(r.texts().line2, "2 to go of 2  ·  0:00:00");  // lengths not known yet
}

// The counts are kept as rows change, not walked every frame: after each
// edit the texts equal those a count of every row gives, and only an edit
// that adds, removes or moves rows (or another playlist) makes them count
// every row again.
TEST(InfoTexts, SecondLineCountsKeptAsRowsChangeEqualAWalkOfEveryRow) {
    InfoRig r;
    auto& s = r.s();
    auto pl = playlist_of(12);
    for (auto& item : pl.items) item.duration = 30.0;
    open_playlist(r.rig, std::move(pl));
    s.player.next_item = 0;
    r.on_air(120.0, 3.0, 0);
    auto items = [&]() -> playlist::ItemList& { return s.player.playlist->items; };
    struct Edit {
        const char* what;
        std::function<void()> edit;
        size_t walks;  // counts of every row the edit costs
    };
    const Edit edits[] = {
        {"none", [] {}, 0},
        {"a scan fails a row", [&] { items()[4].state = ItemState::failed("File not found"); }, 0},
        {"a row loads and goes on air",
         [&] {
             items()[1].state = ItemState::loading(5);
             items()[1].state = ItemState::in_player(5);
         },
         0},
        {"rows played and skipped",
         [&] {
             items()[0].state = ItemState::played();
             items()[2].state = ItemState::skipped();
         },
         0},
        {"a note, and a failed row played again",
         [&] {
             items().back().state = ItemState::note();
             items()[4].state = ItemState::waiting();
         },
         0},
        {"a row moved", [&] { items().move(9, 0); }, 1},
        {"a row removed", [&] { items().erase(items().begin() + 3); }, 1},
        {"a row inserted", [&] { items().insert(items().begin() + 2, playlist::new_playlist_item("/m/x.wav")); }, 1},
        {"every row played through an iteration",
         [&] {
             for (auto& item : items()) item.state = ItemState::played();
         },
         1},
        {"another playlist", [&] { open_playlist(r.rig, playlist_of(5)); }, 1},
    };
    (void)r.texts();
    size_t walks = s.playlist_counts.full_counts();
    for (const auto& [what, edit, edit_walks] : edits) {
        SCOPED_TRACE(what);
        edit();
        const InfoTexts kept = r.texts();
        EXPECT_EQ(s.playlist_counts.full_counts(), walks + edit_walks);
        walks = s.playlist_counts.full_counts();
        // The same texts from counts that start from nothing (a walk of
        // every row); the kept ones are put back for the next edit.
        const control::PlaylistCounts held = s.playlist_counts;
        s.playlist_counts = {};
        EXPECT_EQ(kept, r.texts());
        s.playlist_counts = held;
    }
}

// The panel adds up the remaining time in its own walk over the rows; it
// must say what the player's estimate says.
TEST(InfoTexts, RemainingTimeIsThePlayersEstimate) {
    struct Case {
        const char* name;
        bool on_air;
        std::optional<size_t> linked_row;
        std::optional<size_t> next;
    } cases[] = {
        {"on air, linked", true, 2, 3},
        {"on air, not linked", true, std::nullopt, 4},
        {"nothing on air", false, std::nullopt, 5},
        {"no position", false, std::nullopt, std::nullopt},
        {"on air at the last row", true, 9, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfoRig r;
        auto pl = playlist_of(10);
        for (size_t i = 0; i < 10; ++i) {
            pl.items[i].duration = 30.0 + 7.3 * double(i);
            if (i % 3 == 0) {
                pl.items[i].cue = playlist::CueInfo{};
                pl.items[i].cue->auto_start_point = 1.25;
                pl.items[i].cue->auto_out_point = 20.0 + double(i);
            }
        }
        pl.items[1].state = ItemState::played();
        pl.items[6].state = ItemState::failed("gone");
        pl.items[7].state = ItemState::note();
        open_playlist(r.rig, std::move(pl));
        r.s().player.next_item = c.next;
        if (c.on_air) r.on_air(61.0, 12.5, c.linked_row);
        auto ctx = app::player_context(r.s());
        const auto expected = player::playlist_time_remaining(ctx);
        const std::string line2 = r.texts().line2;
        if (expected) {
            EXPECT_NE(line2.find("  ·  " + control::format_duration_long(*expected)), std::string::npos) << line2;
        } else {
            EXPECT_EQ(line2.find(":"), std::string::npos) << line2;
        }
    }
}

TEST(InfoTexts, PendingStartLine) {
    struct Case {
        int64_t wall;  // seconds after midnight
        uint32_t at;
        const char* line;
    } cases[] = {
        {9 * 3600, 10 * 3600 + 30 * 60, "Starts at 10:30:00 (in 1:30:00)"},
        {9 * 3600 + 1, 9 * 3600, "Starts at 09:00:00 (in 0:00:00)"},
        {23 * 3600 + 59 * 60, 5 * 60, "Starts at 00:05:00 (in 0:00:00)"},  // tomorrow's time counts within today
        {0, 0, "Starts at 00:00:00 (in 0:00:00)"},
    };
    for (const auto& c : cases) {
        InfoRig r;
        r.wall(kMidnight + c.wall);
        r.s().player.timed_start = player::TimedStart{player::TimedStart::Kind::At, c.at};
        EXPECT_EQ(r.texts().title, std::vector<std::string>{c.line});
    }
    InfoRig r;
    r.s().player.timed_start = player::TimedStart{player::TimedStart::Kind::Now, 0};
    EXPECT_EQ(r.texts().title, std::vector<std::string>{"Nothing on air"});
}

TEST(InfoTexts, TitleLinesOfTheTrackOnAir) {
    const auto entry = [](std::string key, std::string value) {
        return playlist::CompanionEntry{"INFO", std::move(key), std::move(value)};
    };
    struct Case {
        const char* name;
        std::vector<playlist::CompanionEntry> entries;
        bool linked;
        std::vector<std::string> title;
    } cases[] = {
        {"linked, all details",
         {entry("ARTIST", "The Band"), entry("album", "First"), entry("Year", ""), entry("Year", "1999"),
          entry("composer", "Someone"), entry("LABEL", "Rec")},
         true,
         {"The Band", "Player 1 · 3:05 · First · Someone · Rec · scheduled 09:05 · started 09:04:58",
          "Next point 2:55 · outro 10 s · lead-in 250 ms", "48.0 kHz · 2 ch · decoded in 0.3 s",
          "/nowhere/item0.wav"}},
        {"an empty artist gives the item's title",
         {entry("artist", ""), entry("artist", "Later")},
         true,
         {"Song Zero", "Player 1 · 3:05 · scheduled 09:05 · started 09:04:58",
          "Next point 2:55 · outro 10 s · lead-in 250 ms", "48.0 kHz · 2 ch · decoded in 0.3 s",
          "/nowhere/item0.wav"}},
        {"not linked: the sound's name",
         {},
         false,
         {"flat.wav", "Player 1 · 3:05", "Next point 2:55 · outro 10 s · lead-in 250 ms",
          "48.0 kHz · 2 ch · decoded in 0.3 s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InfoRig r;
        auto pl = playlist_of(2);
        pl.items[0].title = "Song Zero";
        pl.items[0].sched = "09:05";
        pl.items[0].played_start = "09:04:58";
        open_playlist(r.rig, std::move(pl));
        playlist::CueInfo cue;
        cue.entries = c.entries;
        r.on_air(185.0, 1.0, c.linked ? std::optional<size_t>(0) : std::nullopt, cue);
        r.segue_at(175.0);
        r.s().decks[4].sound->lead_in_frame = 12000;
        r.s().decks[4].sound->decode_time = 0.3f;
        EXPECT_EQ(r.texts().title, c.title);
    }
}

TEST(InfoTexts, TheSecondPlaylistDeckIsPlayerTwo) {
    InfoRig r;
    put_sound(r.rig, 5, flat_sound(4800), std::nullopt);
    r.s().decks[5].control()->request_start(false, kNone64);
    r.rig.advance(20);
    const InfoTexts t = r.texts();
    ASSERT_GE(t.title.size(), 2u);
    EXPECT_EQ(t.title[1], "Player 2 · 0:00");
}

// The panel keeps one InfoTexts and rebuilds it every frame: the result
// must equal a fresh build whatever the previous frame left in it, and an
// unchanged frame must not allocate for its texts.
TEST(InfoTexts, RebuildingInPlaceMatchesAFreshBuildWithoutAllocating) {
    InfoRig r;
    auto pl = playlist_of(3);
    pl.items[0].title = "A title long enough to live on the heap, not in the string";
    open_playlist(r.rig, std::move(pl));
    r.s().player.playout_mode = PlayoutMode::Manual;
    r.s().set_status("Something happened that is worth a long status line");
    r.on_air(120.0, 3.0, 0);

    InfoTexts kept;
    build_info_texts(r.s(), kept);
    EXPECT_EQ(kept, build_info_texts(r.s()));

    {
        AllocationScope scope;
        build_info_texts(r.s(), kept);
        EXPECT_EQ(scope.allocations(), 0u);
    }

    // Fewer title lines and shorter texts: nothing of the last frame stays.
    reset_deck(r.s().decks, r.s().share(), 4);
    r.s().status_message.reset();
    build_info_texts(r.s(), kept);
    EXPECT_EQ(kept, build_info_texts(r.s()));
    EXPECT_EQ(kept.title, std::vector<std::string>{"Nothing on air"});
}

}  // namespace
}  // namespace vyr::test
