// The Button Box's pages, presses and box players, on a whole application
// state with the test audio device.
#include <gtest/gtest.h>

#include "main/deck_frames.h"
#include "support/audio_fixtures.h"
#include "main/frame_rig.h"
#include "control/box_actions.h"
#include "control/box_cells.h"
#include "support/eventually.h"

namespace vyr::test {
namespace {

using buttonbox::Button;
using buttonbox::ButtonKind;
using control::BoxCellKind;

// Makes an audio button without touching the disk, so the paths may name files that don't exist.
// The defaults matter: instant is true, so a press plays the file on a box player, while passing
// false gives a button whose press only selects it.
Button audio(std::string path, bool instant = true, std::string label = {}) {
    Button b;
    b.kind = ButtonKind::Audio;
    b.path = std::move(path);
    b.instant = instant;
    b.label = std::move(label);
    return b;
}

Button sub_box(std::string label) {
    Button b;
    // make_box comes first because it gives the button its page of children, which the tests then
    // index directly, as in children.buttons[5].
    buttonbox::make_box(b);
    b.label = std::move(label);
    return b;
}

// Builds an already listed folder view, with no listing pending, of files numbered from 1:
// folder_view(47, 1) holds "bed 1" to "bed 47" and stands on its second page.
control::FolderView folder_view(size_t files, size_t page = 0) {
    control::FolderView v;
    v.label = "Beds";
    for (size_t i = 0; i < files; ++i) v.entries.push_back("/beds/bed " + std::to_string(i + 1) + ".wav");
    // The empty search lets every entry through, so the file counts in the test cases are also the
    // counts of files shown.
    control::search_folder_entries(v, "");
    v.page = page;
    return v;
}

std::vector<BoxCellKind> kinds(const std::vector<control::BoxCell>& cells) {
    std::vector<BoxCellKind> k;
    for (const auto& c : cells) k.push_back(c.kind);
    return k;
}

TEST(BoxPages, CellsOfBoxesAndFolders) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[0] = audio("/j/first.wav", true, "  ");
    s.top_box.buttons[0].colour1 = {1, 2, 3, 255};
    s.top_box.buttons[5] = sub_box("Idents");
    s.top_box.buttons[5].children.buttons[0] = audio("/j/hidden.wav");  // never shown inside
    s.top_box.buttons[5].children.buttons[5] = audio("/j/five.wav", false);
    s.top_box.buttons[7].colour1 = {9, 9, 9, 255};  // an Empty button's stored look is not shown

    auto top = control::box_page_cells(s);
    ASSERT_EQ(top.size(), 48u);
    EXPECT_EQ(top[0].kind, BoxCellKind::Audio);
    EXPECT_EQ(top[0].caption, "first");  // a blank label shows the file stem
    EXPECT_EQ(top[0].look.colour1, (buttonbox::Rgba{1, 2, 3, 255}));
    EXPECT_TRUE(top[0].is_button && top[0].instant);
    EXPECT_EQ(top[5].kind, BoxCellKind::Box);
    EXPECT_EQ(top[5].caption, "Idents");
    // The whole cell is compared, so the stored 9, 9, 9 colour turning up in the look would fail
    // here, as would a stray path or caption.
    EXPECT_EQ(top[7], (control::BoxCell{"", BoxCellKind::Empty, "", {}, false, true}));

    // The path holds button indexes from the top box downwards, so {5} stands inside the sub box
    // of button 5.
    s.box_path = {5};
    auto inside = control::box_page_cells(s);
    ASSERT_EQ(inside.size(), 48u);
    EXPECT_EQ(inside[0].kind, BoxCellKind::Up);
    EXPECT_EQ(inside[0].caption, "▲ Up");
    EXPECT_EQ(inside[0].look, control::navigation_look());
    EXPECT_FALSE(inside[0].is_button);
    EXPECT_EQ(inside[5].path, "/j/five.wav");
    EXPECT_FALSE(inside[5].instant);

