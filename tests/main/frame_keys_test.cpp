// The presenter's keys, driven through the frame's host as the toolkit
// delivers them: the function keys, Space, Esc and Shift+Esc, Ctrl+Q, F11,
// the folder search, and the gates that hold keys back. Sounds play on the
// test device, so "nothing starts again" is checked on the sounds
// themselves over several frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/deck_loader.h"
#include "main/frame_loop.h"
#include "main/frame_rig.h"
#include "paths/path_mapping.h"
#include "support/audio_fixtures.h"
#include "control/box_actions.h"
#include "support/eventually.h"
#include "support/hung_fifo.h"
#include "support/temp_dir.h"

namespace vyr::test {
namespace {

using frame::Key;

std::filesystem::path tone(double seconds = 5.0) {
    return make_audio({.format = AudioFormat::Wav, .seconds = seconds, .rate = 48000, .frequency = 440});
}

// Takes load results off the channel (the frame loop's own deck-load step
// may take them first); true once `deck` holds a sound. Waits for the
// loader thread, never for the wall clock to reach a mark.
bool drain_loads_until_loaded(FrameRig& rig, size_t deck, bool run_frames = false) {
    auto& s = rig.s();
    if (eventually([&] {
            if (run_frames) rig.frame();
            while (auto r = s.loads.receiver.try_recv())
                engine::apply_deck_load(s.decks, s.outputs(), std::move(*r));
            return bool(s.decks[deck].sound);
        }))
        return true;
    ADD_FAILURE() << "deck " << deck << " never got its sound";
    return false;
}

void load_now(FrameRig& rig, size_t deck, const std::filesystem::path& path) {
    auto& s = rig.s();
    engine::load_deck(s.loads, s.decks, s.share(), deck, path);
    ASSERT_TRUE(drain_loads_until_loaded(rig, deck));
}

// Loads a sound, presses Play on it and lets the audio side take the start.
void play_now(FrameRig& rig, size_t deck) {
    load_now(rig, deck, tone());
    auto ctx = app::player_context(rig.s());
    player::press_deck_play(ctx, deck);
    rig.frame();
    ASSERT_TRUE(rig.s().decks[deck].playing()) << "deck " << deck;
}

bool playing(FrameRig& rig, size_t deck) { return rig.s().decks[deck].playing(); }
bool fading(FrameRig& rig, size_t deck) {
    auto* c = rig.s().decks[deck].control();
    return c && (c->fading.load() || c->fade_request.load() != 0);
}

playlist::Playlist two_item_playlist() {
    playlist::Playlist pl;
    pl.name = "test.m3u";
    for (int i = 0; i < 2; ++i) {
        playlist::PlaylistItem item;
        item.path = tone().string();
        item.title = "Item " + std::to_string(i);
        pl.items.push_back(item);
    }
    return pl;
}

void open_playlist(FrameRig& rig) {
    rig.s().player.playlist = two_item_playlist();
    rig.s().player.next_item = 0;
}

// The deck the playlist's next item went to, when Space started it: one
// still loading starts once it is in, one the preparing already loaded
// (the decoder may win the race on any machine) is asked to start at once.
std::optional<size_t> deck_starting_item(FrameRig& rig, size_t row) {
    auto* share = rig.s().share();
    for (size_t d = engine::kFirstPlaylistDeck; d < engine::kFirstBoxDeck; ++d) {
        const auto& deck = rig.s().decks[d];
        if (deck.playlist_item != row) continue;
        const auto* c = deck.control();
        if ((deck.loading || deck.sound) && share->start_when_loaded[d].load()) return d;
        if (deck.sound && c && c->start_request.load()) return d;
    }
    return std::nullopt;
}

control::FolderView folder_of(std::vector<std::string> names, const std::filesystem::path& folder = "/audio") {
    control::FolderView view;
    view.folder = folder;
    view.instant = true;  // its files play on a press
    for (const auto& n : names) view.entries.push_back(folder / n);
    control::search_folder_entries(view, "");
    return view;
}

// --- function keys -----------------------------------------------------------------

TEST(FrameKeys, FunctionKeysPlayTheirPortWhateverModifiersAreHeld) {
    struct Case {
        Key key;
        size_t deck;
        bool shift, ctrl;
    };
    const Case cases[] = {{Key::F5, 0, false, false}, {Key::F6, 1, false, true}, {Key::F7, 2, true, false},
                          {Key::F8, 3, true, true},   {Key::F5, 0, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "deck " << c.deck << " shift " << c.shift << " ctrl " << c.ctrl);
        FrameRig rig;
        load_now(rig, c.deck, tone());
        rig.host.press(c.key, c.shift, c.ctrl);
        rig.frame();
        rig.frame();  // the audio side takes the start at its next pull
        for (size_t d = 0; d < 4; ++d) EXPECT_EQ(playing(rig, d), d == c.deck) << "deck " << d;
    }
}

TEST(FrameKeys, HoldingF5PressesPlayOnce) {
    FrameRig rig;  // Play on a playing port fades it: a second press would show
    load_now(rig, 0, tone());
    rig.host.press(Key::F5);
    rig.frame();
    for (int i = 0; i < 5; ++i) {
        rig.host.press(Key::F5, false, false, /*repeat=*/true);
        rig.frame();
    }
    EXPECT_TRUE(playing(rig, 0));
    EXPECT_FALSE(fading(rig, 0));
    // A released key does nothing either; the next real press fades.
    rig.host.events.push_back(frame::KeyEvent{Key::F5, /*pressed=*/false});
    rig.frame();
    EXPECT_FALSE(fading(rig, 0));
    rig.host.press(Key::F5);
    rig.frame();
    EXPECT_TRUE(fading(rig, 0));
}

TEST(FrameKeys, SpaceStartsTheNextItemAndShiftSpaceToo) {
    for (bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "Shift+Space" : "Space");
        FrameRig rig;
        open_playlist(rig);
        rig.host.press(Key::Space, shift);
        rig.frame();
        EXPECT_TRUE(deck_starting_item(rig, 0).has_value());
    }
    FrameRig rig;  // without a next item Space does nothing
    rig.s().player.playlist = two_item_playlist();
    rig.host.press(Key::Space);
    rig.frame();
    EXPECT_FALSE(deck_starting_item(rig, 0).has_value());
}

TEST(FrameKeys, F11TwiceReturnsToTheWindowModeOfBefore) {
    for (bool before : {false, true}) {
        FrameRig rig;
        rig.s().fullscreen_active = before;
        rig.s().frame_count = 10;  // past the first frames' own full-screen step
        rig.host.press(Key::F11);
        rig.frame();
        EXPECT_EQ(rig.s().fullscreen_active, !before);
        rig.host.press(Key::F11);
        rig.frame();
        EXPECT_EQ(rig.s().fullscreen_active, before);
        EXPECT_EQ(rig.host.fullscreen_commands, (std::vector<bool>{!before, before}));
    }
}

// --- Esc ----------------------------------------------------------------------------

TEST(FrameKeys, EscBacksOutOneStepAtATimeAndNeverStopsAudio) {
    FrameRig rig;
    auto& s = rig.s();
    play_now(rig, 0);
    s.pending_box_import = control::PendingBoxImport{};
    s.selection = app::Selection{"/audio/a.wav", "a"};
    s.button_setup = control::ButtonSetup{};
    s.player.playlist = two_item_playlist();
    s.player.detail_entry = 1;
    s.box_path = {3};
    s.folder_view = folder_of({"jingle one.wav", "Jingle Two.wav", "news.wav"});
    control::search_folder_entries(*s.folder_view, "jin");

    auto esc = [&] {
        rig.host.press(Key::Escape);
        rig.frame();
        EXPECT_TRUE(playing(rig, 0));
        EXPECT_FALSE(fading(rig, 0));
    };
    esc();
    EXPECT_FALSE(s.pending_box_import);
    EXPECT_TRUE(s.selection);
    esc();
    EXPECT_FALSE(s.selection);
    EXPECT_TRUE(s.button_setup);
    esc();
    EXPECT_FALSE(s.button_setup);
    EXPECT_TRUE(s.player.detail_entry);
    esc();
    EXPECT_FALSE(s.player.detail_entry);
    ASSERT_TRUE(s.folder_view);
    EXPECT_EQ(s.folder_view->search, "jin");
    esc();  // the search goes first, every entry matches again
    ASSERT_TRUE(s.folder_view);
    EXPECT_EQ(s.folder_view->search, "");
    EXPECT_EQ(s.folder_view->matches.size(), 3u);
    EXPECT_EQ(s.box_path, std::vector<size_t>{3});
    esc();  // then the folder closes and the Button Box is back at its top
    EXPECT_FALSE(s.folder_view);
    EXPECT_TRUE(s.box_path.empty());
    s.box_path = {2, 5};  // a sub box without a folder
    esc();
    EXPECT_TRUE(s.box_path.empty());
    esc();  // nothing open: nothing happens
}

// --- Shift+Esc ----------------------------------------------------------------------

TEST(FrameKeys, ShiftEscStopsEveryDeckAndNothingStartsByItselfAfterwards) {
    FrameRig rig;
    auto& s = rig.s();
    auto* share = s.share();
    ASSERT_TRUE(share);
    play_now(rig, 0);   // Port 1
    play_now(rig, 4);   // a playlist player
    play_now(rig, 9);   // a box player
    load_now(rig, 2, tone());  // Port 3, loaded and stopped, linked after Port 1
    share->set_next_deck(0, 2);
    // A second playlist item loading with start-when-loaded, as Space or a
    // segue leaves it, and Port 2 loading for play-now.
    open_playlist(rig);
    s.player.next_item = 1;
    engine::load_deck(s.loads, s.decks, share, 5, tone(), size_t{1});
    share->start_when_loaded[5].store(true);
    engine::load_deck(s.loads, s.decks, share, 1, tone());
    share->start_when_loaded[1].store(true);
    const uint64_t port2_generation = s.decks[1].load_generation;
    // What else could start audio by itself.
    s.start_retry = true;
    s.player.timed_start = {player::TimedStart::Kind::Now, 0};
    s.resume_starts.push_back(app::ResumeStart{.deck = 3, .position = 12.0});

    rig.host.press(Key::Escape, /*shift=*/true);
    frame::handle_keys(s, rig.host);

    for (size_t d = 0; d < engine::kDeckCount; ++d) {
        EXPECT_FALSE(share->start_when_loaded[d].load()) << "deck " << d;
        EXPECT_EQ(share->next_deck[d].load(), engine::kNoDeck) << "deck " << d;
        EXPECT_TRUE(s.held_by_stop_all[d]) << "deck " << d;
    }
    EXPECT_FALSE(s.start_retry);
    EXPECT_EQ(s.player.timed_start.kind, player::TimedStart::Kind::None);
    EXPECT_TRUE(s.resume_starts.empty());
    // Port 2's load is not cancelled.
    EXPECT_TRUE(s.decks[1].loading);
    EXPECT_EQ(s.decks[1].load_generation, port2_generation);

    // The loads arrive; over the next frames nothing sounds again.
    ASSERT_TRUE(drain_loads_until_loaded(rig, 1, /*run_frames=*/true));
    ASSERT_TRUE(drain_loads_until_loaded(rig, 5, /*run_frames=*/true));
    for (int i = 0; i < 25; ++i) {
        rig.frame();
        for (size_t d = 0; d < engine::kDeckCount; ++d) EXPECT_FALSE(playing(rig, d)) << "deck " << d;
    }
    EXPECT_TRUE(s.decks[1].sound);
    EXPECT_TRUE(s.decks[5].sound);
}

// After Shift+Esc the port sequence waits for a person; once one starts a
// port again it hands over as before the stop: Port 1 in sequence starts
// Port 2 at its end instead of leaving silence.
TEST(FrameKeys, AfterShiftEscThePortSequenceHandsOverOnceAPortIsStartedAgain) {
    FrameRig rig;
    auto& s = rig.s();
    load_now(rig, 0, tone(0.3));  // Port 1, in sequence
    load_now(rig, 1, tone());     // Port 2, ready
    play_now(rig, 2);             // Port 3 on air
    s.port_seq_flags[0] = true;
    rig.host.press(Key::Escape, /*shift=*/true);
    rig.frame();
    rig.frame();
    ASSERT_FALSE(playing(rig, 2));
    for (int i = 0; i < 10; ++i) rig.frame();  // nothing starts by itself meanwhile
    for (size_t d = 0; d < 4; ++d) EXPECT_FALSE(playing(rig, d)) << "port " << d + 1;

    rig.host.press(Key::F5);
    rig.frame();
    rig.frame();
    ASSERT_TRUE(playing(rig, 0));
    bool followed = false;
    for (int i = 0; i < 40 && !followed; ++i) {
        rig.frame();
        followed = playing(rig, 1);
    }
    EXPECT_TRUE(followed) << "Port 2 never followed Port 1";
}

// A start the audio side took just before it took the stop of Shift+Esc is
// seen by the frame after it, with the stop still pending: it is no start
// by a person and keeps every deck held.
TEST(FrameKeys, AStartSeenWithItsStopPendingKeepsTheHold) {
    FrameRig rig;
    auto& s = rig.s();
    load_now(rig, 0, tone());
    play_now(rig, 1);
    s.decks[1].was_playing = false;  // its start not seen by a frame yet
    rig.host.press(Key::Escape, /*shift=*/true);
    frame::handle_keys(s, rig.host);
    frame::follow_deck_edges(s);
    ASSERT_TRUE(s.decks[1].was_playing);
    for (size_t d = 0; d < engine::kDeckCount; ++d) EXPECT_TRUE(s.held_by_stop_all[d]) << "deck " << d;
    // Started again by hand, it ends the hold on every deck.
    rig.frame();
    rig.frame();
    ASSERT_FALSE(playing(rig, 1));
    rig.host.press(Key::F5);
    rig.frame();
    rig.frame();
    ASSERT_TRUE(playing(rig, 0));
    for (size_t d = 0; d < engine::kDeckCount; ++d) EXPECT_FALSE(s.held_by_stop_all[d]) << "deck " << d;
}

TEST(FrameKeys, ShiftEscWinsOverAStartNotYetTakenByTheAudioSide) {
    // F5 and Shift+Esc in one frame: the start request is still pending
    // when the stop is raised; the sound must stay silent.
    FrameRig rig;
    load_now(rig, 0, tone());
    rig.host.press(Key::F5);
    rig.host.press(Key::Escape, /*shift=*/true);
    rig.frame();
    for (int i = 0; i < 5; ++i) {
        rig.frame();
        EXPECT_FALSE(playing(rig, 0));
    }
}

TEST(FrameKeys, ShiftEscAlsoSilencesAPortSoundThatGaveWayToItsNext) {
    FrameRig rig;
    auto& s = rig.s();
    play_now(rig, 0);
    // Port 1 took its prepared next sound; the old one plays on to its end.
    s.ports.still_sounding.push_back(std::move(*s.decks[0].sound));
    s.decks[0].sound.reset();
    auto control = s.ports.still_sounding.back().control;
    ASSERT_TRUE(control && control->playing.load());
    rig.host.press(Key::Escape, /*shift=*/true);
    rig.frame();
    rig.frame();
    EXPECT_FALSE(control->playing.load());
}

TEST(FrameKeys, ShiftEscRepeatAndPlainEscDoNotStop) {
    FrameRig rig;
    play_now(rig, 0);
    rig.host.press(Key::Escape, /*shift=*/true, false, /*repeat=*/true);
    rig.host.press(Key::Escape);
    rig.frame();
    rig.frame();
    EXPECT_TRUE(playing(rig, 0));
    EXPECT_FALSE(rig.s().held_by_stop_all[0]);
}

// --- folder search --------------------------------------------------------------------

TEST(FrameKeys, TypingSearchesAnOpenFolderAndBackspaceTakesCharactersBack) {
    FrameRig rig;
    auto& s = rig.s();
    s.folder_view = folder_of({"jingle one.wav", "Jingle Two.wav", "jinx.wav", "Café.wav", "news.wav"});
    auto search = [&] { return s.folder_view->search; };
    auto matches = [&] { return s.folder_view->matches.size(); };

    rig.host.type(" ");  // a search cannot begin with white space
    rig.host.type("jin");
    rig.frame();
    EXPECT_EQ(search(), "jin");
    EXPECT_EQ(matches(), 3u);
    rig.host.type("g");
    rig.frame();
    EXPECT_EQ(search(), "jing");
    EXPECT_EQ(matches(), 2u);
    rig.host.press(Key::Backspace);
    rig.frame();
    EXPECT_EQ(search(), "jin");
    EXPECT_EQ(matches(), 3u);
    // Held Backspace: one character per auto-repeat.
    rig.host.press(Key::Backspace, false, false, true);
    rig.frame();
    EXPECT_EQ(search(), "ji");
    rig.host.press(Key::Backspace, false, false, true);
    rig.host.press(Key::Backspace, false, false, true);
    rig.frame();
    EXPECT_EQ(search(), "");
    EXPECT_EQ(matches(), 5u);
    // A character of several bytes goes whole.
    rig.host.type("é");
    rig.frame();
    EXPECT_EQ(matches(), 1u);
    rig.host.press(Key::Backspace);
    rig.frame();
    EXPECT_EQ(search(), "");
    // Backspace on an empty search does nothing.
    rig.host.press(Key::Backspace);
    rig.frame();
    EXPECT_EQ(search(), "");
}

TEST(FrameKeys, SpaceTypesIntoASearchButStartsTheNextItemWithoutOne) {
    FrameRig rig;
    auto& s = rig.s();
    open_playlist(rig);
    s.folder_view = folder_of({"jingle one.wav", "news.wav"});
    rig.host.type("j");
    // The toolkit delivers Space as a key and a typed blank.
    rig.host.press(Key::Space);
    rig.host.type(" ");
    rig.frame();
    EXPECT_EQ(s.folder_view->search, "j ");
    EXPECT_FALSE(deck_starting_item(rig, 0));

    s.folder_view = folder_of({"jingle one.wav", "news.wav"});
    rig.host.press(Key::Space);
    rig.host.type(" ");
    rig.frame();
    EXPECT_EQ(s.folder_view->search, "");
    EXPECT_TRUE(deck_starting_item(rig, 0));
}

TEST(FrameKeys, FolderNotOnShowTakesNoTypingAndSpaceStartsTheNextItem) {
    FrameRig rig;
    auto& s = rig.s();
    s.left_pane = app::PaneKind::Playlist;
    s.right_pane = app::PaneKind::Production;
    open_playlist(rig);
    s.folder_view = folder_of({"jingle one.wav", "news.wav"});
    rig.host.type("jin");
    rig.host.press(Key::Backspace);
    rig.frame();
    EXPECT_EQ(s.folder_view->search, "");
    EXPECT_EQ(s.folder_view->matches.size(), 2u);
    rig.host.press(Key::Space);
    rig.host.type(" ");
    rig.frame();
    EXPECT_EQ(s.folder_view->search, "");
    EXPECT_TRUE(deck_starting_item(rig, 0));
}

TEST(FrameKeys, EnterPlaysTheFirstMatchOnABoxDeck) {
    FrameRig rig;
    auto& s = rig.s();
    const auto folder = rig.dir.path() / "jingles";
    std::filesystem::create_directories(folder);
    for (const char* name : {"bed.wav", "jingle.wav"}) std::filesystem::copy_file(tone(), folder / name);
    s.folder_view = folder_of({"bed.wav", "jingle.wav"}, folder);

    rig.host.press(Key::Enter);  // no search typed: Enter does nothing
    rig.host.type("zzz");
    rig.host.press(Key::Enter);  // no match: nothing either
    rig.frame();
    for (size_t d = engine::kFirstBoxDeck; d < engine::kDeckCount; ++d) EXPECT_FALSE(s.decks[d].loading);

    rig.host.press(Key::Backspace);
    rig.host.press(Key::Backspace);
    rig.host.press(Key::Backspace);
    rig.host.type("jing");
    rig.host.press(Key::Enter);
    rig.frame();
    const auto jingle = (folder / "jingle.wav").string();
    EXPECT_EQ(s.decks[7].box_button_path, jingle);
    EXPECT_TRUE(s.decks[7].loading);
    EXPECT_TRUE(s.share()->start_when_loaded[7].load());
    EXPECT_EQ(control::box_deck_for_path(s, jingle), 7u);
    // Installed, it starts by itself.
    ASSERT_TRUE(drain_loads_until_loaded(rig, 7, true));
    rig.frame();
    EXPECT_TRUE(playing(rig, 7));
    // Enter again on a playing sound fades it rather than starting a twin.
    rig.host.press(Key::Enter);
    rig.frame();
    EXPECT_TRUE(fading(rig, 7));
    EXPECT_FALSE(s.decks[8].loading);
}

// --- Button Box presses in a folder view ------------------------------------------------

TEST(FrameKeys, FolderCellsPageAndUpClosesTheView) {
    FrameRig rig;
    auto& s = rig.s();
    std::vector<std::string> names;
    for (int i = 0; i < 47; ++i) names.push_back("file" + std::to_string(100 + i) + ".wav");
    s.folder_view = folder_of(names);
    s.box_path = {4};
    EXPECT_EQ(control::folder_page_count(*s.folder_view), 2u);

    control::press_box_cell(s, 47);  // Next
    EXPECT_EQ(s.folder_view->page, 1u);
    control::press_box_cell(s, 47);  // no later page
    EXPECT_EQ(s.folder_view->page, 1u);
    control::press_box_cell(s, 2);   // past the last match of page 2: nothing
    control::press_box_cell(s, 48);  // beyond the page
    for (size_t d = engine::kFirstBoxDeck; d < engine::kDeckCount; ++d) EXPECT_FALSE(s.decks[d].loading);
    control::press_box_cell(s, 1);  // the 47th file
    EXPECT_EQ(s.decks[7].box_button_path, "/audio/file146.wav");
    control::press_box_cell(s, 0);  // Last
    EXPECT_EQ(s.folder_view->page, 0u);
    control::press_box_cell(s, 0);  // Up: back to the box that holds the folder
    EXPECT_FALSE(s.folder_view);
    EXPECT_EQ(s.box_path, std::vector<size_t>{4});
}

TEST(FrameKeys, BoxFileTakesAFreeDeckElseTheOneStartedLongestAgo) {
    FrameRig rig;
    auto& s = rig.s();
    for (size_t d = engine::kFirstBoxDeck; d < engine::kDeckCount; ++d) play_now(rig, d);
    for (size_t d = engine::kFirstBoxDeck; d < engine::kDeckCount; ++d) s.decks[d].started_at = 1000 + d;
    s.folder_view = folder_of({"a.wav", "b.wav"});

    s.decks[11].started_at = 5;  // started longest ago
    control::press_box_cell(s, 1);
    EXPECT_EQ(s.decks[11].box_button_path, "/audio/a.wav");
    EXPECT_TRUE(s.decks[11].loading);

    s.decks[13].started_at.reset();  // never started counts as oldest
    control::press_box_cell(s, 2);
    EXPECT_EQ(s.decks[13].box_button_path, "/audio/b.wav");

    // A press while its sound still loads does nothing more.
    const uint64_t generation = s.decks[13].load_generation;
    control::press_box_cell(s, 2);
    EXPECT_EQ(s.decks[13].load_generation, generation);
}

// --- Ctrl+Q ----------------------------------------------------------------------------

TEST(FrameKeys, CtrlQOpensTheConfigurationCopyOnce) {
    FrameRig rig;
    auto& s = rig.s();
    rig.system.add_input_device("Mic");
    s.paths_text = "D:\\Music => /srv/music\n";
    s.timed_event_list[3].command = "AUTO_ON";

    rig.host.press(Key::Q);  // Q alone and a repeated Ctrl+Q do nothing
    rig.host.press(Key::Q, false, true, true);
    rig.frame();
    EXPECT_FALSE(s.config);

    rig.host.press(Key::Q, false, true);
    rig.frame();
    ASSERT_TRUE(s.config);
    // The device lists come from a worker, installed by a later frame.
    EXPECT_TRUE(eventually([&] {
        if (!s.device_scan) return true;
        rig.frame();
        return false;
    }));
    EXPECT_EQ(s.config->settings, s.settings);
    EXPECT_EQ(s.config->paths_text, s.paths_text);
    EXPECT_EQ(s.config->output_devices, std::vector<std::string>{"Main"});
    EXPECT_EQ(s.config->input_devices, std::vector<std::string>{"Mic"});
    EXPECT_EQ(s.config->timed.events.size(), s.timed_event_list.size());
    EXPECT_EQ(s.config->timed.events[3].command, "AUTO_ON");
    EXPECT_EQ(s.config->timed.row_texts.size(), s.config->timed.events.size());
    EXPECT_FALSE(s.config->timed.changed);
    EXPECT_EQ(s.config->last_loaded, s.loaded_at);
    EXPECT_EQ(s.config->default_output, std::optional<std::string>("Main"));

    // While a window shows it: Ctrl+Q changes nothing, other keys and
    // typing are ignored.
    rig.host.on_draw = [](app::AppState& state) {
        if (state.config) state.config->on_screen = true;
    };
    rig.frame();
    s.config->status = "edited";
    s.folder_view = folder_of({"jingle.wav"});
    rig.host.press(Key::Q, false, true);
    rig.host.press(Key::F11);
    rig.host.type("jin");
    rig.frame();
    EXPECT_EQ(s.config->status, "edited");
    EXPECT_TRUE(rig.host.fullscreen_commands.empty());
    EXPECT_EQ(s.folder_view->search, "");
}

// Stands in front of the rig's test device: counts the listings asked of
// it, and its scan waits on a FIFO as a hung sound server would.
class WatchedAudio final : public audioio::AudioSystem {
public:
    WatchedAudio(audioio::AudioSystem& inner, std::filesystem::path fifo) : inner_(inner), fifo_(std::move(fifo)) {}
    std::atomic<int> lists{0}, scans{0};

