// The folder picker: its per-frame checks of the typed path as plain
// functions, and the picker box in headless frames (Esc cancels it, Select
// writes the target, Clear empties it), with the Paths page's rows.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "paths/folder_tree.h"
#include "schedule/keys.h"
#include "support/eventually.h"
#include "support/headless_gui.h"
#include "support/temp_dir.h"
#include "views/config/config_pages.h"
#include "views/config/config_state.h"
#include "views/config/folder_picker.h"
#include "views/config/paths_page.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using views::FolderCheck;

// Passing an error_code makes is_directory report a missing or unreadable path as false instead of
// throwing, which matters because the checker calls this from a thread of its own.
bool is_dir(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}


// One empty string per path key, so a test can index paths by key number, and a stray write shows
// up as a row that is no longer empty.
views::ConfigState config_with_paths() {
    views::ConfigState state;
    state.settings.paths.assign(schedule::kPathKeyCount, "");
    return state;
}

TEST(PickerCheck, ASelectedListedFolderNeedsNoCheckAndAnotherPathAsksOnce) {
    TempDir dir;
    fs::create_directories(dir / "Music");
    paths::FolderChecker checker(is_dir);
    views::FolderPicker picker =
        views::open_folder_picker(1, "Audio Path", "", {dir.path()}, paths::list_folders, &checker);
    const auto t0 = steady_clock::now();

    // Nothing typed: nothing checked, Select disabled.
    views::check_typed_path(picker, t0);
    EXPECT_FALSE(picker.last_check);
    EXPECT_FALSE(views::picker_can_select(picker));

    // A clicked folder that has been listed is known to be one.
    paths::start_folder_lister(picker.tree, dir / "Music");
    // Listing the folder and selecting it are both needed here: together they let the picker
    // answer from the tree alone, which the count of zero started threads confirms.
    picker.tree.selected = dir / "Music";
    picker.text = (dir / "Music").string();
    views::check_typed_path(picker, t0);
    EXPECT_EQ(views::picker_check_state(picker), FolderCheck::IsFolder);
    EXPECT_EQ(checker.threads_started(), 0);

    // A typed path goes to the checker; its answer counts only while the
    // field still holds that path.
    picker.tree.selected.reset();
    // With the selection gone the tree can't vouch for the path, so it has to go to the checker.
    // The blanks and the trailing slash imitate careless typing.
    picker.text = "  " + (dir / "Music").string() + "/ ";
    views::check_typed_path(picker, t0);
    EXPECT_EQ(views::picker_check_state(picker), FolderCheck::Checking);
    // The field changes while the first check may still be running. That first path is a real
    // folder, so if its late answer were counted for the new text, the state would become IsFolder
    // and the checks below would fail.
    picker.text = (dir / "nope").string();
    views::check_typed_path(picker, t0);
    ASSERT_TRUE(eventually([&] {
        views::take_picker_answers(picker);
        return views::picker_check_state(picker) != FolderCheck::Checking;
    }));
    EXPECT_EQ(picker.last_check->path, (dir / "nope").string());
    EXPECT_EQ(views::picker_check_state(picker), FolderCheck::NotAFolder);
    EXPECT_FALSE(views::picker_can_select(picker));
}

TEST(PickerCheck, ACheckThatHangsIsGivenUpAfterItsTimeLimit) {
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    // This probe would answer true once released, so NotAFolder can only come from the time limit.
    // It captures the lock, the condition and the flag by reference, which is why they are
    // declared outside the block that owns the checker.
    auto hang = [&](const std::string&) {
        std::unique_lock l(lock);
        cv.wait(l, [&] { return release; });
        return true;
    };
    {
        // The checker is destroyed at the end of this block while its probe is still blocked,
        // since release is set only afterwards. A destructor that waited for the probe would hang
        // the test here.
        paths::FolderChecker checker(hang);
        views::FolderPicker picker = views::open_folder_picker(1, "x", "/mnt/dead", {"/"}, [](const fs::path&) {
            return paths::FolderEntries{};
        }, &checker);
        const auto t0 = steady_clock::now();
        views::check_typed_path(picker, t0);
        EXPECT_EQ(views::picker_check_state(picker), FolderCheck::Checking);
        // Time is passed in as an argument, so the limit is tested without waiting: at 4999 ms the
        // check is still pending, and at exactly kCheckTimeout it is given up.
        views::check_typed_path(picker, t0 + std::chrono::milliseconds(4999));
        EXPECT_EQ(views::picker_check_state(picker), FolderCheck::Checking);
        views::check_typed_path(picker, t0 + paths::FolderChecker::kCheckTimeout);
        EXPECT_EQ(views::picker_check_state(picker), FolderCheck::NotAFolder);
        // More typing while the probe hangs starts no second thread.
        for (const char* p : {"/mnt/dead/a", "/mnt/dead/ab"}) {
            picker.text = p;
            views::check_typed_path(picker, t0);
        }
        EXPECT_EQ(checker.threads_started(), 1);
    }
    std::lock_guard g(lock);
    release = true;
    cv.notify_all();
}

