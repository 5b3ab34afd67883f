// The button set-up window's outcomes and the import of an earlier button
// set, on a whole application state (dialog answers are posted into the
// rig's own dialogs table).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "buttonbox/buttons_file.h"
#include "main/frame_rig.h"
#include "migration/migration_actions.h"
#include "support/eventually.h"
#include "views/config/config_pages.h"
#include "views/config/config_state.h"
#include "views/buttonbox/box_grid.h"
#include "views/buttonbox/setup_window.h"

namespace vyr::test {
namespace {

using buttonbox::Button;
using buttonbox::ButtonKind;
using views::SetupOutcome;

Button sub_box_with_one(std::string label) {
    Button b;
    buttonbox::make_box(b);
    b.label = std::move(label);
    b.children.buttons[3].kind = ButtonKind::Audio;
    b.children.buttons[3].path = "/in/side.wav";
    return b;
}

SetupOutcome ok() { return SetupOutcome{true}; }

// Frames until the ".but" read on its worker has been taken in.
void until_import_read(app::AppState& s) {
    eventually([&] {
        views::take_box_import_result(s);
        return !s.box_import_read;
    });
    ASSERT_FALSE(s.box_import_read) << "the set was never read";
}

// A tree whose button 1 is a chain of sub boxes, so that `levels` levels
// of boxes hold buttons (the top box being level 1).
Button chain_of_boxes(int levels) {
    Button top;
    Button* at = &top;
    for (int level = 1; level < levels; ++level) {
        buttonbox::make_box(*at);
        at = &at->children.buttons[1];
    }
    at->kind = ButtonKind::Audio;
    at->path = "/deep.wav";
    return top;
}

TEST(ButtonSetup, RightClickOpensACopyOfTheButton) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[4] = sub_box_with_one("Beds");
    s.top_box.buttons[4].children.buttons[7].kind = ButtonKind::Folder;
    views::open_button_setup(s, 4);
    ASSERT_TRUE(s.button_setup);
    EXPECT_EQ(s.button_setup->index_path, std::vector<size_t>{4});
    EXPECT_TRUE(s.button_setup->had_children);
    EXPECT_EQ(s.button_setup->button, s.top_box.buttons[4]);

    s.box_path = {4};
    views::open_button_setup(s, 0);  // "▲ Up" inside a sub box: nothing new
    EXPECT_EQ(s.button_setup->index_path, std::vector<size_t>{4});
    views::open_button_setup(s, 7);  // replaces the open one
    EXPECT_EQ(s.button_setup->index_path, (std::vector<size_t>{4, 7}));
    EXPECT_FALSE(s.button_setup->had_children);
    s.button_setup.reset();
    s.folder_view.emplace();
    views::open_button_setup(s, 7);  // never in a folder view
    EXPECT_FALSE(s.button_setup);
    s.folder_view.reset();
    views::open_button_setup(s, 48);
    EXPECT_FALSE(s.button_setup);

    // A sub box whose buttons are all empty warns of nothing.
    s.box_path.clear();
    buttonbox::make_box(s.top_box.buttons[9]);
    views::open_button_setup(s, 9);
    EXPECT_FALSE(s.button_setup->had_children);
}

TEST(ButtonSetup, KindChangesKeepTheLookAndBringBackTheSubBox) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[2] = sub_box_with_one("Beds");
    s.top_box.buttons[2].colour1 = {1, 2, 3, 255};
    views::open_button_setup(s, 2);
    auto& setup = *s.button_setup;
    const Button stored = s.top_box.buttons[2];
    views::choose_button_kind(setup, ButtonKind::Audio, &stored);
    EXPECT_EQ(setup.button.kind, ButtonKind::Audio);
    EXPECT_TRUE(setup.button.path.empty());
    EXPECT_EQ(setup.button.colour1, (buttonbox::Rgba{1, 2, 3, 255}));
    EXPECT_EQ(setup.button.label, "Beds");
    views::choose_button_kind(setup, ButtonKind::Box, &stored);
    EXPECT_EQ(setup.button.children, stored.children);  // nothing lost by switching away and back

