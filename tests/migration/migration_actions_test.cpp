// Bring in and Copy ticked against an in-memory Button Box and a temporary
// data folder, with the live files compared byte for byte before and after.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <functional>

#include <gtest/gtest.h>

#include "buttonbox/buttons_file.h"
#include "migration/migration_actions.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::migration {
namespace {

namespace fs = std::filesystem;
using buttonbox::Button;
using buttonbox::ButtonBox;
using buttonbox::ButtonKind;
using test::slurp;
using test::TempDir;

// The path is made from the label, so "F2" gives "/audio/F2.wav" and two buttons with the same
// label compare equal. Only the text is filled in; no sound file is made.
Button audio(const std::string& label) {
    Button b;
    b.kind = ButtonKind::Audio;
    b.path = "/audio/" + label + ".wav";
    b.label = label;
    return b;
}

// Builds a box from button numbers as the user counts them, from 1, while the array counts from 0:
// {9, "New9"} fills buttons[8]. The number is not checked, so it must be at least 1 and within the
// box. Buttons not listed stay as new_button_box() made them.
ButtonBox box_of(std::initializer_list<std::pair<int, std::string>> buttons) {
    ButtonBox box = buttonbox::new_button_box();
    for (const auto& [n, label] : buttons) box.buttons[n - 1] = audio(label);
    return box;
}

// Builds a ticked set whose import succeeded, which is the state Bring in acts on. Tests that need
// a failed import or an unticked set change that field afterwards. The button matters for OnButton
// and the folder for OwnButtonBox; the .but path is only text, with no file behind it.
Vyr3ButtonSet set_of(const std::string& name, ButtonBox box, SetPlacement placement, int button = 1,
                     std::string folder = {}) {
    Vyr3ButtonSet s;
    s.path = "/vyr3/" + name + ".but";
    s.name = name;
    buttonbox::BoxImport imp;
    imp.button_box = std::move(box);
    s.import = std::move(imp);
    s.ticked = true;
    s.placement = placement;
    s.button = button;
    s.folder = std::move(folder);
    return s;
}

// A data folder with a live Button Box folder holding its file.
struct Studio {
    // Declared first because box_folder() and live_file() are built on it, and because members are
    // destroyed in reverse order, so the temporary folder outlives the rest.
    TempDir dir;
    schedule::Settings live;
    ButtonBox top = box_of({{1, "Top1"}, {2, "Top2"}});
    // What the live file held straight after the first save. Comparing the file with this later
    // shows whether a run touched it.
    std::string live_bytes;

