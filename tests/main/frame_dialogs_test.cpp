// The frame loop taking the answers of its own file dialogs: a playlist
// file to open, audio files as a new playlist, audio files for a port's
// list; and one whole dialog run against a fake zenity first on PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/file_dialogs.h"
#include "main/frame_loop.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "player/playlist_player.h"
#include "portlist/port_lists.h"
#include "support/fake_zenity.h"

namespace vyr::test {
namespace {

using Paths = std::vector<std::filesystem::path>;
using Kind = playlist::ItemState::Kind;

// 2026-12-14 00:00:00 UTC.
constexpr int64_t kDay = kRigUnixBase - 9 * 3600;

// A pltxt playlist with a scheduled time per item.
std::string scheduled_list(const std::vector<std::pair<std::string, std::string>>& items) {
    // The format line has to come first, then one section per item, numbered from 1: the single
    // pair {"/m/x.mp3", "07:00"} gives [ITEM 1] with a Filename and a Sched Time line.
    std::string text = "[VYR PLAYLIST FORMAT 1]\n";
    for (size_t i = 0; i < items.size(); ++i)
        text += "[ITEM " + std::to_string(i + 1) + "]\nFilename=" + items[i].first + "\nSched Time=" +
                items[i].second + "\n";
    return text;
}

// Keeps the playlist's order. No open playlist and an open one without items both give an empty
// list, so tests that care about the difference check the playlist itself first.
std::vector<std::string> item_paths(const app::AppState& s) {
    std::vector<std::string> out;
    if (s.player.playlist)
        for (const auto& it : s.player.playlist->items) out.push_back(it.path);
    return out;
}


TEST(FrameDialogs, OpensOnlyTheFirstChosenPlaylistAtItsEntryForNow) {
    FrameRig rig;
    // kDay is kRigUnixBase less nine hours, so this puts the clock at exactly kRigUnixBase.
    rig.set_wall_clock(kDay + 9 * 3600);  // 09:00:00
    // The times lie on both sides of the clock: 08:00 and 08:59:30 have passed, 10:00 has not. The
    // latest one passed is index 1, which is the next item expected below.
    const auto first = rig.dir.write("lists/first.pltxt", scheduled_list({{"/m/a.mp3", "08:00"},
                                                                          {"/m/b.mp3", "08:59:30"},
                                                                          {"/m/c.mp3", "10:00"}}));
    const auto second = rig.dir.write("lists/second.pltxt", scheduled_list({{"/m/x.mp3", "07:00"}}));
    // Reading on past the first path would show: the second file would change the playlist's name,
    // and the missing one would leave an error.
    rig.dialogs.post_result("playlist", {first, second, rig.dir / "lists/missing.m3u"});

    frame::take_dialog_results(rig.s());

    const auto& s = rig.s();
    ASSERT_TRUE(s.player.playlist);
    EXPECT_EQ(s.player.playlist->name, "first.pltxt");
    EXPECT_EQ(item_paths(s), (std::vector<std::string>{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}));
    EXPECT_FALSE(s.player.playlist_error);
    // Started from the entry whose time is current, with time_start on.
    EXPECT_EQ(s.player.next_item, 1u);
    EXPECT_TRUE(s.player.playlist->items[0].state.is(Kind::Skipped));
    EXPECT_EQ(s.player.timed_start.kind, player::TimedStart::Kind::Now);
    // The answer was taken whole.
    EXPECT_EQ(rig.dialogs.take_dialog_result("playlist"), std::nullopt);
}

TEST(FrameDialogs, APlaylistThatDoesNotLoadShowsWhyAndKeepsTheOpenOne) {
    FrameRig rig;
    // The list to be kept comes in through the frame's own path too, as an answer under the
    // "files" key.
    rig.dialogs.post_result("files", {"/m/keep.mp3"});
    frame::take_dialog_results(rig.s());
    ASSERT_TRUE(rig.s().player.playlist);

    struct Case {
        std::string name;
        std::optional<std::string> body;  // none: the file does not exist
        std::string error_start;
    } cases[] = {
        {"missing.m3u", std::nullopt, "Can't read playlist: "},
        {"empty.m3u", std::string("# nothing here\n"), "Playlist has no tracks"},
    };
    // One rig serves both cases, so the second begins with the first one's error still set. The
    // different expected text shows that each failure replaces the message before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a body the path is only put together and nothing is written, so the read itself
        // fails. The other file can be read but holds just a comment line.
        const auto path = c.body ? rig.dir.write(c.name, *c.body) : rig.dir / c.name;
        rig.dialogs.post_result("playlist", {path});
        frame::take_dialog_results(rig.s());
        const auto& s = rig.s();
        // Has to stop the test when it fails, as the next line dereferences the error.
        ASSERT_TRUE(s.player.playlist_error);
        EXPECT_TRUE(s.player.playlist_error->starts_with(c.error_start)) << *s.player.playlist_error;
        EXPECT_EQ(s.player.playlist->name, "Selected files");
        EXPECT_EQ(item_paths(s), std::vector<std::string>{"/m/keep.mp3"});
    }
}

TEST(FrameDialogs, CancelledDialogsChangeNothingAndOtherKeysWait) {
    FrameRig rig;
    // An empty list of paths is the answer of a dialog closed without a choice.
    for (const char* key : {"playlist", "files", "port0", "port1", "port2", "port3"}) rig.dialogs.post_result(key, {});
    rig.dialogs.post_result("box_file", {"/m/for-the-button-editor.mp3"});

    frame::take_dialog_results(rig.s());

    const auto& s = rig.s();
    EXPECT_FALSE(s.player.playlist);
    EXPECT_FALSE(s.player.playlist_error);
    for (size_t port = 0; port < engine::kPortCount; ++port) {
        EXPECT_FALSE(s.decks[port].loading) << port;
        EXPECT_TRUE(portlist::port_list_entries(s.ports, port).empty()) << port;
    }
    EXPECT_TRUE(s.box_notice.empty());
    // Cancelled answers are taken like any other; a key of another view is not.
    for (const char* key : {"playlist", "files", "port0", "port3"})
        EXPECT_EQ(rig.dialogs.take_dialog_result(key), std::nullopt) << key;
    // The answer must still be there with its path: had the frame taken keys it does not serve,
    // the button editor would never get its file.
    EXPECT_EQ(rig.dialogs.take_dialog_result("box_file"), Paths{"/m/for-the-button-editor.mp3"});
}

TEST(FrameDialogs, SelectedFilesReplaceAPlayingPlaylistWithoutStartingAnything) {
    FrameRig rig;
    rig.dialogs.post_result("files", {"/m/old1.mp3", "/m/old2.mp3"});
    frame::take_dialog_results(rig.s());
    play_on_deck(rig, 4, kFrameRigRate * 10, 0);
    // A leftover error is planted here so that its clearing by the new list can be seen.
    rig.s().player.playlist_error = "Can't read playlist: earlier failure";

    // The names are out of alphabetical order on purpose: sorting them would give a, b, c and fail
    // the comparison below.
    rig.dialogs.post_result("files", {"/m/c.mp3", "/m/a.mp3", "/m/b.mp3"});
    frame::take_dialog_results(rig.s());

    const auto& s = rig.s();
    ASSERT_TRUE(s.player.playlist);
    EXPECT_EQ(s.player.playlist->name, "Selected files");
    EXPECT_EQ(item_paths(s), (std::vector<std::string>{"/m/c.mp3", "/m/a.mp3", "/m/b.mp3"}));
    EXPECT_FALSE(s.player.playlist->source);
    EXPECT_FALSE(s.player.playlist_error);
    // The playing deck was reset; nothing starts or loads by itself.
    for (size_t d = 4; d <= 6; ++d) {
        EXPECT_FALSE(s.decks[d].sound) << d;
        EXPECT_FALSE(s.decks[d].loading) << d;
    }
    // The first row is only made ready as the next item. A playlist file opened with scheduled
    // times gets a timed start as well; this list must not.
    EXPECT_EQ(s.player.next_item, 0u);
    EXPECT_EQ(s.player.timed_start.kind, player::TimedStart::Kind::None);
}

// The count: t1 goes straight to the idle deck, t2 to t8 fill the seven places of the list, and t9
// and t10 are refused.
TEST(FrameDialogs, TenFilesForAnIdlePortLoadOneQueueSevenAndRefuseTheRest) {
    FrameRig rig;
    Paths chosen;
    for (int i = 1; i <= 10; ++i) chosen.emplace_back("/m/t" + std::to_string(i) + ".mp3");
    rig.dialogs.post_result("port0", chosen);

    frame::take_dialog_results(rig.s());

    const auto& s = rig.s();
    EXPECT_TRUE(s.decks[0].loading);
    EXPECT_EQ(s.decks[0].path, std::filesystem::path("/m/t1.mp3"));
    const auto entries = portlist::port_list_entries(s.ports, 0);
    ASSERT_EQ(entries.size(), 7u);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entry 0 is t2 because t1 is on the deck, hence the offset of 2; the last entry, index 6,
        // is t8.
        EXPECT_EQ(entries[i].path, "/m/t" + std::to_string(i + 2) + ".mp3");
        EXPECT_EQ(entries[i].title, "t" + std::to_string(i + 2));
    }
    // The eight are the loading sound plus the seven waiting. The notice counts ports from 1, so
    // index 0 reads as Port 1.
    EXPECT_EQ(s.box_notice, "Port 1 has 8 items already");
    // Files refused by one port must not spill over to its neighbours.
    for (size_t port = 1; port < engine::kPortCount; ++port) EXPECT_FALSE(s.decks[port].loading) << port;
}