    // OK while Audio is chosen deletes the buttons inside; instant is kept
    // for audio but never for a sub box.
    views::choose_button_kind(setup, ButtonKind::Audio, &stored);
    setup.button.path = "/j/a.wav";
    setup.button.instant = true;
    views::apply_setup_outcome(s, ok());
    EXPECT_FALSE(s.button_setup);
    EXPECT_EQ(s.top_box.buttons[2].kind, ButtonKind::Audio);
    EXPECT_TRUE(s.top_box.buttons[2].instant);
    EXPECT_TRUE(s.top_box.buttons[2].children.buttons.empty());

    views::open_button_setup(s, 2);
    views::choose_button_kind(*s.button_setup, ButtonKind::Box, &s.top_box.buttons[2]);
    EXPECT_EQ(s.button_setup->button.children, buttonbox::new_button_box());
    views::apply_setup_outcome(s, ok());
    EXPECT_EQ(s.top_box.buttons[2].kind, ButtonKind::Box);
    EXPECT_FALSE(s.top_box.buttons[2].instant);
}

TEST(ButtonSetup, OkClearAndCancelWithTheSave) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[0] = sub_box_with_one("Sub");
    views::open_button_setup(s, 5);
    s.button_setup->button.kind = ButtonKind::Audio;
    s.button_setup->button.path = "/j/new.wav";
    views::apply_setup_outcome(s, SetupOutcome{false, true});  // Cancel
    EXPECT_FALSE(s.button_setup);
    EXPECT_EQ(s.top_box.buttons[5].kind, ButtonKind::Empty);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "vyr_buttons.txt"));

    views::open_button_setup(s, 5);
    s.button_setup->button.kind = ButtonKind::Audio;
    s.button_setup->button.path = "/j/new.wav";
    views::apply_setup_outcome(s, SetupOutcome{});  // nothing pressed: stays open
    EXPECT_TRUE(s.button_setup);
    views::apply_setup_outcome(s, SetupOutcome{false, false, false, false, true});  // the close control
    EXPECT_FALSE(s.button_setup);

    views::open_button_setup(s, 5);
    s.button_setup->button.kind = ButtonKind::Audio;
    s.button_setup->button.path = "/j/new.wav";
    s.box_notice = "an old complaint";
    views::apply_setup_outcome(s, ok());
    EXPECT_EQ(s.top_box.buttons[5].path, "/j/new.wav");
    EXPECT_TRUE(s.box_notice.empty());
    EXPECT_EQ(buttonbox::read_buttons_file("", rig.dir.path()).box, s.top_box);

    // Clear on a sub box deletes it and its buttons, and saves at once.
    views::open_button_setup(s, 0);
    views::apply_setup_outcome(s, SetupOutcome{false, false, true});
    EXPECT_EQ(s.top_box.buttons[0], Button{});
    EXPECT_EQ(buttonbox::read_buttons_file("", rig.dir.path()).box, s.top_box);

    // A failed save says so and keeps the change in memory.
    s.settings.paths[size_t(schedule::PathKey::Buttonbox)] = (rig.dir / "missing").string();
    views::open_button_setup(s, 6);
    s.button_setup->button.kind = ButtonKind::Folder;
    views::apply_setup_outcome(s, ok());
    EXPECT_EQ(s.top_box.buttons[6].kind, ButtonKind::Folder);
    EXPECT_EQ(s.box_notice.rfind("Couldn't save the buttons: ", 0), 0u) << s.box_notice;
}