    // The order matters: the folder has to exist before the save, and the bytes are read back only
    // once the save is done.
    Studio() {
        fs::create_directories(box_folder());
        // The setting ends in a blank while the file is saved to the bare folder, so the tests
        // that expect a changed live file also show that the setting is trimmed before use.
        live.paths[schedule::index_of(schedule::PathKey::Buttonbox)] = box_folder().string() + " ";
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and can't
        // be used in a constructor.
        EXPECT_TRUE(buttonbox::save_buttons_file(top, box_folder()).ok());
        live_bytes = slurp(live_file());
    }
    fs::path box_folder() const { return dir / "box"; }
    fs::path live_file() const { return box_folder() / "vyr_buttons.txt"; }
    fs::path data() const { return dir.path(); }
};

TEST(BringIn, OnButtonMovesButtonOneAndWritesTheLiveFile) {
    Studio st;
    MigrationState m;
    // 60 is past the last button and is expected to end up on 48. The loop below fills all 48
    // buttons of this set, so its button 1 has no empty place to move to.
    m.sets.push_back(set_of("Full", box_of({}), SetPlacement::OnButton, 60));
    for (int n = 1; n <= 48; ++n) m.sets[0].import->button_box.buttons[n - 1] = audio("F" + std::to_string(n));
    // Buttons 1, 2 and 4 are used, so the first empty one is 3, and "One" has to move there
    // without disturbing "Four".
    m.sets.push_back(set_of("Moved", box_of({{1, "One"}, {2, "Two"}, {4, "Four"}}), SetPlacement::OnButton, 0));
    m.sets.push_back(set_of("Plain", box_of({{2, "Two"}}), SetPlacement::OnButton, 5));
    m.sets.push_back(set_of("Failed", box_of({}), SetPlacement::OnButton, 6));
    // Still ticked, but with an error in place of the box: such a set must be passed over, leaving
    // button 6 empty and its name out of the note.
    m.sets.back().import = make_error("Can't read x: gone");
    m.sets.push_back(set_of("Unticked", box_of({}), SetPlacement::OnButton, 7));
    m.sets.back().ticked = false;

    // True means that the live tree changed. A run that only writes boxes of their own returns
    // false, as the next test shows.
    EXPECT_TRUE(bring_in(m, st.top, st.live, st.data()));

    const Button& full = st.top.buttons[47];
    ASSERT_EQ(full.kind, ButtonKind::Box);
    EXPECT_EQ(full.label, "Full");
    // The set's source path is stored on the button itself, so it can still be traced back to its
    // .but file after the import.
    EXPECT_EQ(full.extras, (std::vector<buttonbox::ButtonExtra>{{"VYR3 source", "/vyr3/Full.but"}}));
    EXPECT_EQ(full.children.buttons[0], Button{}) << "button 1 is the Up cell: left out";
    EXPECT_EQ(full.children.buttons[1].label, "F2");

    // Top1 was on this button and is replaced. Only the buttons that sets are aimed at change, so
    // Top2 beside it must survive.
    const Button& moved = st.top.buttons[0];
    ASSERT_EQ(moved.kind, ButtonKind::Box) << "button 0 is taken as 1";
    EXPECT_EQ(moved.children.buttons[0], Button{});
    EXPECT_EQ(moved.children.buttons[2].label, "One") << "moved to the first empty button";
    EXPECT_EQ(moved.children.buttons[3].label, "Four");

    EXPECT_EQ(st.top.buttons[4].children, box_of({{2, "Two"}})) << "an empty button 1 stays as it is";
    EXPECT_EQ(st.top.buttons[5].kind, ButtonKind::Empty);
    EXPECT_EQ(st.top.buttons[6].kind, ButtonKind::Empty);
    EXPECT_EQ(st.top.buttons[1].label, "Top2");

    ASSERT_TRUE(m.bring_in_note);
    EXPECT_FALSE(m.bring_in_note->error);
    // Places are named as they ended up, not as asked for: 60 reads as 48 and 0 as 1. A button
    // left out or moved is told in the note but does not make it an error.
    EXPECT_EQ(m.bring_in_note->text,
              "Brought in: Full \u2192 button 48 \u00B7 Moved \u2192 button 1 \u00B7 Plain \u2192 button 5.  Note: "
              "Full: button 1 left out (the box is full and button 1 is \u25B2 Up) \u00B7 Moved: button 1 moved to 3 "
              "(button 1 is \u25B2 Up in a sub box)");
    EXPECT_EQ(slurp(st.live_file()), buttonbox::buttons_file_text(st.top));
    // A set that was placed loses its tick, so pressing Bring in again does not place it twice.
    EXPECT_FALSE(m.sets[0].ticked);
    // The set that was not ticked keeps its import, ready for a later run.
    EXPECT_TRUE(m.sets[4].import.ok());
}

TEST(BringIn, OwnButtonBoxLeavesTheLiveBoxAlone) {
    Studio st;
    const ButtonBox before = st.top;
    MigrationState m;
    // None of these three folders exists yet, so the run has to make the whole chain before it can
    // write the file.
    const fs::path folder = st.dir / "own" / "deeper" / "Set A";
    m.sets.push_back(set_of("Set A", box_of({{3, "A3"}}), SetPlacement::OwnButtonBox, 1, " " + folder.string() + " "));
    // False although a file was written: the result speaks only of the live tree.
    EXPECT_FALSE(bring_in(m, st.top, st.live, st.data()));
    // Button 3 stays button 3. The set is written as a top box here, so nothing is shifted for an
    // Up cell.
    EXPECT_EQ(slurp(folder / "vyr_buttons.txt"), buttonbox::buttons_file_text(box_of({{3, "A3"}})));
    EXPECT_EQ(st.top, before);
    EXPECT_EQ(slurp(st.live_file()), st.live_bytes);
    EXPECT_EQ(m.bring_in_note->text, "Brought in: Set A \u2192 " + folder.string() + ".");
    EXPECT_FALSE(m.bring_in_note->error);
}

// Replacing the whole Button Box had no way back, and its ".bak" was the
// one every ordinary save rewrites: one more edit and the page it was to
// keep was gone. The live file is now kept under a name no save reuses,
// never over an earlier one, and the note says where.
TEST(BringIn, InPlaceKeepsABackupNoLaterSaveReplaces) {
    Studio st;
    const fs::path bak = st.box_folder() / "vyr_buttons.txt.bak";
    const fs::path kept = st.box_folder() / "vyr_buttons.txt.before-VYR3.bak";
    {
        // An ordinary backup is already there, holding a byte that is not valid UTF-8. The unnamed
        // stream closes at the end of the statement, so the bytes are on the disk before the run
        // starts.
        std::ofstream(bak, std::ios::binary) << "old \xE9 junk";
    }
    MigrationState m;
    const ButtonBox set_box = box_of({{9, "New9"}});
    m.sets.push_back(set_of("Whole", set_box, SetPlacement::InPlaceOfButtonBox));
    m.sets.push_back(set_of("Later", box_of({}), SetPlacement::OnButton, 10));
    // With "Later" first, working strictly in list order would put it on button 10 and then lose
    // it when the whole page is replaced. The replacement therefore has to be applied first, while
    // the note still follows the list order.
    std::swap(m.sets[0], m.sets[1]);  // the button set comes first in the list
    EXPECT_TRUE(bring_in(m, st.top, st.live, st.data()));
    EXPECT_EQ(slurp(kept), st.live_bytes);
    EXPECT_EQ(st.top.buttons[8].label, "New9");
    EXPECT_EQ(st.top.buttons[9].kind, ButtonKind::Box) << "the set on a button lands on the new page";
    // Top1 is gone because the page is replaced, not merged: "Whole" has nothing on button 1.
    EXPECT_EQ(st.top.buttons[0].kind, ButtonKind::Empty);
    EXPECT_EQ(slurp(st.live_file()), buttonbox::buttons_file_text(st.top));
    EXPECT_EQ(m.bring_in_note->text, "Brought in: Later \u2192 button 10 \u00B7 Whole \u2192 the Button Box.  Note: "
                                     "the Button Box as it was is kept as " + kept.string());
    EXPECT_FALSE(m.bring_in_note->error);

    // Two ordinary edits later the page is still there.
    for (const char* label : {"edit 1", "edit 2"}) {
        st.top.buttons[20] = audio(label);
        // Two saves are needed to show the point: the second one's ordinary backup already holds
        // the page with "edit 1", no longer the page from before the import.
        ASSERT_TRUE(buttonbox::save_buttons_file(st.top, st.box_folder()));
    }
    EXPECT_EQ(slurp(kept), st.live_bytes);

    // A second set in place of the Button Box keeps the first backup too.
    MigrationState again;
    again.sets.push_back(set_of("Again", box_of({{2, "A2"}}), SetPlacement::InPlaceOfButtonBox));
    // Must be read before the run, which replaces the file. It holds the page with "edit 2", and
    // that is what the second kept copy, numbered 2, has to contain.
    const std::string before_again = slurp(st.live_file());
    EXPECT_TRUE(bring_in(again, st.top, st.live, st.data()));
    EXPECT_EQ(slurp(kept), st.live_bytes);
    EXPECT_EQ(slurp(st.box_folder() / "vyr_buttons.txt.before-VYR3-2.bak"), before_again);
}

TEST(BringIn, InPlaceIsRefusedWhenNoBackupCanBeMade) {
    Studio st;
    // The live file can't be read, so no copy of it can be kept.
    fs::remove(st.live_file());
    // A folder now stands where the live file should be, so reading it as a file fails. The file
    // has to be removed first, as a folder can't be made under its name, and the inner folder
    // keeps it from being empty.
    fs::create_directories(st.live_file() / "in the way");
    const ButtonBox before = st.top;
    MigrationState m;
    m.sets.push_back(set_of("Whole", box_of({{9, "New9"}}), SetPlacement::InPlaceOfButtonBox));
    // With no copy kept, the page in memory must stay as it was too, not just the disk.
    EXPECT_FALSE(bring_in(m, st.top, st.live, st.data()));
    EXPECT_EQ(st.top, before);
    EXPECT_TRUE(m.bring_in_note->error);
    EXPECT_NE(m.bring_in_note->text.find("Whole: not put in place of the Button Box"), std::string::npos)
        << m.bring_in_note->text;
}

// Bring in resolved the folders, checked and wrote the files in the frame:
// a slow or dead disk stopped the window. The disk work runs on a worker
// now (here it waits on a FIFO) while frames go on, and a later frame
// places the sets on the live tree.
TEST(BringIn, TheDiskWorkRunsOnAWorkerWhileFramesGoOn) {
    Studio st;
    const fs::path gate = st.dir / "gate";
    // Opening a FIFO for reading blocks until someone opens it for writing, which gives a disk
    // that hangs for exactly as long as the test wants, without any sleeping.
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    MigrationState m;
    m.sets.push_back(set_of("Beds", box_of({{2, "B2"}}), SetPlacement::OnButton, 7));
    const fs::path own = st.dir / "own";
    m.sets.push_back(set_of("Own", box_of({{3, "O3"}}), SetPlacement::OwnButtonBox, 1, own.string()));
    // The disk step is passed in as a function, so the test can put a wait in front of the real
    // bring_in_files. The gate path is captured by copy because the lambda runs on another thread.
    start_bring_in(m, st.live, st.data(),
                   [gate](std::vector<Vyr3ButtonSet> sets, const schedule::Settings& live, const fs::path& data) {
                       std::ifstream wait(gate);  // blocks until the test opens the FIFO for writing
                       return bring_in_files(std::move(sets), live, data);
                   });
    // An empty optional means that the worker is still busy, which differs from a finished run
    // that holds false. Each call has to return at once; if one waited for the worker, the test
    // would hang here, as the gate opens only further down.
    for (int frame = 0; frame < 50; ++frame) EXPECT_FALSE(take_bring_in_result(m, st.top));
    EXPECT_EQ(m.bring_in_note->text, "Bringing in\u2026");
    // The set reaches the live tree only when a frame takes the result, so nothing may show while
    // the worker is held.
    EXPECT_EQ(st.top.buttons[6].kind, ButtonKind::Empty);
    { std::ofstream open_gate(gate); }
    std::optional<bool> changed;
    // The outer bool asks whether there is a result, not whether it is true. It is stored while
    // polling because taking it ends the run, so a second call could not fetch it again.
    test::eventually([&] { return bool(changed = take_bring_in_result(m, st.top)); });
    ASSERT_TRUE(changed);
    EXPECT_TRUE(*changed);
    EXPECT_EQ(st.top.buttons[6].label, "Beds");
    EXPECT_EQ(slurp(st.live_file()), buttonbox::buttons_file_text(st.top));
    EXPECT_EQ(slurp(own / "vyr_buttons.txt"), buttonbox::buttons_file_text(box_of({{3, "O3"}})));
    EXPECT_EQ(m.bring_in_note->text, "Brought in: Beds \u2192 button 7 \u00B7 Own \u2192 " + own.string() + ".");
    EXPECT_FALSE(m.sets[0].ticked);
    // No run is left behind once its result has been taken.
    EXPECT_FALSE(m.bring_in_run);
}

// Sets that would land on each other, a blank folder (the program's working
// folder) and the live Button Box's own folder: each was acted on in turn,
// the later silently overwriting the earlier or the live file.
TEST(BringIn, ClashesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        // A function rather than a ready list, because the folders depend on the temporary folder
        // of the Studio made afresh for each case.
        std::function<std::vector<Vyr3ButtonSet>(const Studio&)> sets;
        // Only a part of the expected note, looked for anywhere in the text, so a case can leave
        // out the paths that change from run to run.
        std::string note;
    };
    const Case cases[] = {
        {"two on one button",
         [](const Studio&) {
             return std::vector{set_of("A", box_of({}), SetPlacement::OnButton, 5),
                                set_of("B", box_of({}), SetPlacement::OnButton, 5)};
         },
         "A and B are all on button 5: not brought in (give each set a button of its own)"},
        {"0 and 1 are one button",
         [](const Studio&) {
             // Button 0 is taken as 1, so the clash shows only when the numbers are compared after
             // that correction.
             return std::vector{set_of("A", box_of({}), SetPlacement::OnButton, 0),
                                set_of("B", box_of({}), SetPlacement::OnButton, 1)};
         },
         "A and B are all on button 1"},
        {"two in one folder",
         [](const Studio& s) {
             // Both spell the same folder: "x/../own/" comes down to "own". Comparing the raw
             // strings would miss it, and neither "x" nor "own" exists yet, so the disk can't
             // settle it.
             return std::vector{
                 set_of("A", box_of({}), SetPlacement::OwnButtonBox, 1, (s.dir / "own").string()),
                 set_of("B", box_of({}), SetPlacement::OwnButtonBox, 1, (s.dir / "x" / ".." / "own/").string())};
         },
         "A and B would all go into"},
        {"blank folder",
         [](const Studio&) { return std::vector{set_of("A", box_of({}), SetPlacement::OwnButtonBox, 1, "  ")}; },
         "A: no folder given for its own Button Box"},
        {"the live folder",
         [](const Studio& s) {
             // The live folder by a detour, "box/../box/", where the empty last part adds the
             // closing slash. It has to be recognised although it differs from the text in the
             // settings.
             return std::vector{set_of("A", box_of({}), SetPlacement::OwnButtonBox, 1,
                                       (s.box_folder() / ".." / "box" / "").string())};
         },
         "holds the Button Box in use; choose another folder"},
        {"two in place",
         [](const Studio&) {
             return std::vector{set_of("A", box_of({}), SetPlacement::InPlaceOfButtonBox),
                                set_of("B", box_of({}), SetPlacement::InPlaceOfButtonBox)};
         },
         "A and B are all in place of the Button Box: not brought in (choose one)"},
    };
    for (const Case& c : cases) {
        Studio st;
        const ButtonBox before = st.top;
        MigrationState m;
        m.sets = c.sets(st);
        EXPECT_FALSE(bring_in(m, st.top, st.live, st.data())) << c.what;
        EXPECT_EQ(st.top, before) << c.what;
        EXPECT_EQ(slurp(st.live_file()), st.live_bytes) << c.what;
        // Not even an empty folder may be left behind, so the check has to come before any folder
        // is made.
        EXPECT_FALSE(fs::exists(st.dir / "own")) << c.what;
        ASSERT_TRUE(m.bring_in_note) << c.what;
        EXPECT_TRUE(m.bring_in_note->error) << c.what;
        // rfind with position 0 tests only the start of the text, so this means "begins with". The
        // list of sets brought in is empty, hence the full stop straight after the colon.
        EXPECT_EQ(m.bring_in_note->text.rfind("Brought in: .  Note: ", 0), 0u) << m.bring_in_note->text;
        EXPECT_NE(m.bring_in_note->text.find(c.note), std::string::npos) << m.bring_in_note->text;
        for (const Vyr3ButtonSet& s : m.sets) EXPECT_TRUE(s.ticked) << c.what << ": kept for another try";
    }