TEST(PickerSize, KeptWithinItsBounds) {
    // The first screen lies between the bounds: 600 is 0.6 of 1000 and 420 is 0.7 of 600. The
    // second gets the smallest box, even though 420 is wider than its 400 px screen, and the third
    // gets the largest.
    struct Case {
        ImVec2 screen, box;
    } cases[] = {
        {{1000, 600}, {600, 420}},
        {{400, 300}, {420, 320}},
        {{3000, 2000}, {760, 640}},
    };
    for (const Case& c : cases) {
        const ImVec2 box = views::picker_box_size(c.screen);
        EXPECT_FLOAT_EQ(box.x, c.box.x);
        EXPECT_FLOAT_EQ(box.y, c.box.y);
    }
}

TEST(PathRows, OnlyTheFoldersNotReadYetShowTheHint) {
    for (std::size_t i = 0; i < schedule::kPathKeyCount; ++i) {
        const std::string_view key = schedule::kPathKeys[i].key;
        // A row for any other key must show the hint, so this list has to change together with the
        // set of folders the program reads.
        const bool used = key == "playlist" || key == "audio" || key == "voicetracks" || key == "buttonbox" ||
                          key == "record" || key == "prod";
        EXPECT_EQ(views::path_row_shows_hint(i), !used) << key;
    }
}

TEST(PickerChoice, GoesToTheFieldThatOpenedIt) {
    views::ConfigState state = config_with_paths();
    views::write_picker_choice(state, 9, "/timers");
    EXPECT_EQ(state.settings.paths[9], "/timers");
    // LOOK_IN_TARGET is not a row number: the choice goes to the migration state and leaves the
    // paths alone.
    views::write_picker_choice(state, views::LOOK_IN_TARGET, "/vyr3");
    EXPECT_EQ(state.migration.look_in, "/vyr3");
    views::write_picker_choice(state, 18, "/nowhere");  // no such key
    views::write_picker_choice(state, 5000, "/nowhere");
    for (std::size_t i = 0; i < state.settings.paths.size(); ++i)
        if (i != 9) EXPECT_EQ(state.settings.paths[i], "") << i;
}

// ---- the picker box in headless frames ---------------------------------------------

struct PickerFrames {
    TempDir dir;
    // Declared before state because the picker in state holds a pointer to this checker; members
    // are destroyed in reverse order, so the picker goes first.
    paths::FolderChecker checker{is_dir};
    views::ConfigState state = config_with_paths();
    HeadlessGui gui{ImVec2(1280, 800)};
    bool escape = false;

    PickerFrames() {
        fs::create_directories(dir / "Music/Jingles");
        state.settings.paths[1] = "/old/audio";
        state.picker = views::open_folder_picker(1, "Audio Path", state.settings.paths[1], {dir.path()},
                                                 paths::list_folders, &checker);
    }
    // The lambda reads escape when a frame runs, so a test can change the flag between frames.
    HeadlessGui::Body body() {
        return [this] { views::run_folder_picker(state, escape, steady_clock::now()); };
    }
    // The place of one of the picker's buttons in the last frame.
    ImVec2 button(const char* label) {
        for (int i = 0; i < 3; ++i) gui.frame(body());  // the box has found its size
        ImGuiWindow* w = ImGui::FindWindowByName("##folder_picker");
        EXPECT_NE(w, nullptr);
        // Rebuilds the button's ImGui ID by hand, seeding each hash with the one before: window,
        // then "folder_picker", then the label. If the view changes its ID scope or a label, the
        // search below finds nothing.
        const ImGuiID id = ImHashStr(label, 0, ImHashStr("folder_picker", 0, w->ID));
        // The middle of the bottom button row. With a box ending at y 600, a padding of 8 and a
        // frame height of 20, this gives 600 - 8 - 10 = 582.
        const float y = w->Pos.y + w->Size.y - ImGui::GetStyle().WindowPadding.y - ImGui::GetFrameHeight() * 0.5f;
        const auto at = gui.find_item(id, ImVec2(w->Pos.x, y), ImVec2(w->Pos.x + w->Size.x, y), 200, body());
        EXPECT_TRUE(at) << label;
        return at.value_or(ImVec2(-1, -1));
    }
};