TEST(ButtonSetup, LineBreakInALabelOrPathIsRefusedWithTheEditsKept) {
    FrameRig rig;
    auto& s = rig.s();
    views::open_button_setup(s, 1);
    s.button_setup->button.kind = ButtonKind::Audio;
    s.button_setup->button.path = "/j/two\nlines.wav";
    views::apply_setup_outcome(s, ok());
    ASSERT_TRUE(s.button_setup);
    EXPECT_NE(s.button_setup->refusal.find("line break"), std::string::npos);
    EXPECT_EQ(s.top_box.buttons[1].kind, ButtonKind::Empty);
    s.button_setup->button.path = "/j/one line.wav";
    s.button_setup->button.label = "a\rb";
    views::apply_setup_outcome(s, ok());
    ASSERT_TRUE(s.button_setup);
    s.button_setup->button.label = "fine";
    views::apply_setup_outcome(s, ok());
    EXPECT_FALSE(s.button_setup);
    EXPECT_EQ(s.top_box.buttons[1].label, "fine");
}

TEST(ButtonSetup, PathThatNoLongerResolvesKeepsTheEditsAndSaysWhy) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[3] = sub_box_with_one("Sub");
    s.box_path = {3};
    views::open_button_setup(s, 8);
    s.button_setup->button.kind = ButtonKind::Audio;
    s.button_setup->button.path = "/j/edit.wav";
    s.top_box.buttons[3] = Button{};  // the box went meanwhile
    views::apply_setup_outcome(s, ok());
    ASSERT_TRUE(s.button_setup);
    EXPECT_EQ(s.button_setup->button.path, "/j/edit.wav");
    EXPECT_FALSE(s.box_notice.empty());
    ASSERT_TRUE(s.status_message);
    EXPECT_EQ(s.status_message->text, s.box_notice);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "vyr_buttons.txt"));
}

TEST(ButtonSetup, DialogResultsGoOnlyToTheSetUpThatAskedForThem) {
    FrameRig rig;
    auto& s = rig.s();
    views::open_button_setup(s, 1);
    s.button_setup->button.kind = ButtonKind::Audio;
    s.button_setup->asked_file = true;  // "Choose…" pressed
    s.button_setup.reset();              // then Cancel while the dialog is open
    rig.dialogs.post_result("box_file", {"/j/late.wav"});
    views::take_setup_dialog_results(s);  // nobody asked any more: thrown away

    views::open_button_setup(s, 2);
    s.button_setup->button.kind = ButtonKind::Audio;
    views::take_setup_dialog_results(s);
    EXPECT_TRUE(s.button_setup->button.path.empty());  // the late answer never lands here

    // Its own answer does, once its file row shows.
    s.button_setup->asked_file = true;
    s.button_setup->button.kind = ButtonKind::Folder;
    rig.dialogs.post_result("box_file", {"/j/mine.wav"});
    views::take_setup_dialog_results(s);
    EXPECT_TRUE(s.button_setup->button.path.empty());
    s.button_setup->button.kind = ButtonKind::Audio;
    views::take_setup_dialog_results(s);
    EXPECT_EQ(s.button_setup->button.path, "/j/mine.wav");
    // A cancelled folder dialog changes nothing.
    s.button_setup->button.kind = ButtonKind::Folder;
    s.button_setup->button.path = "/kept";
    s.button_setup->asked_folder = true;
    rig.dialogs.post_result("box_folder", {});
    views::take_setup_dialog_results(s);
    EXPECT_EQ(s.button_setup->button.path, "/kept");
    EXPECT_FALSE(s.button_setup->asked_folder);
}

TEST(ButtonSetup, RandomColours) {
    for (uint64_t seed : {1ull, 0x1234567890ABCDEFull, 1765000000000000001ull, 0xFFFFFFFFFFFFFFFFull}) {
        SCOPED_TRACE(seed);
        Button b;
        b.font_size = 17.5f;
        b.bold = false;
        b.shade = buttonbox::Shade::Solid;
        views::random_button_colours(b, seed);
        EXPECT_EQ(b.font_size, 17.5f);
        EXPECT_FALSE(b.bold);
        EXPECT_NE(b.shade, buttonbox::Shade::Solid);
        auto luma = [](buttonbox::Rgba c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; };
        const bool dark = (luma(b.colour1) + luma(b.colour2)) / 2 <= 150;
        EXPECT_EQ(b.text_colour, dark ? (buttonbox::Rgba{255, 255, 255, 255}) : (buttonbox::Rgba{0, 0, 0, 255}));
        EXPECT_EQ(b.colour1.a, 255);
        // The second colour is the darker end of the shade.
        EXPECT_LT(luma(b.colour2), luma(b.colour1));
    }
    Button a, b;
    views::random_button_colours(a, 42);
    views::random_button_colours(b, 42);
    EXPECT_EQ(a, b);
    EXPECT_EQ(views::clock_seed() & 1, 1u);
}