    // A refused pair does not hold up the others.
    Studio st;
    MigrationState m;
    // A and B clash on button 5 while C has button 6 to itself.
    m.sets = {set_of("A", box_of({}), SetPlacement::OnButton, 5), set_of("B", box_of({}), SetPlacement::OnButton, 5),
              set_of("C", box_of({}), SetPlacement::OnButton, 6)};
    EXPECT_TRUE(bring_in(m, st.top, st.live, st.data()));
    // Neither of the clashing sets wins: the first in the list is refused along with the second.
    EXPECT_EQ(st.top.buttons[4].kind, ButtonKind::Empty);
    EXPECT_EQ(st.top.buttons[5].label, "C");
    EXPECT_EQ(slurp(st.live_file()), buttonbox::buttons_file_text(st.top));
    // One refusal is enough to mark the note as an error, even though C was placed and saved.
    EXPECT_TRUE(m.bring_in_note->error);
    EXPECT_EQ(m.bring_in_note->text.rfind("Brought in: C \u2192 button 6.  Note: A and B", 0), 0u);
}

// The page in memory changed but its file could not be written: the note
// said "Brought in: …" in green, as if all was kept.
TEST(BringIn, AFailedWriteIsAnError) {
    // The one set lands on its button; only the page's file cannot be
    // written, so nothing but that failure can make the note an error.
    Studio st;
    // This folder is never made. Unlike a set's own folder, a missing Button Box folder is not
    // created by the run, so the save fails.
    st.live.paths[schedule::index_of(schedule::PathKey::Buttonbox)] = (st.dir / "gone").string();
    MigrationState m;
    m.sets.push_back(set_of("A", box_of({}), SetPlacement::OnButton, 3));
    // Still true, because the tree in memory did change; the failed save is told by the note
    // alone.
    EXPECT_TRUE(bring_in(m, st.top, st.live, st.data()));
    EXPECT_EQ(st.top.buttons[2].label, "A") << "the page in memory keeps the set";
    ASSERT_TRUE(m.bring_in_note);
    EXPECT_TRUE(m.bring_in_note->error);
    EXPECT_EQ(m.bring_in_note->text.rfind("Brought in: A \u2192 button 3.  Note: Couldn't save the buttons: ", 0), 0u)
        << m.bring_in_note->text;
    EXPECT_EQ(slurp(st.live_file()), st.live_bytes);
}