TEST(FrameDialogs, PortAnswersOfOneFrameAreAllTakenLowerPortFirst) {
    FrameRig rig;
    // Posted in the other order: the frame still serves port 2 (index 2) first.
    rig.dialogs.post_result("port3", {"/m/for-port-4.mp3"});
    rig.dialogs.post_result("port2", {"/m/for-port-3.mp3"});

    frame::take_dialog_results(rig.s());

    const auto& s = rig.s();
    ASSERT_TRUE(s.decks[2].loading && s.decks[3].loading);
    EXPECT_EQ(s.decks[2].path, std::filesystem::path("/m/for-port-3.mp3"));
    EXPECT_EQ(s.decks[3].path, std::filesystem::path("/m/for-port-4.mp3"));
    // Both decks are loading after the one frame, so the order shows only in the generations: the
    // load started first has the smaller number.
    EXPECT_LT(s.decks[2].load_generation, s.decks[3].load_generation);
}

TEST(FrameDialogs, PortTitlesAreTheFileNamesWithoutTheirLastExtension) {
    FrameRig rig;
    const struct {
        std::string path;
        std::string title;
    } cases[] = {
        {"/m/a.b.mp3", "a.b"},
        {"/m/.jingle", ".jingle"},
        {"/m/no extension", "no extension"},
        {"D:\\Music\\Drop.wav", "Drop"},
        {"/m/folder/", ""},
        {"/m/bad\xff.mp3", "bad\xEF\xBF\xBD"},
    };
    // The idle deck takes this file, which leaves entry i of the list matching cases[i]. The six
    // cases also stay within the seven places, so none is refused.
    Paths chosen{"/m/first-loads-at-once.mp3"};
    for (const auto& c : cases) chosen.emplace_back(c.path);
    rig.dialogs.post_result("port1", chosen);

    frame::take_dialog_results(rig.s());

    const auto entries = portlist::port_list_entries(rig.s().ports, 1);
    // The loop below indexes cases by the number of entries, so a wrong count has to end the test
    // here.
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        // The path must stay byte for byte as chosen, even with the invalid byte 0xFF; only the
        // title shown gets the UTF-8 replacement character in its place.
        EXPECT_EQ(entries[i].path, cases[i].path);
        EXPECT_EQ(entries[i].title, cases[i].title) << cases[i].path;
    }
}