TEST(PickerFrames, EscapeCancelsThePickerAndLeavesTheField) {
    PickerFrames f;
    f.gui.frame(f.body());
    ASSERT_TRUE(f.state.picker);
    f.escape = true;
    f.gui.frame(f.body());
    EXPECT_FALSE(f.state.picker);
    EXPECT_EQ(f.state.settings.paths[1], "/old/audio");
}

TEST(PickerFrames, SelectWritesTheCheckedFolderIntoTheField) {
    PickerFrames f;
    f.state.picker->text = (f.dir / "Music/Jingles").string();
    // The folder check is answered from another thread, so frames are run until the answer has
    // arrived and Select is enabled; a click before that would do nothing.
    ASSERT_TRUE(eventually([&] {
        f.gui.frame(f.body());
        return views::picker_can_select(*f.state.picker);
    }));
    // The spaces are part of the label and so of the hashed ID; without them the button would not
    // be found.
    const ImVec2 select = f.button("  Select  ");
    f.gui.click(select, f.body());
    EXPECT_FALSE(f.state.picker);
    EXPECT_EQ(f.state.settings.paths[1], (f.dir / "Music/Jingles").string());
}

TEST(PickerFrames, ClearEmptiesTheFieldAndCancelKeepsIt) {
    PickerFrames f;
    f.gui.frame(f.body());
    f.gui.click(f.button("Cancel"), f.body());
    EXPECT_FALSE(f.state.picker);
    EXPECT_EQ(f.state.settings.paths[1], "/old/audio");

    // Cancel has reset the picker, so a new one is opened for the same field before Clear is
    // tried.
    f.state.picker = views::open_folder_picker(1, "Audio Path", "/old/audio", {f.dir.path()}, paths::list_folders,
                                               &f.checker);
    f.gui.frame(f.body());
    f.gui.click(f.button("Clear"), f.body());
    EXPECT_FALSE(f.state.picker);
    EXPECT_EQ(f.state.settings.paths[1], "");
}

TEST(PathsPage, ARowsButtonOpensThePickerForThatRowAtItsText) {
    views::ConfigState state = config_with_paths();
    state.settings.paths[1] = "/music/now";
    HeadlessGui gui(ImVec2(1280, 1200));
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 1200));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        views::draw_paths_page(state);
        ImGui::End();
    };
    gui.frame(body);
    ImGuiWindow* w = ImGui::FindWindowByName("page");
    ASSERT_NE(w, nullptr);
    const int row = 1;
    // The row number is hashed as the raw bytes of an int, the way ImGui's PushID(int) does it, so
    // row must stay an int: a wider type would give another ID. The escaped bytes are "…" in
    // UTF-8.
    const ImGuiID button_id = ImHashStr(" \xE2\x80\xA6 ", 0, ImHashData(&row, sizeof row, w->ID));
    // The button sits at the right of its row; walk down the right side.
    const auto at = gui.find_item(button_id, ImVec2(968, 0), ImVec2(968, 600), 300, body);
    ASSERT_TRUE(at);
    gui.click(*at, body);
    ASSERT_TRUE(state.picker);
    EXPECT_EQ(state.picker->target, 1u);
    EXPECT_EQ(state.picker->label, "Audio Path");
    EXPECT_EQ(state.picker->text, "/music/now");
    EXPECT_TRUE(state.picker->tree.is_selected("/music/now"));
}

}  // namespace
}  // namespace vyr::test
