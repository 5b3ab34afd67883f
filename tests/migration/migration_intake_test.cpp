// Taking in a finished search: names, own-box folders, free buttons, ticks,
// the order of the settings files and the summary line.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "migration/migration_intake.h"
#include "support/temp_dir.h"

namespace vyr::migration {
namespace {

namespace fs = std::filesystem;
using buttonbox::ButtonKind;
using test::TempDir;

// The parent folder's name goes in front where the stem alone would not tell two sets apart: the
// two Jingles become "Show1 Jingles" and "Show2 Jingles", while Beds stays bare. "/jingles.but"
// and "Root.but" have no named parent folder to borrow, so their stem has to do.
TEST(MigrationIntake, SetNames) {
    const std::vector<fs::path> tops = {"/A/Show1/Jingles.but", "/B/Show2/Jingles.but", "/C/Station/Root.BUT",
                                        "/D/Beds.but",          "/jingles.but",         "Root.but"};
    EXPECT_EQ(set_names(tops), (std::vector<std::string>{"Show1 Jingles", "Show2 Jingles", "Station Root", "Beds",
                                                         "jingles", "Root"}));
}

// A top file named "...but" has the stem "..": joined to the base folder
// as it stood, the own-box folder was the live Button Box's folder, and
// "Bring in" wrote over its file.
TEST(MigrationIntake, OwnBoxFolderStaysInsideTheBase) {
    const fs::path base = "/data/buttons/VYR3";
    // Slashes, brackets and "&" turn into "_", while spaces and letters beyond ASCII stay. Leading
    // dots are replaced one for one, so "..." gives "___", but a dot further in stays, as in
    // "x.y". Outer blanks are cut, and a name with nothing left gives the base itself.
    const std::pair<const char*, const char*> cases[] = {
        {"Jingles & Beds (old)", "/data/buttons/VYR3/Jingles _ Beds _old_"},
        {"..", "/data/buttons/VYR3/__"},
        {".", "/data/buttons/VYR3/_"},
        {"...", "/data/buttons/VYR3/___"},
        {".hidden", "/data/buttons/VYR3/_hidden"},
        {"a/../../b", "/data/buttons/VYR3/a_.._.._b"},
        {"Caf\u00E9 \u0416\u0438\u043D\u0433\u043B\u044B 2", "/data/buttons/VYR3/Caf\u00E9 \u0416\u0438\u043D\u0433\u043B\u044B 2"},
        {"   ", "/data/buttons/VYR3"},
        {" x.y ", "/data/buttons/VYR3/x.y"},
    };
    for (const auto& [name, folder] : cases) {
        const std::string got = own_box_folder(base, name);
        EXPECT_EQ(got, folder) << name;
        // Checks the rule apart from the exact spelling: seen from the base, the result is either
        // the base itself (".") or a path that does not begin by climbing out. An empty relative
        // path would mean that the two can't be related, so it fails as well.
        const fs::path rel = fs::path(got).lexically_normal().lexically_relative(base);
        EXPECT_TRUE(rel == "." || (!rel.empty() && *rel.begin() != "..")) << name << " escapes to " << got;
    }
}

// The folder searched is cut from the front, whether it was typed with blanks around it or with a
// closing slash. The match goes by whole folder names: "/disk2" starts with the letters of "/disk"
// but is not inside it, so that path stays whole.
TEST(MigrationIntake, WhereText) {
    EXPECT_EQ(where_text("/disk/VYR3/sets/J.but", " /disk/VYR3 "), "sets/J.but");
    EXPECT_EQ(where_text("/disk/VYR3/sets/J.but", "/disk/VYR3/"), "sets/J.but");
    EXPECT_EQ(where_text("/other/J.but", "/disk"), "/other/J.but");
    EXPECT_EQ(where_text("/disk2/J.but", "/disk"), "/disk2/J.but");
}

// Marks the given buttons as used, numbered from 1 as on the page, so 5 fills buttons[4]. Numbers
// are not checked and must lie within the box.
buttonbox::ButtonBox box_with_used(std::initializer_list<int> used) {
    buttonbox::ButtonBox top = buttonbox::new_button_box();
    for (int n : used) {
        top.buttons[n - 1].kind = ButtonKind::Audio;
        top.buttons[n - 1].path = "/a.wav";
    }
    return top;
}

// With no empty button left every set got 48, so "Bring in" stacked them
// all on one button, each replacing the one before.
TEST(MigrationIntake, DefaultButtonsNeverRepeat) {
    // Buttons 3 and 4 are the first two empty ones; 5 is used, so the third set gets 6.
    EXPECT_EQ(default_buttons(box_with_used({1, 2, 5}), 3), (std::vector<int>{3, 4, 6}));
    std::initializer_list<int> all_but_47 = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                             33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 48};
    // Only 47 is empty, so it goes first. After that used buttons are handed out from the end: 48,
    // then 47 is skipped because it is already given, then 46.
    EXPECT_EQ(default_buttons(box_with_used(all_but_47), 3), (std::vector<int>{47, 48, 46}));
    buttonbox::ButtonBox full = box_with_used(all_but_47);
    // Index 46 is button 47, the last empty one, so the box is now full and the numbers simply
    // count down from 48.
    full.buttons[46].kind = ButtonKind::Audio;
    EXPECT_EQ(default_buttons(full, 3), (std::vector<int>{48, 47, 46}));
    // As many sets as there are buttons: a set of the numbers drops repeats, so 48 left means that
    // each button was given once.
    const std::vector<int> many = default_buttons(full, 48);
    EXPECT_EQ(std::set<int>(many.begin(), many.end()).size(), 48u);
}

// The settings in use that the VYR3 values are compared with. A value equal to one of these needs
// no tick.
schedule::Settings live_settings() {
    schedule::Settings s;
    s.paths[schedule::index_of(schedule::PathKey::Playlist)] = "/lists";
    s.paths[schedule::index_of(schedule::PathKey::Root)] = "STUDIO1";
    s.date_format = "%d-%m-%y";
    s.daily = false;
    s.clock_24h = true;
    return s;
}

// Makes a settings file without a disk: the text goes through the real section parser, while the
// folder values are put straight into their rows. This lets a test choose the flag saying whether
// a folder is on this PC. A key that is not in kVyr3Folders is dropped without a word.
Vyr3SettingsFile file_with(const std::string& text, const std::vector<std::pair<schedule::PathKey, Vyr3PathValue>>& v) {
    Vyr3SettingsFile f;
    f.sections = legacy::parse_ini_sections(text);
    for (const auto& [key, value] : v)
        for (std::size_t r = 0; r < kVyr3FolderCount; ++r)
            if (kVyr3Folders[r].key == key) f.paths[r] = value;
    return f;
}

// Finds a key's place in the folder table, so the tests don't depend on its order. A key outside
// the table also gives 0, the same as the first row, so only ask for keys that are in it.
std::size_t row(schedule::PathKey key) {
    for (std::size_t r = 0; r < kVyr3FolderCount; ++r)
        if (kVyr3Folders[r].key == key) return r;
    return 0;
}

TEST(MigrationIntake, FirstTicks) {
    using schedule::PathKey;
    // Each value stands for one reason to tick or not. The date pattern comes out as %d-%m-%y, the
    // same as now, while autoload and the clock both differ from the settings in use.
    const Vyr3SettingsFile f = file_with(
        "[playlist format]\nPlaylist Filename Format=DD-MM-YY\n[options]\nAutoload Playlist On Startup=1\n"
        "Clock Time Format=hh:mm am\n",
        {{PathKey::Playlist, {"/lists", true}},
         {PathKey::Timer, {"/timer", false}},
         {PathKey::Record, {"/rec", true}},
         {PathKey::Log, {"/LISTS", true}},
         {PathKey::Root, {"STUDIO2", false}}});
    const Vyr3SettingsChoice c = settings_choice(f, live_settings());
    EXPECT_FALSE(c.path_ticks[row(PathKey::Playlist)]) << "as now";
    EXPECT_FALSE(c.path_ticks[row(PathKey::Timer)]) << "not on this PC";
    EXPECT_TRUE(c.path_ticks[row(PathKey::Record)]);
    EXPECT_TRUE(c.path_ticks[row(PathKey::Log)]);
    // The flag is false here, as for Timer, but Root holds a name and not a folder, so being
    // missing from the disk does not count against it.
    EXPECT_TRUE(c.path_ticks[row(PathKey::Root)]) << "a name differing from ours";
    EXPECT_FALSE(c.path_ticks[row(PathKey::Adlog)]) << "empty";
    EXPECT_FALSE(c.pattern_tick) << "%d-%m-%y is ours already";
    EXPECT_TRUE(c.autoload_tick);
    EXPECT_TRUE(c.clock_tick);

    // The same root name as now and an empty options section: a key that is absent must not be
    // read as a value that differs.
    const Vyr3SettingsChoice same = settings_choice(file_with("[options]\n", {{PathKey::Root, {"STUDIO1", false}}}),
                                                    live_settings());
    EXPECT_FALSE(same.path_ticks[row(PathKey::Root)]);
    EXPECT_FALSE(same.autoload_tick);
    EXPECT_FALSE(same.clock_tick) << "no clock key, no tick";
}

// Times read from the disk inside the comparison could change between two
// comparisons of one sort (a file being saved meanwhile), which breaks
// std::sort's contract. Each time is read once, before the sort.
TEST(MigrationIntake, NewestFirstReadsEachTimeOnce) {
    const auto t0 = fs::file_time_type::clock::now();
    std::vector<Vyr3SettingsFile> files(5);
    const char* names[] = {"old", "none", "new", "mid", "none2"};
    for (std::size_t i = 0; i < 5; ++i) files[i].path = names[i];
    // Counts the calls for each file, which is the real check of this test; the order alone would
    // not show a second read.
    std::map<std::string, int> reads;
    int flip = 0;
    // Stands in for the disk: three files have times an hour or more apart, and the two without a
    // time answer with nothing.
    FileTimeReader reader = [&](const fs::path& p) -> std::optional<fs::file_time_type> {
        ++reads[p.string()];
        if (p == "old") return t0;
        if (p == "mid") return t0 + std::chrono::hours(1);
        // A file whose time keeps changing while we look.
        if (p == "new") return t0 + std::chrono::hours(2 + (flip++ % 2) * 10);
        return std::nullopt;
    };
    sort_newest_first(files, reader);
    std::vector<std::string> order;
    for (const auto& f : files) order.push_back(f.path.string());
    // Files without a time go last and keep the order they came in, "none" before "none2".
    EXPECT_EQ(order, (std::vector<std::string>{"new", "mid", "old", "none", "none2"}));
    for (const auto& [name, n] : reads) EXPECT_EQ(n, 1) << name;
    // All five were asked for, including the two that have no time.
    EXPECT_EQ(reads.size(), 5u);
}

TEST(MigrationIntake, SummaryLine) {
    // "file" and "set" follow their number, but "folders" and "buttons" don't, so a single folder
    // reads "1 folders".
    EXPECT_EQ(summary_line(1, 1, 12, 40, false), "1 settings file, 1 button box set (12 buttons) in 40 folders searched");
    EXPECT_EQ(summary_line(0, 2, 0, 1, false), "0 settings files, 2 button box sets (0 buttons) in 1 folders searched");
    // The last argument says that the search stopped early, and adds the advice in brackets.
    EXPECT_EQ(summary_line(2, 0, 0, 200001, true),
              "2 settings files, 0 button box sets (0 buttons) in 200001 folders searched (stopped: too many folders, "
              "so some weren't searched: pick a smaller folder, e.g. C:\\VYR3)");
}

TEST(MigrationIntake, FillsThePageFromAResult) {
    TempDir dir;
    Vyr3SearchResult r;
    buttonbox::BoxImport ok;
    ok.button_box = buttonbox::new_button_box();
    ok.button_count = 7;
    r.sets.push_back({dir / "look" / "S1" / "Jingles.but", ok});
    // A set that could not be read stays in the list, but without a tick.
    r.sets.push_back({dir / "look" / "S2" / "Jingles.but", make_error("Can't read x: gone")});
    r.sets.push_back({"/far/Beds.but", ok});
    r.orphans = {"/far/X~2.but"};
    r.settings_files.push_back(file_with("[PATHS]\n", {}));
    r.folders = 9;
    MigrationState state;
    // The first two sets lie under this folder and are shown relative to it; the one in /far is
    // not, so its full path is shown.
    state.look_in = (dir / "look").string();
    schedule::Settings live = live_settings();
    // Blanks around the Button Box folder must not reach the folders proposed for the sets, which
    // begin with "/boxes/VYR3/".
    live.paths[schedule::index_of(schedule::PathKey::Buttonbox)] = " /boxes ";
    fill_from_result(state, std::move(r), live, box_with_used({1}), dir.path());
    ASSERT_EQ(state.sets.size(), 3u);
    EXPECT_EQ(state.sets[0].name, "S1 Jingles");
    EXPECT_EQ(state.sets[0].where, "S1/Jingles.but");
    EXPECT_EQ(state.sets[0].folder, "/boxes/VYR3/S1 Jingles");
    EXPECT_EQ(state.sets[1].name, "S2 Jingles");
    EXPECT_EQ(state.sets[2].where, "/far/Beds.but");
    // Button 1 is used, so the numbers start at 2.
    EXPECT_EQ((std::vector<int>{state.sets[0].button, state.sets[1].button, state.sets[2].button}),
              (std::vector<int>{2, 3, 4}))
        << "a failed import takes a number too";
    EXPECT_TRUE(state.sets[0].ticked);
    EXPECT_FALSE(state.sets[1].ticked);
    EXPECT_EQ(state.sets[2].placement, SetPlacement::OnButton);
    EXPECT_EQ(state.orphans.size(), 1u);
    EXPECT_EQ(state.settings_files.size(), 1u);
    // Two good imports of 7 buttons make 14. The failed one counts as a set but adds no buttons.
    EXPECT_EQ(*state.summary, "1 settings file, 3 button box sets (14 buttons) in 9 folders searched");

    MigrationState bare;
    Vyr3SearchResult one;
    one.sets.push_back({"/x/Y.but", ok});
    fill_from_result(bare, std::move(one), live_settings(), box_with_used({}), dir.path());
    EXPECT_EQ(bare.sets[0].folder, (dir.path() / "VYR3" / "Y").string()) << "no Button Box folder: the data folder";
}

}  // namespace
}  // namespace vyr::migration