    // A sub box without buttons has no cells at all.
    s.top_box.buttons[5].children.buttons.clear();
    EXPECT_TRUE(control::box_page_cells(s).empty());

    struct FolderCase {
        size_t files, page;
        BoxCellKind first, last;
        size_t audio;
    };
    // A folder page has 48 cells, but the first is kept for Up or Prev and the last for Next,
    // which leaves 46 for files. With 46 files the last cell therefore stays empty, and the 47th
    // file brings up Next and a second page holding that one file.
    const FolderCase cases[] = {
        {0, 0, BoxCellKind::Up, BoxCellKind::Empty, 0},   {46, 0, BoxCellKind::Up, BoxCellKind::Empty, 46},
        {47, 0, BoxCellKind::Up, BoxCellKind::Next, 46},  {47, 1, BoxCellKind::Prev, BoxCellKind::Empty, 1},
        {100, 1, BoxCellKind::Prev, BoxCellKind::Next, 46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " files, page " << c.page);
        s.folder_view = folder_view(c.files, c.page);
        // A folder's files have no buttons of their own: the view's instant flag and look must
        // show up on each audio cell, which the loop below checks.
        s.folder_view->instant = true;
        s.folder_view->look.colour1 = {7, 7, 7, 255};
        auto cells = control::box_page_cells(s);
        ASSERT_EQ(cells.size(), 48u);
        EXPECT_EQ(cells.front().kind, c.first);
        EXPECT_EQ(cells.back().kind, c.last);
        size_t audio_cells = 0;
        for (const auto& cell : cells) {
            EXPECT_FALSE(cell.is_button);
            if (cell.kind != BoxCellKind::Audio) continue;
            ++audio_cells;
            EXPECT_TRUE(cell.instant);
            EXPECT_EQ(cell.look.colour1, (buttonbox::Rgba{7, 7, 7, 255}));
        }
        EXPECT_EQ(audio_cells, c.audio);
        // An empty folder has no file in cell 1 to check. Otherwise the first file follows from
        // the page: page 1 starts at 1 * 46 + 1, so its cell 1 shows "bed 47".
        if (c.audio) {
            EXPECT_EQ(cells[1].caption, "bed " + std::to_string(c.page * 46 + 1));
        }
    }
}

TEST(BoxPages, Trails) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[2] = sub_box("Jingles");
    s.top_box.buttons[2].children.buttons[4] = sub_box("");
    const char* sep = "  ›  ";
    // The grid and remote texts are separate because they differ while a search is on: there the
    // remote's trail also carries the search text and the number of files found.
    struct Case {
        std::vector<size_t> path;
        int folder;  // -1 none, 0 reading, else files
        size_t page;
        std::string search;
        std::string grid, remote;
    };
    const std::string b = "Buttons";
    // Page numbers are shown from 1: 100 files at 46 a page make three pages, so page 1 reads
    // (2/3). The search "Bed 1" finds 20 of them because case is ignored and the words match
    // separately: 1, 10 to 19, 21, 31 and so on to 91, and 100 each contain a 1. As one phrase it
    // would fit only 12. Twenty files fit one page, hence (1/1).
    const std::vector<Case> cases = {
        {{}, -1, 0, "", b, b},
        {{2}, -1, 0, "", b + sep + "Jingles", b + sep + "Jingles"},
        {{2, 4}, -1, 0, "", b + sep + "Jingles" + sep + "Box", b + sep + "Jingles" + sep + "Box"},
        {{2}, 0, 0, "", b + sep + "Jingles" + sep + "Beds (reading the folder…)",
         b + sep + "Jingles" + sep + "Beds (reading the folder…)"},
        {{2}, 100, 1, "", b + sep + "Jingles" + sep + "Beds (2/3)", b + sep + "Jingles" + sep + "Beds (2/3)"},
        {{}, 100, 0, "Bed 1", b + sep + "Beds (1/1)", b + sep + "Beds (1/1)" + sep + "Search: Bed 1▏  (20 found)"},
        {{9}, -1, 0, "", b + sep, b + sep},  // an empty button on the path: its blank label
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grid);
        s.box_path = c.path;
        s.folder_view.reset();
        if (c.folder >= 0) {
            s.folder_view = folder_view(size_t(c.folder));
            // A view counts as still being read while it holds a listing channel. The trail has to
            // show that state instead of a page count, even though the view has no entries.
            if (c.folder == 0) s.folder_view->listing = make_channel<std::vector<std::filesystem::path>>().second;
            control::search_folder_entries(*s.folder_view, c.search);
            // The page is set after the search, so the case's own page stands whatever the search
            // does to it.
            s.folder_view->page = c.page;
        }
        EXPECT_EQ(control::box_trail(s, false), c.grid);
        EXPECT_EQ(control::box_trail(s, true), c.remote);
    }
}

