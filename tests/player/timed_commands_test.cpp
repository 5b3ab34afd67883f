// Timed commands on a live player: parsing, answers that say what really
// happened, and loading a playlist while an item stays on air.
#include <gtest/gtest.h>

#include "player/timed_commands.h"
#include "player_rig.h"
#include "support/temp_dir.h"

namespace vyr::player {
namespace {

using playlist::ItemState;
using test::PlayerRig;

// A line is split at semicolons, blank parts give no answer of their own, and the other answers
// are joined with a comma and a space. Command names are matched in any case and echoed in
// capitals when unknown. A port that can't be used is echoed as typed, so the overlong number is
// refused and not wrapped to some valid port.
TEST(TimedCommands, LinesAndNames) {
    struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"", "nothing to do"},
        {" ; ;  ", "nothing to do"},
        {"auto_on ; ;AUTO_OFF", "Auto, nothing to start, Live Assist"},
        {"/x", ": not a command VYR knows yet"},
        {"jump/3", "JUMP: not a command VYR knows yet"},
        {"PLAY_DECK/0", "PLAY_DECK: no port 0"},
        {"PLAY_DECK/5", "PLAY_DECK: no port 5"},
        {"PLAY_DECK/-1", "PLAY_DECK: no port -1"},
        {"PLAY_DECK/x", "PLAY_DECK: no port x"},
        {"PLAY_DECK", "PLAY_DECK: no port "},
        {"PLAY_DECK/99999999999999999999999", "PLAY_DECK: no port 99999999999999999999999"},
        {"play_deck/ 3", "Port 3"},
        {"PLAY_DECK/+2", "Port 2"},
        {"PLAY_DECK/04", "Port 4: nothing to play"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        PlayerRig rig;
        // Ports count from 1 and decks from 0, so these two fill ports 2 and 3. That is why "/ 3"
        // and "/+2" start something, while "/04" names a valid port whose deck 3 is empty.
        rig.put(1, 48000);
        rig.put(2, 48000);
        EXPECT_EQ(run_timed_command(rig.ctx, c.line), c.answer);
    }
    // The answers alone don't show the state left behind: the commands run left to right, so the
    // later AUTO_OFF decides the mode.
    PlayerRig rig;
    run_timed_command(rig.ctx, "auto_on ; ;AUTO_OFF");
    EXPECT_EQ(rig.player.playout_mode, PlayoutMode::LiveAssist);
}

TEST(TimedCommands, PlayDeckSaysWhatThePortDid) {
    PlayerRig rig;
    rig.put(0, 48000);
    EXPECT_EQ(run_timed_command(rig.ctx, "PLAY_DECK/1"), "Port 1");
    // The start is only a request until output is pulled; after this pull the port is playing, and
    // the same command fades it instead.
    rig.pull(480);
    EXPECT_EQ(run_timed_command(rig.ctx, "PLAY_DECK/1"), "Port 1 fading out");
    // The sound is still on the deck, but one that has ended counts as nothing to play.
    rig.decks[0].ended = true;
    EXPECT_EQ(run_timed_command(rig.ctx, "PLAY_DECK/1"), "Port 1: nothing to play");
}

TEST(TimedCommands, AutoOnStartsOnlyWhatCanStart) {
    PlayerRig rig;
    // No playlist: nothing starts, and the answer says so.
    EXPECT_EQ(run_timed_command(rig.ctx, "AUTO_ON"), "Auto, nothing to start");
    EXPECT_EQ(rig.player.playout_mode, PlayoutMode::Auto);
    // A waiting item loaded on a deck starts.
    playlist::Playlist pl;
    pl.items.push_back(test::item_of("a.wav", 1.0));
    pl.items.push_back(test::item_of("b.wav", 1.0));
    rig.player.playlist = std::move(pl);
    rig.player.next_item = 0;
    // The last argument ties the deck to playlist row 0, the next item.
    rig.put(5, 48000, 0);
    EXPECT_EQ(run_timed_command(rig.ctx, "AUTO_ON"), "Auto, started");
    rig.pull(480);
    EXPECT_TRUE(rig.decks[5].playing());
    // A playlist deck playing out (even fading) means nothing new starts.
    rig.decks[5].control()->request_fade(3000);
    // A short pull takes up the fade without finishing it, so deck 5 is still sounding when the
    // command comes again.
    rig.pull(480);
    rig.player.next_item = 1;
    EXPECT_EQ(run_timed_command(rig.ctx, "auto_on"), "Auto");
    // Row 1 is next and on no deck, so a start would have had to load it first.
    EXPECT_FALSE(rig.decks[4].loading);
}

TEST(TimedCommands, LoadPlaylistCarriesTheOnAirItemOver) {
    test::TempDir dir;
    dir.write("new.m3u", "one.wav\r\ntwo.wav\r\n");
    PlayerRig rig;
    rig.paths_text = "X:\\Lists => " + dir.path().string();
    rig.ctx.paths_text = rig.paths_text;
    playlist::Playlist old;
    // The item on air is the last of eight, so its row must change from 7 to 0 when it is carried
    // over.
    for (int i = 0; i < 8; ++i) old.items.push_back(test::item_of("old" + std::to_string(i) + ".wav", 3.0));
    old.items[7].stop = true;
    old.items[7].state = ItemState::in_player(5);
    rig.player.playlist = std::move(old);
    rig.put(5, 48000, 7);
    rig.start(5);
    rig.pull(480);
    rig.put(6, 48000, 3);  // idle: reset by the load
    EXPECT_EQ(run_timed_command(rig.ctx, "load_playlist/X:\\Lists\\new.m3u"), "loaded new.m3u (2 tracks)");
    const auto& items = rig.player.playlist->items;
    // The carried item comes before the file's two; the answer above counts only those two.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].path, "old7.wav");
    EXPECT_TRUE(items[0].stop);
    EXPECT_EQ(items[0].state, ItemState::in_player(5));
    // The deck's row has to move along with the item, or the end of the sound would be booked on
    // the wrong one.
    EXPECT_EQ(rig.decks[5].playlist_item, 0u);
    EXPECT_TRUE(rig.decks[5].playing());
    EXPECT_FALSE(rig.decks[6].sound);
    EXPECT_EQ(rig.player.next_item, 1u);

    const std::string missing = (dir / "gone.m3u").string();
    const auto answer = run_timed_command(rig.ctx, "LOAD_PLAYLIST/" + missing);
    // Only the start of the answer is compared, as the reason after the colon comes from the
    // failed read.
    EXPECT_EQ(answer.rfind("couldn't load " + missing + ": ", 0), 0u) << answer;
    EXPECT_TRUE(rig.player.playlist_error);
    EXPECT_EQ(rig.player.playlist->items.size(), 3u);  // the old playlist stays
}

TEST(TimedCommands, ALineWaitsAtLoadPlaylistAndTheRestActsOnTheNewPlaylist) {
    PlayerRig rig;
    rig.ctx.paths_text = "X:\\Lists => /lists";
    // Starting the line reads no file: it stops with the mapped path in load_path, and the caller
    // hands the result to finish_timed_load.
    TimedRun run = start_timed_command(rig.ctx, "AUTO_OFF; load_playlist/ X:\\Lists\\new.m3u ;AUTO_ON;");
    // The commands before it have run; its file waits to be read.
    EXPECT_EQ(run.answers, std::vector<std::string>{"Live Assist"});
    EXPECT_EQ(run.load_path, std::optional<std::string>("/lists/new.m3u"));
    EXPECT_EQ(rig.player.playout_mode, PlayoutMode::LiveAssist);

    playlist::Playlist read;
    read.name = "new.m3u";
    // No deck holds this item and no output is pulled, so "started" below is answered before
    // anything sounds.
    read.items.push_back(test::item_of("one.wav", 3.0));
    // The run is moved in and handed back, carrying the answers so far and the commands still to
    // do.
    run = finish_timed_load(rig.ctx, std::move(run), std::move(read));
    EXPECT_FALSE(run.load_path);
    ASSERT_TRUE(rig.player.playlist);
    EXPECT_EQ(rig.player.playlist->name, "new.m3u");
    // AUTO_ON ran after the install, on the new playlist.
    EXPECT_EQ(run.text(), "Live Assist, loaded new.m3u (1 tracks), Auto, started");
    EXPECT_EQ(rig.player.playout_mode, PlayoutMode::Auto);

    // A failed read answers for itself and the rest still runs.
    run = start_timed_command(rig.ctx, "LOAD_PLAYLIST/x.m3u;AUTO_OFF");
    run = finish_timed_load(rig.ctx, std::move(run), make_error("Can't read playlist: Not a regular file"));
    EXPECT_EQ(run.text(), "couldn't load x.m3u: Can't read playlist: Not a regular file, Live Assist");
}

}  // namespace
}  // namespace vyr::player