// --- a whole dialog through the fake zenity ----------------------------------------

TEST(FrameDialogs, AChosenPlaylistFromARealDialogThreadIsInstalledByTheNextFrame) {
    FrameRig rig;
    // The spaces and the dollar sign would be split or expanded by a shell if the path went
    // through one unquoted.
    const auto list = rig.dir.write("my lists/evening $show.m3u", "/m/one.mp3\n/m/two.mp3\n");
    {
        // The fake has to stay in place until the answer is in, since the dialog runs on its own
        // thread; hence the wait inside this block.
        FakeZenityOnPath zenity(list.string(), 0);
        dialogs::start_dialog(rig.dialogs, "playlist", dialogs::run_playlist_dialog, dialogs::DialogKind::PickFile,
                              rig.dir.path());
        ASSERT_TRUE(wait_for_answer(rig.dialogs));
    }
    // A whole frame instead of the single step, so this also covers that the loop itself takes the
    // answers.
    rig.frame();

    const auto& s = rig.s();
    ASSERT_TRUE(s.player.playlist) << s.player.playlist_error.value_or("");
    EXPECT_EQ(s.player.playlist->name, "evening $show.m3u");
    EXPECT_EQ(item_paths(s), (std::vector<std::string>{"/m/one.mp3", "/m/two.mp3"}));
}

TEST(FrameDialogs, ACancelledRealDialogLeavesEverythingAndAllowsTheNext) {
    FrameRig rig;
    {
        // Zenity ends with exit status 1 when its user cancels, and the fake is given the same.
        FakeZenityOnPath zenity("", 1);
        dialogs::start_dialog(rig.dialogs, "port0", dialogs::run_audio_dialog, dialogs::DialogKind::PickFiles);
        ASSERT_TRUE(wait_for_answer(rig.dialogs));
    }
    rig.frame();
    EXPECT_FALSE(rig.s().decks[0].loading);
    EXPECT_TRUE(portlist::port_list_entries(rig.s().ports, 0).empty());
    EXPECT_EQ(rig.dialogs.take_dialog_result("port0"), std::nullopt);
    // The open mark must be gone after a cancel as well, or no further dialog could be started.
    EXPECT_FALSE(rig.dialogs.is_dialog_open());
}

}  // namespace
}  // namespace vyr::test