// --- import ----------------------------------------------------------------------------

TEST(BoxImportRoad, ImportPressedWhileAnotherDialogIsOpenKeepsTheSetUp) {
    FrameRig rig;
    auto& s = rig.s();
    views::open_button_setup(s, 3);
    s.button_setup->button.label = "edited";
    ASSERT_TRUE(rig.dialogs.try_open("port_file"));
    views::apply_setup_outcome(s, SetupOutcome{false, false, false, true});
    ASSERT_TRUE(s.button_setup);
    EXPECT_EQ(s.button_setup->button.label, "edited");
    EXPECT_NE(s.box_notice.find("dialog is open"), std::string::npos) << s.box_notice;
    EXPECT_TRUE(s.box_import_target.empty());
}

TEST(BoxImportRoad, DialogResultBecomesAPendingImportOrAMessage) {
    FrameRig rig;
    auto& s = rig.s();
    s.box_import_target = {4};
    rig.dialogs.post_result("box_import", {});  // cancelled: nothing
    views::take_box_import_result(s);
    EXPECT_FALSE(s.pending_box_import);
    EXPECT_EQ(s.box_import_target, std::vector<size_t>{4});
    EXPECT_TRUE(s.box_notice.empty());

    rig.dialogs.post_result("box_import", {rig.dir / "none.but"});
    until_import_read(s);
    EXPECT_FALSE(s.pending_box_import);
    EXPECT_EQ(s.box_notice.rfind("Can't read ", 0), 0u) << s.box_notice;

    const auto set = rig.dir.write("Set.but", "[BUT1]\nfile=a.wav\ncaption=Top ID\n[BUT2]\ntype=1\n[BUT3]\ntype=1\n");
    s.box_import_target = {4};
    rig.dialogs.post_result("box_import", {set});
    until_import_read(s);
    ASSERT_TRUE(s.pending_box_import);
    EXPECT_EQ(s.pending_box_import->target, std::vector<size_t>{4});
    EXPECT_TRUE(s.box_import_target.empty());
}

// The set was read in the frame: a set on a share that hangs, or a huge
// file, stopped the window. It is read on a worker now, and the frames go
// on while that worker waits (here on a FIFO nobody writes yet).
TEST(BoxImportRoad, FramesGoOnWhileTheSetIsRead) {
    FrameRig rig;
    auto& s = rig.s();
    const auto set = rig.dir.write("Set.but", "[BUT7]\nfile=a.wav\ncaption=Seven\n");
    const auto gate = rig.dir / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    auto reader = [gate](const std::filesystem::path& p) {
        std::ifstream wait(gate);  // blocks until the test opens the FIFO for writing
        return buttonbox::import_but_file(p);
    };
    s.box_import_target = {};
    rig.dialogs.post_result("box_import", {set});
    for (int frame = 0; frame < 50; ++frame) views::take_box_import_result(s, reader);
    EXPECT_TRUE(s.box_import_read) << "the read is still waiting, and no frame waited with it";
    EXPECT_FALSE(s.pending_box_import);
    { std::ofstream open_gate(gate); }
    eventually([&] {
        if (!s.box_import_read) return true;
        views::take_box_import_result(s, reader);
        return false;
    });
    ASSERT_TRUE(s.pending_box_import);
    EXPECT_EQ(s.pending_box_import->import.button_box.buttons[6].label, "Seven");
}