TEST(BoxPresses, NavigationAndSelection) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[3] = sub_box("Beds");
    s.top_box.buttons[3].children.buttons[2] = audio("/b/bed.wav", false, "Bed");
    s.top_box.buttons[3].children.buttons[6] = audio("/b/other.wav", false);

    // Neither press may open anything. Cells run from 0 to 47, so 48 is the first index past the
    // page and must be refused before it is used to look up a button.
    control::press_box_cell(s, 10);  // an empty cell
    control::press_box_cell(s, 48);  // beyond the page
    EXPECT_TRUE(s.box_path.empty());
    control::press_box_cell(s, 3);
    EXPECT_EQ(s.box_path, std::vector<size_t>{3});

    // The button isn't instant, so the press selects the file, with the button's label as title,
    // and leaves playing it to a later step.
    control::press_box_cell(s, 2);
    ASSERT_TRUE(s.selection);
    EXPECT_EQ(s.selection->path, "/b/bed.wav");
    EXPECT_EQ(s.selection->title, "Bed");
    control::press_box_cell(s, 6);  // another replaces it
    EXPECT_EQ(s.selection->path, "/b/other.wav");
    control::press_box_cell(s, 6);  // the same again drops it
    EXPECT_FALSE(s.selection);
    // The selection is put in by hand with backslashes. The press must still recognise it as the
    // button's file and drop it, so the paths can't be compared as plain text.
    s.selection = app::Selection{"\\b\\bed.wav", "x"};  // the same file spelt another way
    control::press_box_cell(s, 2);
    EXPECT_FALSE(s.selection);
    // None of the selecting presses may have started a load on a box deck.
    for (size_t d = engine::kFirstBoxDeck; d < engine::kDeckCount; ++d) EXPECT_FALSE(s.decks[d].loading);

    control::press_box_cell(s, 0);  // Up
    EXPECT_TRUE(s.box_path.empty());
    control::press_box_cell(s, 0);  // the top box has no Up: cell 0 is its empty button
    EXPECT_TRUE(s.box_path.empty());

    // Up in a folder view opened inside a sub box closes only the view.
    s.box_path = {3};
    // Two levels are open now, the folder view on top of sub box 3. One press of Up may undo only
    // the upper one, so box_path must keep its 3.
    s.folder_view = folder_view(3);
    control::press_box_cell(s, 0);
    EXPECT_FALSE(s.folder_view);
    EXPECT_EQ(s.box_path, std::vector<size_t>{3});
}