TEST(CopyTicked, CopiesTheTickedValuesAndKeepsTheFile) {
    TempDir dir;
    // Both files are called Config.Cfg, so their kept copies compete for one name further down.
    // This one has Windows line ends, an empty timer folder and an autoload line that is never
    // ticked.
    const fs::path a = dir.write("A/Config.Cfg",
                                 "[PATHS]\r\nPlaylist Path=/lists\r\nTimer Path=\r\n[playlist format]\r\n"
                                 "Playlist Filename Format=yyyymmdd\r\n[options]\r\nClock Time Format=hh:mm am\r\n"
                                 "Autoload Playlist On Startup=1\r\n");
    const fs::path b = dir.write("B/Config.Cfg", "[PATHS]\r\n");
    const fs::path data = dir / "data";
    fs::create_directories(data);
    MigrationState m;
    Vyr3SettingsChoice choice;
    choice.file = *read_vyr3_settings_file(a);
    m.settings_files.push_back(choice);
    Vyr3SettingsChoice other;
    other.file = *read_vyr3_settings_file(b);
    m.settings_files.push_back(other);

    schedule::Settings working;
    const schedule::Settings untouched = working;
    // Nothing is ticked in this first run: the settings must not change, yet the whole file is
    // kept all the same.
    copy_ticked(m, working, data, std::chrono::system_clock::now());
    EXPECT_EQ(working, untouched);
    const fs::path kept = data / "VYR3 settings" / "Config.Cfg";
    EXPECT_EQ(m.copy_note->text,
              "Copied 0 folders into Config: press Save to keep them. The whole VYR3 file is kept in " + kept.string() +
                  ".");
    EXPECT_FALSE(m.copy_note->error);
    EXPECT_EQ(slurp(kept), slurp(a));
    // Records where the kept file came from, as the copy's own name does not tell.
    EXPECT_EQ(slurp(data / "VYR3 settings" / "From.txt"), a.string() + "\n");

    m.settings_files[0].path_ticks[0] = true;   // Playlist
    m.settings_files[0].path_ticks[7] = true;   // Timer, empty: copied as it is
    m.settings_files[0].pattern_tick = true;
    m.settings_files[0].clock_tick = true;
    // A value is put here first so that copying the empty one can be seen: the old folder has to
    // be cleared, not left standing.
    working.paths[schedule::index_of(schedule::PathKey::Timer)] = "/old timer";
    copy_ticked(m, working, data, std::chrono::system_clock::now());
    EXPECT_EQ(working.paths[schedule::index_of(schedule::PathKey::Playlist)], "/lists");
    EXPECT_EQ(working.paths[schedule::index_of(schedule::PathKey::Timer)], "");
    // The VYR3 pattern is translated, not copied: yyyymmdd becomes %Y%m%d. In the same way "hh:mm
    // am" turns the 24-hour clock off.
    EXPECT_EQ(working.date_format, "%Y%m%d");
    EXPECT_FALSE(working.clock_24h);
    EXPECT_FALSE(working.daily) << "not ticked";
    // The empty timer folder counts too, giving 2, and the autoload setting is not named because
    // it was not ticked.
    EXPECT_EQ(m.copy_note->text.rfind("Copied 2 folders and the playlist file name, clock into Config: press Save "
                                      "to keep them. The whole VYR3 file is kept in " + kept.string() + ".", 0),
              0u)
        << m.copy_note->text;
    // The two entries are Config.Cfg and From.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(data / "VYR3 settings"), fs::directory_iterator()), 2)
        << "the same file again: no dated copy";

    // Switches to the second file, whose contents differ from the copy already kept under the same
    // name.
    m.chosen = 1;
    m.settings_files[1].path_ticks[0] = true;
    copy_ticked(m, working, data, std::chrono::system_clock::now());
    EXPECT_EQ(m.copy_note->text.rfind("Copied 1 folder into Config", 0), 0u) << m.copy_note->text;
    EXPECT_EQ(slurp(kept), slurp(a)) << "the first copy stays";
    // One entry more than before: the second file gets a name of its own beside the first, while
    // From.txt is rewritten to name the latest source.
    EXPECT_EQ(std::distance(fs::directory_iterator(data / "VYR3 settings"), fs::directory_iterator()), 3);
    EXPECT_EQ(slurp(data / "VYR3 settings" / "From.txt"), b.string() + "\n");
    EXPECT_NE(m.copy_note->text.find("/VYR3 settings/Config 2"), std::string::npos) << m.copy_note->text;

    // Nowhere to keep it: the values are still copied.
    const fs::path blocked = dir / "blocked";
    // A plain file takes the name of the folder that is needed, so the folder can't be made.
    dir.write("blocked/VYR3 settings", "a file");
    copy_ticked(m, working, blocked, std::chrono::system_clock::now());
    EXPECT_NE(m.copy_note->text.find(" (Couldn't keep a copy of the VYR3 file: Can't make "), std::string::npos)
        << m.copy_note->text;

    // Only two files are listed, so 5 points past the end. The call has to return before it
    // touches the note, which is compared with a copy taken beforehand.
    m.chosen = 5;
    const auto note = m.copy_note;
    copy_ticked(m, working, data, std::chrono::system_clock::now());
    EXPECT_EQ(m.copy_note->text, note->text) << "no file chosen: nothing happens";
}

}  // namespace
}  // namespace vyr::migration