// A set-up window left open while a Bring in put a set on its button: its
// OK wrote the old button over the brought-in set, and saved the file
// without it. So did an import waiting for its Replace.
TEST(ButtonSetup, ATreeChangedMeanwhileClosesTheSetUpAndDropsTheImport) {
    FrameRig rig;
    auto& s = rig.s();
    views::open_button_setup(s, 4);
    s.button_setup->button.kind = ButtonKind::Audio;
    s.button_setup->button.path = "/j/mine.wav";
    control::PendingBoxImport pending;
    pending.import.button_box = buttonbox::new_button_box();
    pending.tree_version = s.box_tree_version;
    s.pending_box_import = pending;

    // What a Bring in does to the live tree.
    views::ConfigState config;
    migration::Vyr3ButtonSet set;
    set.path = "/vyr3/Beds.but";
    set.name = "Beds";
    buttonbox::BoxImport imp;
    imp.button_box = buttonbox::new_button_box();
    imp.button_box.buttons[2].kind = ButtonKind::Audio;
    imp.button_box.buttons[2].path = "/beds/one.wav";
    set.import = imp;
    set.ticked = true;
    set.button = 5;
    config.migration.sets.push_back(set);
    migration::start_bring_in(config.migration, s.settings, rig.dir.path());
    eventually([&] {
        if (!config.migration.bring_in_run) return true;
        views::take_bring_in(config, s);
        return false;
    });
    ASSERT_EQ(s.top_box.buttons[4].label, "Beds");

    views::apply_setup_outcome(s, ok());
    EXPECT_FALSE(s.button_setup);
    EXPECT_EQ(s.top_box.buttons[4].label, "Beds") << "the set-up wrote over the brought-in set";
    EXPECT_EQ(buttonbox::read_buttons_file("", rig.dir.path()).box, s.top_box);
    EXPECT_EQ(s.box_notice,
              "Button 5's set-up was closed without storing it; the VYR3 button box import was dropped (import it "
              "again): the Button Box was changed meanwhile (a Bring in or an import)");

    EXPECT_FALSE(s.pending_box_import) << "the import would have replaced the brought-in page";
    views::replace_with_import(s);
    EXPECT_EQ(s.top_box.buttons[4].label, "Beds");
}

// The file keeps buttons at most 15 levels deep; deeper ones were saved
// and then skipped at the next start. The set-up and the import refuse
// them with a text instead, and nothing is stored.
TEST(ButtonSetup, NothingIsStoredDeeperThanTheFileKeeps) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[0] = chain_of_boxes(buttonbox::kMaxButtonLevel);
    std::vector<size_t> deepest;  // the box holding the deepest button
    for (int level = 1; level < buttonbox::kMaxButtonLevel; ++level) deepest.push_back(level == 1 ? 0 : 1);
    const buttonbox::ButtonBox before = s.top_box;

    struct Case {
        const char* what;
        ButtonKind kind;
        bool refused;
    } cases[] = {{"a file at the deepest level", ButtonKind::Audio, false},
                 {"a sub box at the deepest level", ButtonKind::Box, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.top_box = before;
        s.box_path = deepest;
        views::open_button_setup(s, 5);
        ASSERT_TRUE(s.button_setup);
        views::choose_button_kind(*s.button_setup, c.kind, nullptr);
        if (c.kind == ButtonKind::Audio) s.button_setup->button.path = "/j/x.wav";
        views::apply_setup_outcome(s, ok());
        if (c.refused) {
            ASSERT_TRUE(s.button_setup) << "the edits stay for another choice";
            EXPECT_NE(s.button_setup->refusal.find("at most 15 levels deep"), std::string::npos)
                << s.button_setup->refusal;
            EXPECT_EQ(s.top_box, before);
            s.button_setup.reset();
        } else {
            EXPECT_FALSE(s.button_setup);
            EXPECT_EQ(buttonbox::read_buttons_file("", rig.dir.path()).box, s.top_box);
        }
    }

    // An import of a set with sub boxes into a box 14 levels down.
    s.top_box = before;
    control::PendingBoxImport p;
    p.target = std::vector<size_t>(deepest.begin(), deepest.end() - 1);
    p.import.button_box = buttonbox::new_button_box();
    p.import.button_box.buttons[3] = chain_of_boxes(3);
    p.import.top_file = "/old/Deep.but";
    p.tree_version = s.box_tree_version;
    s.pending_box_import = p;
    views::replace_with_import(s);
    EXPECT_EQ(s.top_box, before);
    EXPECT_EQ(s.box_notice.rfind("Can't import Deep.but there: sub boxes go at most 15 levels deep", 0), 0u)
        << s.box_notice;
}

