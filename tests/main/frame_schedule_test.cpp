// The frame loop's clock-driven steps: timed events fired for the window
// between two frames, and the daily playlist looked for by date.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/daily_playlist.h"
#include "main/frame_loop.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "player/playlist_player.h"
#include "schedule/keys.h"

namespace vyr::test {
namespace {

using namespace std::chrono_literals;

// 2026-12-14 00:00:00 UTC, a Monday; the rig runs in UTC.
constexpr int64_t kDay = kRigUnixBase - 9 * 3600;
constexpr int64_t kNs = 1'000'000'000;

timed::TimedEvent event_at(uint32_t seconds_of_day, std::string command, std::string serial = {}) {
    timed::TimedEvent e = timed::default_timed_event();
    e.serial = std::move(serial);
    e.command = std::move(command);
    e.start = seconds_of_day;
    e.end = seconds_of_day;
    e.days.fill(true);
    return e;
}

constexpr uint32_t hms(uint32_t h, uint32_t m, uint32_t s) { return h * 3600 + m * 60 + s; }

// One timed check with the wall clock at `unix_ns`; returns the lines it
// wrote to standard error.
std::vector<std::string> check_at(FrameRig& rig, int64_t unix_ns) {
    rig.set_wall_clock(unix_ns / kNs, uint32_t(unix_ns % kNs));
    const size_t before = rig.errors.size();
    frame::check_timed_events(rig.s());
    return {rig.errors.begin() + ptrdiff_t(before), rig.errors.end()};
}

// Day 0 is 2026-12-14; `ms` counts from that day's midnight.
int64_t at_ms(int day, int64_t ms) { return (kDay + day * 86400) * kNs + ms * 1'000'000; }

TEST(TimedEvents, FireOncePerTriggerWithinTheWindowBetweenFrames) {
    const int64_t nine = int64_t(hms(9, 0, 0)) * 1000;
    const int64_t midnight = 86'400'000;
    struct Case {
        std::string name;
        uint32_t event_time;
        std::vector<int64_t> frames;  // unix ns
        std::vector<size_t> fired;    // lines written by each frame
    } cases[] = {
        {"just after", hms(9, 0, 0), {at_ms(0, nine - 10), at_ms(0, nine + 10)}, {0, 1}},
        {"exactly on time, then once more",
         hms(9, 0, 0),
         {at_ms(0, nine - 10), at_ms(0, nine), at_ms(0, nine + 10)},
         {0, 1, 0}},
        {"the first frame never fires", hms(9, 0, 0), {at_ms(0, nine)}, {0}},
        {"midnight belongs to the new day",
         hms(0, 0, 0),
         {at_ms(0, midnight - 10), at_ms(1, 10), at_ms(1, 30)},
         {0, 1, 0}},
        {"a gap of exactly 120 s still counts",
         hms(9, 0, 0),
         {at_ms(0, nine - 60'000), at_ms(0, nine + 60'000)},
         {0, 1}},
        {"suspended from 08:58 to 09:05",
         hms(9, 0, 0),
         {at_ms(0, nine - 120'000), at_ms(0, nine + 300'000), at_ms(0, nine + 300'020)},
         {0, 0, 0}},
        {"a gap a nanosecond over 120 s",
         hms(9, 0, 0),
         {at_ms(0, nine - 60'000), at_ms(0, nine + 60'000) + 1},
         {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        rig.s().timed_event_list = {event_at(c.event_time, "AUTO_OFF")};
        std::vector<size_t> fired;
        for (int64_t t : c.frames) fired.push_back(check_at(rig, t).size());
        EXPECT_EQ(fired, c.fired);
    }
}

TEST(TimedEvents, MessagesNameTheEventItsDueTimeAndWhatHappened) {
    FrameRig rig;
    std::vector<timed::TimedEvent> events(8, timed::default_timed_event());
    events[6] = event_at(hms(9, 0, 0), "AUTO_OFF", "Jingles");
    events[7] = event_at(hms(9, 0, 0), "AUTO_OFF");
    rig.s().timed_event_list = events;

    check_at(rig, at_ms(0, hms(8, 59, 59) * 1000LL));
    // The frame comes late in the second: the message still gives the due time.
    const int64_t now = at_ms(0, hms(9, 0, 0) * 1000LL + 900);
    const auto lines = check_at(rig, now);

    const std::vector<std::string> expected = {
        "Timed event 7 \u201cJingles\u201d at 09:00:00: Live Assist",
        "Timed event 8 at 09:00:00: Live Assist",
    };
    EXPECT_EQ(lines, expected);
    ASSERT_TRUE(rig.s().status_message);
    EXPECT_EQ(rig.s().status_message->text, expected.back());
    EXPECT_EQ(rig.s().status_message->set_at_unix_ns, now);
}

// LOAD_PLAYLIST in the middle of a segue: the old item still sounds out on
// one deck while the item on air plays on another. Only the deck on air is
// linked to the carried item at the top of the new playlist, so the end of
// the old tail leaves that item in its player; its own end marks it Played.
TEST(TimedEvents, LoadPlaylistDuringASegueLinksOnlyTheDeckOnAir) {
    FrameRig rig;
    auto& s = rig.s();
    const auto list = rig.dir.write("next.m3u", "/nowhere/a.wav\n/nowhere/b.wav\n");
    s.timed_event_list = {event_at(hms(9, 0, 30), "LOAD_PLAYLIST/" + list.string())};
    open_playlist(rig, playlist_of(3));
    auto& old_items = s.player.playlist->items;
    old_items[0].state = playlist::ItemState::in_player(4);
    old_items[1].state = playlist::ItemState::in_player(5);
    play_on_deck(rig, 4, 480000, 0);  // the old item's tail
    play_on_deck(rig, 5, 480000, 1);  // the item on air, started later
    rig.frame();
    s.decks[4].started_at = *s.decks[5].started_at - 1;
    ASSERT_EQ(player::on_air_playlist_deck(app::player_context(s)), 5u);

    rig.set_wall_clock(kDay + hms(9, 0, 31));
    rig.frame();
    rig.install_playlist_reads();  // the file is read on a worker
    const auto& items = s.player.playlist->items;
    ASSERT_EQ(items.size(), 3u) << "the timed event did not load the playlist";
    EXPECT_EQ(items[0].path, "/nowhere/item1.wav");
    EXPECT_EQ(items[0].state, playlist::ItemState::in_player(5));
    EXPECT_EQ(s.decks[5].playlist_item, 0u);
    EXPECT_EQ(s.decks[4].playlist_item, std::nullopt);
    EXPECT_TRUE(s.decks[4].playing());

    s.decks[4].control()->request_stop();  // the tail ends
    for (int i = 0; i < 3; ++i) rig.frame();
    ASSERT_FALSE(s.decks[4].playing());
    ASSERT_TRUE(s.decks[5].playing());
    EXPECT_EQ(items[0].state, playlist::ItemState::in_player(5));
    EXPECT_FALSE(items[0].played_stop);

    s.decks[5].control()->request_stop();
    for (int i = 0; i < 3; ++i) rig.frame();
    EXPECT_TRUE(items[0].state.is(playlist::ItemState::Kind::Played));
    EXPECT_TRUE(items[0].played_stop);
}

TEST(TimedEvents, EventsOfTheSameSecondRunInOrderEachSeeingTheLast) {
    FrameRig rig;
    const auto list = rig.dir.write("news.m3u", "/m/news.mp3\n/m/bed.mp3\n");
    // Slot 1 switches to Auto; slot 0 loads the playlist that Auto then starts.
    rig.s().timed_event_list = {event_at(hms(9, 0, 0), "LOAD_PLAYLIST/" + list.string()),
                                event_at(hms(9, 0, 0), "AUTO_ON")};
    check_at(rig, at_ms(0, hms(8, 59, 59) * 1000LL));
    const size_t before = rig.errors.size();
    // The file is read on a worker; the second event waits behind the first.
    EXPECT_TRUE(check_at(rig, at_ms(0, hms(9, 0, 0) * 1000LL)).empty());
    EXPECT_NE(rig.s().player.playout_mode, player::PlayoutMode::Auto);
    rig.install_playlist_reads();
    const std::vector<std::string> lines(rig.errors.begin() + ptrdiff_t(before), rig.errors.end());

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Timed event 1 at 09:00:00: loaded news.m3u (2 tracks)");
    EXPECT_EQ(lines[1], "Timed event 2 at 09:00:00: Auto, started");
    EXPECT_EQ(rig.s().player.playout_mode, player::PlayoutMode::Auto);
}

TEST(TimedEvents, AClockSetBackFiresNothingThenRunsTheRepeatedTimesAgain) {
    FrameRig rig;
    rig.s().timed_event_list = {event_at(hms(9, 0, 0), "AUTO_OFF")};
    const int64_t nine = hms(9, 0, 0) * 1000LL;
    std::vector<size_t> fired;
    for (int64_t ms : {nine - 1000, nine + 1000, nine - 30'000, nine - 500, nine + 500, nine + 1500})
        fired.push_back(check_at(rig, at_ms(0, ms)).size());
    EXPECT_EQ(fired, (std::vector<size_t>{0, 1, 0, 0, 1, 0}));
}

// Sets the process's time zone for one test and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(TimedEvents, TheHourRepeatedAtTheEndOfSummerTimeDoesNotFireTwice) {
    FrameRig rig;
    TimeZone berlin("Europe/Berlin");
    // 2026-10-25: at 03:00 summer time (01:00 UTC) the clocks go back to 02:00.
    const int64_t utc_midnight = 1792886400;  // 2026-10-25 00:00:00 UTC
    rig.s().timed_event_list = {event_at(hms(2, 30, 0), "AUTO_OFF", "Half past two"),
                                event_at(hms(3, 0, 0), "AUTO_ON", "Three")};
    std::vector<std::string> lines;
    // One frame a minute from 02:20 summer time to 03:10 winter time.
    for (int64_t t = utc_midnight + 20 * 60; t <= utc_midnight + 2 * 3600 + 10 * 60; t += 60) {
        auto got = check_at(rig, t * kNs);
        lines.insert(lines.end(), got.begin(), got.end());
    }
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("Timed event 1 \u201cHalf past two\u201d at 02:30:00: ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Timed event 2 \u201cThree\u201d at 03:00:00: ")) << lines[1];
}

TEST(TimedEvents, SwitchedOffTheyStillFollowTheClockAndMissNothingLater) {
    FrameRig rig({.settings_text = "timed_events=false\n"});
    ASSERT_FALSE(rig.s().settings.timed_events);
    rig.s().timed_event_list = {event_at(hms(9, 0, 0), "AUTO_OFF"), event_at(hms(9, 0, 3), "AUTO_OFF")};
    const int64_t nine = hms(9, 0, 0) * 1000LL;

    EXPECT_TRUE(check_at(rig, at_ms(0, nine - 1000)).empty());
    EXPECT_TRUE(check_at(rig, at_ms(0, nine + 1000)).empty());
    ASSERT_TRUE(rig.s().timed_check.last_check);
    EXPECT_EQ(rig.s().timed_check.last_check->second, hms(9, 0, 1));

    // Switched on again: what fell due meanwhile stays missed.
    rig.s().settings.timed_events = true;
    EXPECT_TRUE(check_at(rig, at_ms(0, nine + 2000)).empty());
    EXPECT_EQ(check_at(rig, at_ms(0, nine + 4000)),
              std::vector<std::string>{"Timed event 2 at 09:00:03: Live Assist"});
}

// --- daily playlist ----------------------------------------------------------------

// The daily playlist set up in a playlist folder of the rig's data folder,
// with today 2026-12-14.
struct DailyRig {
    FrameRig rig;
    std::filesystem::path folder;

    explicit DailyRig(std::string date_format = "%Y-%m-%d") {
        folder = rig.dir / "lists";
        std::filesystem::create_directories(folder);
        auto& s = rig.s().settings;
        s.daily = true;
        s.date_format = std::move(date_format);
        s.paths[schedule::index_of(schedule::PathKey::Playlist)] = "  " + folder.string() + " ";
    }
    app::AppState& s() { return rig.s(); }
    const std::string& status() { return rig.s().player.daily_status; }

    std::filesystem::path write(const std::string& name, const std::string& first_track = "/m/a.mp3") {
        const std::string ext = std::filesystem::path(name).extension().string();
        std::string body;
        if (ext == ".pls") body = "[playlist]\nFile1=" + first_track + "\nNumberOfEntries=1\n";
        else if (ext == ".pltxt" || ext == ".log") body = "[VYR PLAYLIST FORMAT 1]\n[ITEM 1]\nFilename=" + first_track + "\n";
        else body = first_track + "\n";
        return rig.dir.write("lists/" + name, body);
    }
    // The check, then its read installed as the next frame would.
    void tick(bool force = false) {
        app::daily_playlist_tick(rig.s(), force);
        rig.install_playlist_reads();
    }
    std::optional<std::string> playlist_name() {
        return s().player.playlist ? std::optional(s().player.playlist->name) : std::nullopt;
    }
};

constexpr std::chrono::year_month_day kToday{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{14}};
constexpr std::chrono::year_month_day kYesterday{std::chrono::year{2026}, std::chrono::month{12},
                                                 std::chrono::day{13}};

TEST(DailyPlaylist, CandidatesAreTriedInTheirOrderAndTheFirstFileWins) {
    DailyRig d;
    const std::vector<std::string> order = {"pls", "pltxt", "m3u8", "m3u", "txt", "log"};
    for (const auto& ext : order) d.write("2026-12-14." + ext, "/m/from-" + ext + ".mp3");

    for (const auto& ext : order) {
        SCOPED_TRACE(ext);
        const auto path = d.folder / ("2026-12-14." + ext);
        d.tick(true);
        EXPECT_EQ(d.status(), "Loaded " + path.string());
        EXPECT_EQ(d.playlist_name(), "2026-12-14." + ext);
        EXPECT_EQ(d.s().daily_date, kToday);
        // A folder named like a candidate does not count: the next one wins.
        std::filesystem::remove(path);
        std::filesystem::create_directories(path);
    }
    d.tick(true);
    EXPECT_EQ(d.status(), "No playlist for 2026-12-14 in the folder (checking every 30 s)");
}

TEST(DailyPlaylist, LoadsOnceADayAndThenLeavesThePlaylistAlone) {
    DailyRig d;
    d.write("2026-12-14.m3u");
    d.tick();
    EXPECT_EQ(d.playlist_name(), "2026-12-14.m3u");
    EXPECT_EQ(d.s().daily_date, kToday);

    // The user opens another playlist: the day's file is not loaded again.
    {
        auto ctx = app::player_context(d.s());
        player::set_playlist(ctx, playlist::playlist_from_entries("Selected files", {{"/m/x.mp3", {}}}), false);
    }
    d.rig.advance(40'000);
    d.tick();
    EXPECT_EQ(d.playlist_name(), "Selected files");
}

TEST(DailyPlaylist, OffMeansNoLookUnlessForced) {
    DailyRig d;
    d.s().settings.daily = false;
    d.write("2026-12-14.m3u");
    d.tick();
    EXPECT_FALSE(d.s().player.playlist);
    EXPECT_FALSE(d.s().daily_last_attempt);
    EXPECT_TRUE(d.status().empty());
    d.tick(true);
    EXPECT_EQ(d.playlist_name(), "2026-12-14.m3u");
}

TEST(DailyPlaylist, AMissingFileIsLookedForAgainEvery30Seconds) {
    DailyRig d;
    d.tick();
    const std::string missing = "No playlist for 2026-12-14 in the folder (checking every 30 s)";
    EXPECT_EQ(d.status(), missing);
    ASSERT_TRUE(d.s().daily_last_attempt);
    const uint64_t first_look = *d.s().daily_last_attempt;

    d.rig.advance(10'000);
    d.write("2026-12-14.m3u");
    d.tick();
    d.rig.advance(19'980);
    d.tick();
    EXPECT_FALSE(d.s().player.playlist);
    EXPECT_EQ(d.s().daily_last_attempt, first_look);

    d.rig.advance(20);  // 30 s after the first look
    d.tick();
    EXPECT_EQ(d.playlist_name(), "2026-12-14.m3u");
    EXPECT_EQ(d.s().daily_date, kToday);

    // A monotonic reading earlier than the last attempt waits too.
    DailyRig e;
    e.s().daily_last_attempt = e.s().now_ns() + 5'000'000'000;
    e.write("2026-12-14.m3u");
    e.tick();
    EXPECT_FALSE(e.s().player.playlist);
    EXPECT_TRUE(e.status().empty());
}

TEST(DailyPlaylist, AFileThatDoesNotLoadKeepsTheOldPlaylistAndIsRetried) {
    DailyRig d;
    d.write("2026-12-14.m3u", "# only a comment");
    {
        auto ctx = app::player_context(d.s());
        player::set_playlist(ctx, playlist::playlist_from_entries("Selected files", {{"/m/x.mp3", {}}}), false);
    }
    d.tick();
    EXPECT_EQ(d.status(), "2026-12-14: Playlist has no tracks");
    EXPECT_EQ(d.playlist_name(), "Selected files");
    EXPECT_FALSE(d.s().daily_date);

    d.write("2026-12-14.m3u", "/m/fixed.mp3");
    d.rig.advance(30'000);
    d.tick();
    EXPECT_EQ(d.playlist_name(), "2026-12-14.m3u");
}

TEST(DailyPlaylist, NoFolderOrAnInvalidPatternStillNameTheDay) {
    DailyRig bad("%Q %Y");
    bad.tick();
    EXPECT_EQ(bad.status(), "No playlist for 14-12-26 in the folder (checking every 30 s)");
    bad.write("14-12-26.txt");
    bad.tick(true);
    EXPECT_EQ(bad.playlist_name(), "14-12-26.txt");

    DailyRig none;
    none.s().settings.paths[schedule::index_of(schedule::PathKey::Playlist)] = "   ";
    none.write("2026-12-14.m3u");
    none.tick();
    EXPECT_EQ(none.status(), "No playlist for 2026-12-14 in the folder (checking every 30 s)");
    EXPECT_FALSE(none.s().player.playlist);
}


TEST(DailyPlaylist, ANewDayWaitsForThePlayingTrackUnlessForced) {
    DailyRig d;
    d.s().daily_date = kYesterday;
    d.write("2026-12-14.m3u");
    play_on_deck(d.rig, 5, kFrameRigRate / 10);  // 100 ms

    d.tick();
    EXPECT_EQ(d.status(), "New day: will load once the current track ends");
    EXPECT_FALSE(d.s().player.playlist);
    EXPECT_FALSE(d.s().daily_last_attempt);

    d.rig.advance(200);  // the track ends
    ASSERT_FALSE(d.s().decks[5].playing());
    d.tick();
    EXPECT_EQ(d.playlist_name(), "2026-12-14.m3u");
    EXPECT_EQ(d.s().daily_date, kToday);

    // Forced: loads again at once, whatever plays, and resets the playlist decks.
    play_on_deck(d.rig, 4, kFrameRigRate * 10);
    d.write("2026-12-14.m3u", "/m/replacement.mp3");
    d.tick(true);
    EXPECT_FALSE(d.s().decks[4].sound);
    ASSERT_TRUE(d.s().player.playlist);
    EXPECT_EQ(d.s().player.playlist->items.at(0).path, "/m/replacement.mp3");
}

TEST(DailyPlaylist, MidnightLoadsTheNewDaysPlaylistOnTheFirstFrameOfTheDay) {
    // Whole frames across midnight: the frame before it leaves the playlist
    // alone, the first one after it loads the new day's file.
    DailyRig d;
    d.s().daily_date = kToday;
    d.write("2026-12-15.m3u", "/m/tomorrow.mp3");
    d.rig.set_wall_clock(kRigUnixBase + 15 * 3600 - 1, 980'000'000);  // 2026-12-14 23:59:59.98
    d.rig.frame(0);
    EXPECT_FALSE(d.s().player.playlist);
    d.rig.frame_and_reads(40);  // 00:00:00.02
    ASSERT_TRUE(d.s().player.playlist);
    EXPECT_EQ(d.s().player.playlist->items.at(0).path, "/m/tomorrow.mp3");
    EXPECT_EQ(d.s().daily_date,
              (std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{15}}));
    EXPECT_EQ(d.status(), "Loaded " + (d.folder / "2026-12-15.m3u").string());
}

TEST(DailyPlaylist, TheFirstLookWithoutARememberedDayDoesNotWait) {
    DailyRig d;
    d.write("2026-12-14.m3u");
    play_on_deck(d.rig, 4, kFrameRigRate * 10);
    d.tick();
    EXPECT_EQ(d.playlist_name(), "2026-12-14.m3u");
}

}  // namespace
}  // namespace vyr::test
