// The "VYR3 Migration" page in headless frames: which sections show in
// each state of a search, and which buttons set the frame's action.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "app/app_state.h"
#include "migration/migration_intake.h"
#include "migration/migration_page_rules.h"
#include "support/headless_gui.h"
#include "support/temp_dir.h"
#include "views/config/config_pages.h"
#include "views/config/config_state.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
namespace mig = vyr::migration;

struct PageRig {
    HeadlessGui gui;
    app::AppState app;
    views::ConfigState config;
    std::optional<views::ConfigAction> action;
    std::string find_label;  // the item find() looks for
    ImGuiID find_id = 0;

    void body() {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1600, 900));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        action.reset();
        views::draw_migration_page(config, app, action);
        if (!find_label.empty()) find_id = ImGui::GetID(find_label.c_str());
        ImGui::End();
        ImGui::PopStyleVar();
    }
    std::function<void()> draw() {
        return [this] { body(); };
    }
    void frame() {
        gui.mouse_away();
        gui.frame(draw());
    }
    // Section frames drawn in the last frame (each is one outline in the
    // border colour; the window has none of its own here).
    int border_vertices() { return gui.count_vertices(ImGui::GetColorU32(ImGuiCol_Border)); }

    // Where the button labelled `label` starts a line of the page: found by
    // moving the pointer down the page until the button is hovered.
    std::optional<ImVec2> find(const std::string& label, float x = 40.0f) {
        find_label = label;
        for (float y = 2.0f; y < 900.0f; y += 3.0f) {
            gui.frame_at(ImVec2(x, y), false, draw());
            if (ImGui::GetCurrentContext()->HoveredId == find_id && find_id != 0) return ImVec2(x, y);
        }
        return std::nullopt;
    }
};

mig::Vyr3SearchResult found_result() {
    mig::Vyr3SearchResult r;
    buttonbox::BoxImport ok;
    ok.button_box = buttonbox::new_button_box();
    ok.button_count = 12;
    ok.nested_box_count = 3;
    r.sets.push_back({"/vyr3/Jingles.but", ok});
    r.sets.push_back({"/vyr3/Beds.but", ok});
    r.sets.push_back({"/vyr3/Broken.but", make_error("Can't read /vyr3/Broken.but: Permission denied")});
    for (int i = 0; i < 25; ++i) r.orphans.push_back("/vyr3/Lost~" + std::to_string(i) + ".but");
    mig::Vyr3SettingsFile f;
    f.path = "/vyr3/Config.Cfg";
    f.sections = legacy::parse_ini_sections("[PATHS]\nPlaylist Path=/lists\nButton Box Path=/vyr3/boxes\n");
    f.paths[0] = {"/lists", false};
    r.settings_files.push_back(f);
    r.folders = 17;
    return r;
}

TEST(MigrationPageFrames, SectionsFollowTheSearch) {
    PageRig rig;
    rig.frame();
    const int one = rig.border_vertices();
    ASSERT_GT(one, 0);
    EXPECT_FALSE(rig.action);

    // A finished search fills all four sections.
    mig::fill_from_result(rig.config.migration, found_result(), rig.app.settings, rig.app.top_box, "/data");
    rig.frame();
    EXPECT_EQ(rig.border_vertices(), 4 * one);

    // A new search empties them; only the first shows while it runs. The
    // result is sent by hand, so no frame races the search thread.
    auto [tx, rx] = make_channel<mig::Vyr3SearchResult>();
    auto counter = std::make_shared<std::atomic<uint64_t>>(3);
    mig::MigrationState& m = rig.config.migration;
    m.look_in = "/vyr3";
    mig::start_vyr3_search(m);
    m.search = mig::Vyr3Search(std::move(rx), counter, std::make_shared<std::atomic<bool>>(false));
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.border_vertices(), one);
    ASSERT_TRUE(m.search) << "still running";

    mig::Vyr3SearchResult r = found_result();
    r.orphans.clear();
    r.folders = 2;
    ASSERT_TRUE(tx.send(std::move(r)));
    rig.frame();
    ASSERT_FALSE(m.search) << "the page takes the result in";
    EXPECT_EQ(rig.border_vertices(), 3 * one) << "settings and sets, no orphans";
    EXPECT_EQ(m.sets.size(), 3u);
    ASSERT_TRUE(m.summary);
    EXPECT_EQ(*m.summary, "1 settings file, 3 button box sets (24 buttons) in 2 folders searched");
}

TEST(MigrationPageFrames, ButtonsSetTheAction) {
    PageRig rig;
    mig::fill_from_result(rig.config.migration, found_result(), rig.app.settings, rig.app.top_box, "/data");
    rig.frame();

    const std::optional<ImVec2> bring = rig.find("  Bring in 2 sets  ");
    ASSERT_TRUE(bring) << "two sets imported and ticked";
    rig.gui.click(*bring, rig.draw());
    // The click lands in the second frame: the action of that frame.
    ASSERT_TRUE(rig.action);
    EXPECT_EQ(rig.action->kind, views::ConfigAction::Kind::BringIn);

    const std::optional<ImVec2> copy = rig.find("  Copy ticked into Config  ");
    ASSERT_TRUE(copy);
    rig.gui.click(*copy, rig.draw());
    ASSERT_TRUE(rig.action);
    EXPECT_EQ(rig.action->kind, views::ConfigAction::Kind::CopyTicked);

    // Unticking every set disables Bring in: its click does nothing.
    mig::untick_all(rig.config.migration);
    rig.frame();
    rig.gui.click(*bring, rig.draw());
    EXPECT_FALSE(rig.action);
    EXPECT_FALSE(rig.find("  Bring in 2 sets  "));
}

TEST(MigrationPageFrames, StartSearchFromTheButtonBoxPathAndStopOnClose) {
    PageRig rig;
    mig::fill_from_result(rig.config.migration, found_result(), rig.app.settings, rig.app.top_box, "/data");
    rig.frame();
    // The offer sits right of "Copy ticked": scan along its row.
    const std::optional<ImVec2> copy = rig.find("  Copy ticked into Config  ");
    ASSERT_TRUE(copy);
    rig.find_label = "Search VYR3's Button Box Path (/vyr3/boxes)";
    std::optional<ImVec2> offer;
    for (float x = copy->x; x < 1600 && !offer; x += 10) {
        rig.gui.frame_at(ImVec2(x, copy->y), false, rig.draw());
        if (ImGui::GetCurrentContext()->HoveredId == rig.find_id) offer = ImVec2(x, copy->y);
    }
    ASSERT_TRUE(offer);
    rig.gui.click(*offer, rig.draw());
    ASSERT_TRUE(rig.action);
    EXPECT_EQ(rig.action->kind, views::ConfigAction::Kind::StartSearch);
    EXPECT_EQ(rig.config.migration.look_in, "/vyr3/boxes");

    views::carry_out_migration_action(rig.config, rig.app, *rig.action);
    ASSERT_TRUE(rig.config.migration.search);
    EXPECT_TRUE(rig.config.migration.sets.empty());
    const auto cancel = rig.config.migration.search->cancel;
    // A second request while it runs starts nothing new.
    views::carry_out_migration_action(rig.config, rig.app, *rig.action);
    EXPECT_EQ(rig.config.migration.search->cancel, cancel);
    views::close_migration(rig.config);
    EXPECT_FALSE(rig.config.migration.search);
    EXPECT_TRUE(cancel->load());
}

}  // namespace
}  // namespace vyr::test