TEST(BoxPresses, FolderButtonListsItsFolder) {
    FrameRig rig;
    auto& s = rig.s();
    const auto folder = rig.dir.path() / "beds";
    // The files hold a single letter and are no real audio, yet the two with audio extensions get
    // listed: the listing goes by name and doesn't decode anything. The text file must be left
    // out.
    rig.dir.write("beds/Bed 10.wav", "x");
    rig.dir.write("beds/Bed 9.mp3", "x");
    rig.dir.write("beds/notes.txt", "x");
    s.top_box.buttons[1].kind = ButtonKind::Folder;
    s.top_box.buttons[1].path = folder.string();
    s.top_box.buttons[1].instant = true;
    s.top_box.buttons[1].colour1 = {5, 6, 7, 255};
    s.top_box.buttons[2].kind = ButtonKind::Folder;
    s.top_box.buttons[2].path = (rig.dir.path() / "empty").string();
    s.top_box.buttons[2].label = "Nothing";
    std::filesystem::create_directories(rig.dir.path() / "empty");

    control::press_box_cell(s, 1);
    // The view opens with the press itself, before the folder has been read. It takes the instant
    // flag and look from the button and, as the button has no label, its name from the folder.
    ASSERT_TRUE(s.folder_view);
    EXPECT_EQ(s.folder_view->label, "beds");
    EXPECT_TRUE(s.folder_view->instant);
    EXPECT_EQ(s.folder_view->look.colour1, (buttonbox::Rgba{5, 6, 7, 255}));
    s.folder_view->search = "bed";  // typed while the folder is read
    // Each call runs one round of upkeep, which takes in the listing once it has been read and
    // clears the channel. The lambda looks the view up through s each time, so it also serves the
    // second view further down.
    const auto listed = [&] {
        if (!s.folder_view->listing) return true;
        frame::update_box_players(s);
        return !s.folder_view->listing;
    };
    eventually(listed);
    ASSERT_FALSE(s.folder_view->listing);
    auto cells = control::box_page_cells(s);
    // Numbers in names are ordered by value: as plain text "Bed 10" would come before "Bed 9".
    EXPECT_EQ(cells[1].caption, "Bed 9");
    EXPECT_EQ(cells[2].caption, "Bed 10");
    EXPECT_EQ(cells[3].kind, BoxCellKind::Empty);
    // Both files match "bed", so the search typed before the listing arrived was kept and applied
    // to it.
    EXPECT_EQ(s.folder_view->matches.size(), 2u);
    EXPECT_EQ(s.folder_view->search, "bed");
    EXPECT_TRUE(s.box_notice.empty());

    // Another folder button's press replaces the view; an empty folder says so.
    s.folder_view.reset();
    control::press_box_cell(s, 2);
    eventually(listed);
    EXPECT_EQ(s.box_notice, "No audio in Nothing");
}