    Result<std::vector<audioio::Device>> output_devices() override {
        ++lists;
        return inner_.output_devices();
    }
    Result<std::vector<audioio::Device>> input_devices() override {
        ++lists;
        return inner_.input_devices();
    }
    std::optional<audioio::Device> default_output_device() override {
        ++lists;
        return inner_.default_output_device();
    }
    std::optional<audioio::Device> default_input_device() override { return inner_.default_input_device(); }
    audioio::DeviceScan scan_devices() override {
        ++scans;
        HungFifo::read_through(fifo_);
        return inner_.scan_devices();
    }
    Result<audioio::StreamConfig> default_output_config(const audioio::Device& d) override {
        return inner_.default_output_config(d);
    }
    Result<audioio::StreamConfig> default_input_config(const audioio::Device& d) override {
        return inner_.default_input_config(d);
    }
    Result<std::unique_ptr<audioio::Stream>> open_output(const audioio::Device& d, const audioio::StreamConfig& c,
                                                         audioio::OutputCallback data,
                                                         audioio::ErrorCallback error) override {
        return inner_.open_output(d, c, std::move(data), std::move(error));
    }
    Result<std::unique_ptr<audioio::Stream>> open_input(const audioio::Device& d, const audioio::StreamConfig& c,
                                                        audioio::InputCallback data,
                                                        audioio::ErrorCallback error) override {
        return inner_.open_input(d, c, std::move(data), std::move(error));
    }
    audioio::ClockSource clock() const override { return inner_.clock(); }

private:
    audioio::AudioSystem& inner_;
    std::filesystem::path fifo_;
};

// Ctrl+Q asks for the devices once, on a worker: the frames go on while the
// sound server hangs, the window is there at once with empty lists, and a
// later frame fills them in. A window closed before they come gets none.
TEST(FrameKeys, CtrlQListsTheDevicesOnceOffTheFrame) {
    TempDir dir;
    FrameRig rig;
    auto& s = rig.s();
    rig.system.add_input_device("Mic");
    HungFifo hung(dir / "sound_server");
    ASSERT_TRUE(hung.made());
    WatchedAudio watched(rig.system, dir / "sound_server");
    s.env.audio = &watched;

    rig.host.press(Key::Q, false, true);
    rig.frame();
    ASSERT_TRUE(s.config);
    EXPECT_TRUE(s.config->output_devices.empty()) << "the devices were listed in the frame";
    const int drawn = rig.host.draws;
    for (int i = 0; i < 5; ++i) rig.frame();
    EXPECT_EQ(rig.host.draws, drawn + 5);
    EXPECT_TRUE(s.config->output_devices.empty());

    hung.release();
    eventually([&] {
        if (!s.config->output_devices.empty()) return true;
        rig.frame();
        return false;
    });
    EXPECT_EQ(s.config->output_devices, std::vector<std::string>{"Main"});
    EXPECT_EQ(s.config->input_devices, std::vector<std::string>{"Mic"});
    EXPECT_EQ(s.config->default_output, std::optional<std::string>("Main"));
    EXPECT_EQ(watched.scans.load(), 1);
    EXPECT_EQ(watched.lists.load(), 0) << "listed one by one, each a fresh scan";
    EXPECT_FALSE(s.device_scan);
    s.env.audio = &rig.system;
}

// The working copy alone takes no keys: while no window shows it, every key
// acts as before Ctrl+Q. Once a window draws it the keys give way, and they
// come back the frame after it stops drawing.
TEST(FrameKeys, KeysStayLiveWhileNoWindowShowsTheConfigurationCopy) {
    FrameRig rig;
    auto& s = rig.s();
    s.frame_count = 10;  // past the first frames' own full-screen step
    load_now(rig, 0, tone());
    load_now(rig, 1, tone());
    open_playlist(rig);
    rig.host.press(Key::Q, false, true);
    rig.frame();
    ASSERT_TRUE(s.config);

    rig.host.press(Key::F5);
    rig.host.press(Key::Space);
    rig.host.press(Key::F11);
    rig.frame();
    EXPECT_TRUE(deck_starting_item(rig, 0));
    EXPECT_EQ(rig.host.fullscreen_commands, std::vector<bool>{true});
    rig.frame();
    EXPECT_TRUE(playing(rig, 0));
    rig.host.press(Key::Escape, /*shift=*/true);
    rig.frame();
    rig.frame();
    EXPECT_FALSE(playing(rig, 0));

    bool window = true;
    rig.host.on_draw = [&window](app::AppState& state) {
        if (state.config && window) state.config->on_screen = true;
    };
    rig.frame();  // drawn: the window takes the keys
    rig.host.press(Key::F6);
    rig.frame();
    rig.frame();
    EXPECT_FALSE(playing(rig, 1));
    window = false;
    rig.frame();  // drawn no more
    rig.host.press(Key::F6);
    rig.frame();
    rig.frame();
    EXPECT_TRUE(playing(rig, 1));
}

TEST(FrameKeys, CtrlQOpensWithEmptyDeviceListsWhenListingFails) {
    FrameRig rig;
    rig.system.fail_enumeration(std::string("No sound server"));
    rig.host.press(Key::Q, false, true);
    rig.frame();
    ASSERT_TRUE(rig.s().config);
    EXPECT_TRUE(rig.s().config->output_devices.empty());
    EXPECT_TRUE(rig.s().config->input_devices.empty());
}

// --- gates --------------------------------------------------------------------------------

TEST(FrameKeys, KeysAreDroppedWhileADialogIsOpenOrATextFieldHasFocus) {
    for (bool dialog : {true, false}) {
        SCOPED_TRACE(dialog ? "dialog open" : "text field focused");
        FrameRig rig;
        auto& s = rig.s();
        load_now(rig, 0, tone());
        s.selection = app::Selection{"/audio/a.wav", "a"};
        if (dialog) {
            ASSERT_TRUE(rig.dialogs.try_open("test"));
        } else {
            rig.host.focus = true;
        }
        rig.host.press(Key::Q, false, true);
        rig.host.press(Key::F5);
        rig.host.press(Key::Escape);
        rig.host.press(Key::F11);
        rig.frame();
        EXPECT_FALSE(s.config);
        EXPECT_TRUE(s.selection);
        EXPECT_TRUE(rig.host.fullscreen_commands.empty());

        // Once the gate is gone the keys of those frames are not replayed.
        if (dialog) {
            rig.dialogs.post_result("test", {});
        } else {
            rig.host.focus = false;
        }
        rig.frame();
        rig.frame();
        EXPECT_FALSE(s.config);
        EXPECT_TRUE(s.selection);
        EXPECT_FALSE(playing(rig, 0));
        EXPECT_TRUE(rig.host.fullscreen_commands.empty());
    }
}

}  // namespace
}  // namespace vyr::test