TEST(BoxImportRoad, ConfirmationTexts) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[4] = sub_box_with_one("Beds");
    struct Case {
        std::vector<size_t> target;
        uint64_t boxes;
        std::vector<std::string> missing;
        bool first_button;
        std::string summary, missing_text, hidden;
    };
    const std::vector<Case> cases = {
        {{}, 1, {}, true, "Replace all the buttons in the top level Button Box with Set.but: 3 buttons, 1 sub box.", "", ""},
        {{4}, 2, {"Set~2.but", "Set~9.but"}, true,
         "Replace all the buttons in “Beds” with Set.but: 3 buttons, 2 sub boxes.",
         "Sub box files not found (they'll be empty): Set~2.but, Set~9.but",
         "Button 1 (“Top ID”) lands where a sub box shows ▲ Up: it is kept, but not shown there."},
        {{4}, 0, {}, false, "Replace all the buttons in “Beds” with Set.but: 3 buttons, 0 sub boxes.", "", ""},
        {{4, 3, 1}, 0, {}, false, "Replace all the buttons in this box with Set.but: 3 buttons, 0 sub boxes.", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        control::PendingBoxImport p;
        p.target = c.target;
        p.import.button_box = buttonbox::new_button_box();
        if (c.first_button) {
            p.import.button_box.buttons[0].kind = ButtonKind::Audio;
            p.import.button_box.buttons[0].label = "Top ID";
        }
        p.import.top_file = "/old/sets/Set.but";
        p.import.button_count = 3;
        p.import.nested_box_count = c.boxes;
        p.import.missing_files = c.missing;
        const auto text = views::import_confirmation(s, p);
        EXPECT_EQ(text.summary, c.summary);
        EXPECT_EQ(text.missing, c.missing_text);
        EXPECT_EQ(text.hidden, c.hidden);
    }
}

TEST(BoxImportRoad, ReplaceIntoASubBoxKeepsItsOwnButton) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[4] = sub_box_with_one("Beds");
    s.top_box.buttons[4].colour1 = {9, 8, 7, 255};
    s.folder_view.emplace();
    control::PendingBoxImport p;
    p.target = {4};
    p.import.button_box = buttonbox::new_button_box();
    p.import.button_box.buttons[6].kind = ButtonKind::Audio;
    p.import.button_box.buttons[6].path = "C:\\j\\x.wav";
    s.pending_box_import = p;
    views::replace_with_import(s);
    EXPECT_FALSE(s.pending_box_import);
    EXPECT_EQ(s.top_box.buttons[4].label, "Beds");
    EXPECT_EQ(s.top_box.buttons[4].colour1, (buttonbox::Rgba{9, 8, 7, 255}));
    EXPECT_EQ(s.top_box.buttons[4].children, p.import.button_box);
    EXPECT_FALSE(s.folder_view);
    EXPECT_EQ(s.box_path, std::vector<size_t>{4});
    EXPECT_EQ(buttonbox::read_buttons_file("", rig.dir.path()).box, s.top_box);

    // A target that no longer resolves drops the import and changes nothing.
    const auto before = s.top_box;
    p.target = {7};
    s.pending_box_import = p;
    views::replace_with_import(s);
    EXPECT_FALSE(s.pending_box_import);
    EXPECT_EQ(s.top_box, before);
}

}  // namespace
}  // namespace vyr::test