TEST(BoxPlayers, DeckChoice) {
    struct Case {
        const char* name;
        std::vector<size_t> playing;         // box decks playing, in start order
        std::vector<size_t> never_started;   // box decks holding a sound that never started
        size_t expected;
    };
    // The eight box decks are 7 to 14. The first free one is taken, and when all are busy the one
    // that started longest ago gives way, which is 10 in the third case although 7 is the lowest
    // number.
    const Case cases[] = {
        {"all idle", {}, {}, 7},
        {"first two busy", {7, 8}, {}, 9},
        {"all eight busy: the oldest start", {10, 11, 12, 13, 14, 7, 8, 9}, {}, 10},
        {"a loaded deck that never played is free", {7, 8, 9, 10, 11, 12, 13}, {14}, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh rig, so no deck stays busy from the case before.
        FrameRig rig;
        auto& s = rig.s();
        for (size_t d : c.playing) {
            play_on_deck(rig, d, 480000);
            // The decks are stamped in the order of the playing list, which is what makes its
            // first entry the oldest start.
            s.decks[d].started_at = s.now_ns();
        }
        for (size_t d : c.never_started) put_sound(rig, d, flat_sound(4800));
        EXPECT_EQ(control::choose_box_deck(s), c.expected);
    }
    // All eight busy and one never stamped as started: that one goes first.
    FrameRig rig;
    auto& s = rig.s();
    for (size_t d = 7; d < 15; ++d) {
        play_on_deck(rig, d, 480000);
        s.decks[d].started_at = s.now_ns();
    }
    // A missing stamp must rank as older than any real one. Deck 7 holds the oldest stamp, so an
    // answer of 7 would mean the unstamped deck had been passed over.
    s.decks[12].started_at.reset();
    EXPECT_EQ(control::choose_box_deck(s), 12u);
}

TEST(BoxPlayers, InstantPressLoadsTheChosenDeckAndFadesOnTheSecond) {
    FrameRig rig;
    auto& s = rig.s();
    const std::string jingle = (rig.dir / "jingle.wav").string();
    std::filesystem::copy_file(make_audio({}), jingle);
    s.top_box.buttons[0] = audio(jingle);
    play_on_deck(rig, 7, 480000);  // deck 7 is busy with something else

    control::press_box_cell(s, 0);
    // Not cached: a load on the deck chosen for it (8), which starts when
    // installed.
    EXPECT_TRUE(s.decks[8].loading);
    // The deck remembers the path of the button that loaded it. That is how a later press of the
    // same button finds its deck, to fade it instead of starting the file again on another.
    EXPECT_EQ(s.decks[8].box_button_path, jingle);
    EXPECT_TRUE(s.share()->start_when_loaded[8].load());
    EXPECT_EQ(control::box_deck_for_path(s, jingle), 8u);
    control::press_box_cell(s, 0);  // still loading: nothing
    for (size_t d = 9; d < 15; ++d) EXPECT_FALSE(s.decks[d].loading);

    // The load has to be finished and a frame run before the deck plays; until then the button
    // counts as loading and a press does nothing.
    finish_loads(s);
    rig.frame();
    ASSERT_TRUE(s.decks[8].playing());
    control::press_box_cell(s, 0);
    rig.frame();
    EXPECT_TRUE(s.decks[8].control()->fading.load());
    control::press_box_cell(s, 0);  // while it fades: nothing new
    // Both loading and sound are checked, since a second copy could show up either as a load under
    // way or as a sound already installed.
    for (size_t d = 9; d < 15; ++d) EXPECT_FALSE(s.decks[d].loading || s.decks[d].sound);
}

// A press whose file cannot be played says why on the status line: a
// Button Box sound has no display of its own. Every press that loads a
// file onto a box player (an instant button, an instant folder's file, the
// remote's press) comes through the same load.
TEST(BoxPlayers, APressWhoseFileIsMissingSaysWhyOnTheStatusLine) {
    FrameRig rig;
    auto& s = rig.s();
    const std::string missing = (rig.dir / "gone.wav").string();
    const std::string broken = (rig.dir / "broken.wav").string();
    // This file exists and opens, so it fails one step later than the missing one, in the
    // decoding, and must give the other message.
    rig.dir.write("broken.wav", "this is not audio");
    s.top_box.buttons[0] = audio(missing);
    s.top_box.buttons[1] = audio(broken);
    for (const auto& [cell, start] : {std::pair{size_t(0), "Can't open gone.wav: "},
                                      std::pair{size_t(1), "Can't decode broken.wav: "}}) {
        SCOPED_TRACE(start);
        // Cleared for each case, so the second can't pass on the message left by the first.
        s.status_message.reset();
        control::press_box_cell(s, cell);
        settle_loads(rig);
        rig.frame();
        ASSERT_TRUE(s.status_message);
        EXPECT_TRUE(s.status_message->text.starts_with(start)) << s.status_message->text;
        ASSERT_FALSE(rig.errors.empty());
        // The error log must carry the same reason as the status line; find allows for further
        // text around it.
        EXPECT_NE(rig.errors.back().find(s.status_message->text), std::string::npos);
    }
}

TEST(BoxPlayers, CachedInstantPressSoundsInTheNextBuffer) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[4] = audio("/nowhere/cached.wav");
    // The path doesn't exist on disk, so the sound can come only from the cache. The key is made
    // with cache_key, as the press looks the file up under its normalised form.
    s.box_cache.sounds.emplace(boxplayer::cache_key("/nowhere/cached.wav"), flat_sound(48000, 0.5f));

    control::press_box_cell(s, 4);
    EXPECT_FALSE(s.decks[7].loading);
    ASSERT_TRUE(s.decks[7].sound);
    EXPECT_EQ(s.decks[7].box_button_path, "/nowhere/cached.wav");
    auto* out = rig.stream();
    // No frame is run between the press and this pull: a cached sound must be on the deck and
    // started by the press itself.
    const auto block = out->pull(480);
    float peak = 0;
    for (float v : block) peak = std::max(peak, std::abs(v));
    // The bound lies well under the sound's level of 0.5, because the question is whether anything
    // sounded, not how loud.
    EXPECT_GT(peak, 0.1f);
    EXPECT_TRUE(s.decks[7].playing());
    // The cache keeps its copy; the deck shares the samples.
    EXPECT_TRUE(s.box_cache.find("/nowhere/cached.wav"));
}

