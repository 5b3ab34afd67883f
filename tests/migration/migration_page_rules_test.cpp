// The migration page's decisions as tables: enabled buttons, counts, the
// offer to search VYR3's Button Box folder, the texts of a set's row.
#include <gtest/gtest.h>

#include "migration/migration_page_rules.h"

namespace vyr::migration {
namespace {

// With imported false the import keeps its default state, which the rules below treat as a set
// that can't be brought in.
Vyr3ButtonSet a_set(bool ticked, bool imported, SetPlacement placement = SetPlacement::OnButton) {
    Vyr3ButtonSet s;
    if (imported) s.import = buttonbox::BoxImport{};
    s.ticked = ticked;
    s.placement = placement;
    return s;
}

TEST(MigrationPageRules, SearchEnabled) {
    MigrationState m;
    for (const auto& [look_in, enabled] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"   ", false}, {" /disk ", true}, {"D:\\VYR3", true}}) {
        m.look_in = look_in;
        EXPECT_EQ(search_enabled(m), enabled) << look_in;
    }
    auto [tx, rx] = make_channel<Vyr3SearchResult>();
    // The search is built by hand from a channel, a folder counter at 7 and a cancel flag, so no
    // thread runs. look_in still holds "D:\VYR3" from the last round, which alone would enable the
    // button; only the presence of a search turns it off.
    m.search.emplace(std::move(rx), std::make_shared<std::atomic<uint64_t>>(7), std::make_shared<std::atomic<bool>>());
    EXPECT_FALSE(search_enabled(m)) << "a search runs";
    EXPECT_EQ(searching_text(m.search->folders_so_far()), "Searching\u2026 7 folders so far");
}

TEST(MigrationPageRules, BringInCountTicksAndInPlace) {
    MigrationState m;
    // One set is ticked and imported, one ticked without an import, one imported but not ticked. A
    // set counts only with both, so the count is 1.
    m.sets = {a_set(true, true), a_set(true, false), a_set(false, true)};
    EXPECT_EQ(bring_in_count(m), 1u);
    EXPECT_EQ(bring_in_label(1), "  Bring in 1 set  ");
    EXPECT_EQ(bring_in_label(2), "  Bring in 2 sets  ");
    EXPECT_EQ(bring_in_label(0), "  Bring in 0 sets  ");
    // Ticking all also clears the tick of the set without an import, which was set before. That
    // leaves the first and third, so the count becomes 2.
    tick_all(m);
    EXPECT_EQ((std::vector<bool>{m.sets[0].ticked, m.sets[1].ticked, m.sets[2].ticked}),
              (std::vector<bool>{true, false, true}));
    EXPECT_EQ(bring_in_count(m), 2u);
    untick_all(m);
    EXPECT_EQ(bring_in_count(m), 0u);

    // Only one ticked set may take the place of the button box. The first holds it and keeps its
    // own choice open, the second is blocked by it, and the third is closed.
    m.sets = {a_set(true, true, SetPlacement::InPlaceOfButtonBox), a_set(true, true), a_set(false, true)};
    EXPECT_TRUE(in_place_enabled(m, 0)) << "its own choice";
    EXPECT_FALSE(in_place_enabled(m, 1));
    EXPECT_FALSE(in_place_enabled(m, 2));
    m.sets[0].ticked = false;
    EXPECT_TRUE(in_place_enabled(m, 1)) << "an unticked set does not hold it";
    m.sets[0].ticked = true;
    // The holder is ticked again, but with another placement, so the choice is free for the second
    // set.
    m.sets[0].placement = SetPlacement::OwnButtonBox;
    EXPECT_TRUE(in_place_enabled(m, 1));
}

TEST(MigrationPageRules, RowTexts) {
    buttonbox::BoxImport imp;
    imp.button_count = 1;
    imp.nested_box_count = 1;
    EXPECT_EQ(set_counts_text(imp), "1 button \u00B7 1 sub box");
    imp.button_count = 12;
    imp.nested_box_count = 3;
    EXPECT_EQ(set_counts_text(imp), "12 buttons \u00B7 3 sub boxes");
    imp.nested_box_count = 0;
    EXPECT_EQ(set_counts_text(imp), "12 buttons \u00B7 0 sub boxes");
    EXPECT_EQ(missing_text(2), "2 sub box files missing");

    buttonbox::ButtonBox top = buttonbox::new_button_box();
    // A set's button number is not an index into buttons: 5 names buttons[4] but 60 names
    // buttons[47], so subtracting one would fail the second case. Number 4 meets an empty button
    // and 0 meets none, and neither gives a text.
    top.buttons[4].kind = buttonbox::ButtonKind::Audio;
    top.buttons[4].path = "/a/Station ID.wav";
    top.buttons[47].kind = buttonbox::ButtonKind::Box;
    top.buttons[47].label = "Beds";
    Vyr3ButtonSet s = a_set(true, true);
    const std::pair<int, std::optional<std::string>> cases[] = {
        {5, "replaces \u201CStation ID\u201D"}, {4, std::nullopt}, {60, "replaces \u201CBeds\u201D"}, {0, std::nullopt}};
    for (const auto& [button, text] : cases) {
        s.button = button;
        EXPECT_EQ(replaces_text(top, s), text) << button;
    }
    // Button 5 is still occupied, but a set with its own button box replaces nothing.
    s.button = 5;
    s.placement = SetPlacement::OwnButtonBox;
    EXPECT_EQ(replaces_text(top, s), std::nullopt);

    // Twenty orphans fit without a further line; 25 leave 25 - 20 = 5 to mention.
    EXPECT_EQ(orphans_more_text(20), std::nullopt);
    EXPECT_EQ(orphans_more_text(25), "\u2026and 5 more");
    EXPECT_TRUE(summary_is_warning("1 settings file ... (stopped: too many folders, ...)"));
    EXPECT_FALSE(summary_is_warning("1 settings file, 0 button box sets (0 buttons) in 3 folders searched"));
}

TEST(MigrationPageRules, ButtonBoxPathOffer) {
    MigrationState m;
    EXPECT_EQ(button_box_path_offer(m), std::nullopt);
    Vyr3SettingsChoice with, without;
    with.file.sections = legacy::parse_ini_sections("[paths]\nbutton box path=  D:\\VYR3\\Boxes \n");
    without.file.sections = legacy::parse_ini_sections("[paths]\nButton Box Path=  \n");
    m.settings_files = {with, without};
    EXPECT_EQ(button_box_path_offer(m), "D:\\VYR3\\Boxes");
    // Blanks around the searched folder are ignored in the comparison but letter case is not, so
    // the lower case spelling below brings the offer back.
    m.look_in = " D:\\VYR3\\Boxes ";
    EXPECT_EQ(button_box_path_offer(m), std::nullopt) << "already looked there";
    m.look_in = "d:\\vyr3\\boxes";
    EXPECT_EQ(button_box_path_offer(m), "D:\\VYR3\\Boxes");
    // The offer comes from the chosen settings file. The second has the key with only blanks as
    // its value, which counts as no path.
    m.chosen = 1;
    EXPECT_EQ(button_box_path_offer(m), std::nullopt);
}

TEST(MigrationPageRules, TodayText) {
    // The date is formatted in local time, so the zone is fixed to make the expected day the same
    // on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    const auto when = std::chrono::system_clock::from_time_t(1797238800);  // 2026-12-14 09:00 UTC
    EXPECT_EQ(today_text("%Y%m%d", when), "today: 20261214");
    EXPECT_EQ(today_text("Log_%d-%m-%y", when), "today: Log_14-12-26");
}

}  // namespace
}  // namespace vyr::migration