TEST(BoxPlayers, UpkeepAsksForThePagesInstantFilesAndFreesEndedDecks) {
    FrameRig rig;
    auto& s = rig.s();
    auto [tx, rx] = make_channel<std::string>();
    // The test keeps the receiving end in place of a decoder, so the requests can be counted and
    // nothing gets decoded behind its back.
    s.box_decode_requests = std::move(tx);
    s.top_box.buttons[0] = audio("/j/a.wav");
    s.top_box.buttons[1] = audio("/j/b.wav", false);  // selects: not decoded in advance
    s.top_box.buttons[2] = audio("\\j\\a.wav");       // the same file twice: one request
    // Requests carry the mapped path: "/j/a.wav" must be asked for as "/mapped/a.wav".
    s.paths_text = "/j => /mapped\n";
    frame::update_box_players(s);
    std::vector<std::string> asked;
    while (auto p = rx.try_recv()) asked.push_back(*p);
    EXPECT_EQ(asked, std::vector<std::string>{"/mapped/a.wav"});
    // The file stays marked as pending after the request, which is what keeps later rounds of
    // upkeep from asking for it again.
    EXPECT_EQ(s.box_cache.pending.size(), 1u);

    // A box deck whose sound played out is emptied; one still playing stays.
    s.top_box.buttons[3] = audio("/nowhere/short.wav");
    s.top_box.buttons[4] = audio("/nowhere/long.wav");
    s.box_cache.sounds.emplace(boxplayer::cache_key("/nowhere/short.wav"), flat_sound(480, 0.5f));
    s.box_cache.sounds.emplace(boxplayer::cache_key("/nowhere/long.wav"), flat_sound(48000, 0.5f));
    control::press_box_cell(s, 4);
    rig.stream()->pull(480);  // the long one plays, so the next press takes another deck
    control::press_box_cell(s, 3);
    // kDeckCount is one past the last deck and stands for "not found", so the two ASSERT_LT checks
    // guard the indexing after them.
    size_t short_deck = engine::kDeckCount, long_deck = engine::kDeckCount;
    for (size_t d = engine::kFirstBoxDeck; d < engine::kDeckCount; ++d) {
        if (s.decks[d].box_button_path == "/nowhere/short.wav") short_deck = d;
        if (s.decks[d].box_button_path == "/nowhere/long.wav") long_deck = d;
    }
    ASSERT_LT(short_deck, engine::kDeckCount);
    ASSERT_LT(long_deck, engine::kDeckCount);
    ASSERT_TRUE(s.decks[short_deck].sound && s.decks[long_deck].sound);
    // Four pulls of 480 run well past the end of the short sound of 480, while the long one has
    // used only 2400 of its 48000, counting the earlier pull.
    for (int i = 0; i < 4; ++i) rig.stream()->pull(480);
    ASSERT_TRUE(s.decks[short_deck].control()->ended.load());
    // The audio side only raises the ended flag; the sound stays on its deck until this round of
    // upkeep takes it off.
    frame::update_box_players(s);
    EXPECT_FALSE(s.decks[short_deck].sound);
    EXPECT_TRUE(s.decks[long_deck].sound);
    EXPECT_TRUE(s.decks[long_deck].playing());
}

}  // namespace
}  // namespace vyr::test
