// The disk search over a VYR3 installation written into a temporary
// folder: system and development trees, program folders, sets with sub
// boxes in mixed letter case, orphans, settings files and a loop of links.
#include <algorithm>
#include <new>
#include <stdexcept>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "migration/migration_intake.h"
#include "migration/vyr3_search.h"
#include "paths/folder_tree.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::migration {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The smallest useful set: one button that plays a file. A button with type=1 stands for a sub box
// instead, kept in a file of its own.
constexpr const char* kOneButton = "[BUT1]\r\nfile=C:\\a.wav\r\ntype=0\r\ncaption=A\r\n";
// The [PATHS] section is what makes a Config.Cfg count as a settings file; the one under NoPaths
// lacks it and must not be found.
constexpr const char* kPaths = "[PATHS]\r\nRoot Dir=STUDIO\r\n";

// Paths are made relative to the temporary folder, with forward slashes, so that they compare with
// fixed texts. The order is kept, because the tests check it too.
std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& root) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.lexically_relative(root).generic_string());
    return out;
}

std::vector<std::string> set_paths(const Vyr3SearchResult& r, const fs::path& root) {
    std::vector<fs::path> paths;
    for (const Vyr3FoundSet& s : r.sets) paths.push_back(s.path);
    return relative(paths, root);
}

// A whole installation with everything the walk must skip or group.
void write_installation(const TempDir& dir) {
    dir.write("Windows/w.but", kOneButton);
    dir.write("$Recycle.Bin/r.but", kOneButton);
    dir.write("System Volume Information/s.but", kOneButton);
    dir.write("Users/X/AppData/Roaming/appdata.but", kOneButton);
    dir.write("proj/.git/g.but", kOneButton);
    dir.write("proj/deep/node_modules/n.but", kOneButton);
    // A program folder's own files are read, so p.but is found, but of its subfolders only those
    // with the product's name are entered: MyVyr3 is, Other is not.
    dir.write("Program Files/Other/o.but", kOneButton);
    dir.write("Program Files/p.but", kOneButton);
    dir.write("Program Files/MyVyr3/Config.Cfg", kPaths);
    // Buttons 1 and 2 are sub boxes, so the set needs the files ~1 and ~2 beside it. Their names
    // are written in other letter case than the set's, and both must still be matched.
    dir.write("VYR3/Jingles.BUT",
              "[BUT1]\r\ntype=1\r\ncaption=Sub one\r\n[BUT2]\r\ntype=1\r\n[BUT3]\r\nfile=C:\\j.wav\r\n");
    dir.write("VYR3/jingles~1.but", kOneButton);
    dir.write("VYR3/JINGLES~2.BUT", kOneButton);
    // Button 4 asks for A~4.but, which is never written, so the import has to report it as
    // missing.
    dir.write("VYR3/A.but", "[BUT4]\r\ntype=1\r\n");
    // The owner's name ends at the first tilde, so this file belongs to A.but and is neither a set
    // nor an orphan. Cut at the last tilde, it would look for A~B.but and become an orphan.
    dir.write("VYR3/A~B~2.but", kOneButton);
    dir.write("VYR3/Config.Cfg", kPaths);
    // The whole file name must be config.cfg in any letter case; a longer name at either end does
    // not match.
    dir.write("VYR3/config.cfg.bak", kPaths);
    dir.write("VYR3/myconfig.cfg", kPaths);
    dir.write("NoPaths/CONFIG.CFG", "[OPTIONS]\r\n");
    // Promo.but exists, but in the folder Other. A sub box file needs its owner in the same
    // folder, so this one is an orphan. The next has nothing in front of its tilde and can have no
    // owner.
    dir.write("Elsewhere/Promo~4.but", kOneButton);
    dir.write("Elsewhere/~2.but", kOneButton);
    dir.write("Other/Promo.but", kOneButton);
    // Folders named a and B tell the two orders apart: ignoring case a comes first, by byte value
    // B would.
    dir.write("a/Zed.but", kOneButton);
    dir.write("B/alpha.but", kOneButton);
    // A loop of links: followed, the walk would never end.
    fs::create_directories(dir / "Loop");
    fs::create_directory_symlink(dir.path(), dir / "Loop" / "back_to_root");
    // This link carries the product's name, so a rule that favours such folders must not make the
    // walk follow it either.
    fs::create_directory_symlink(dir / "Loop", dir / "Loop" / "vyr_self");
}

TEST(Vyr3Search, FindsGroupsAndSkipsAsTheRulesSay) {
    TempDir dir;
    write_installation(dir);
    std::atomic<uint64_t> counter{0};
    std::atomic<bool> cancel{false};
    // The optional is empty only for a walk that ended early by cancelling; a walk that finds
    // nothing still gives a result.
    std::optional<Vyr3SearchResult> r = find_vyr3_files(dir.path().string(), counter, cancel);
    ASSERT_TRUE(r);
    EXPECT_EQ(set_paths(*r, dir.path()),
              (std::vector<std::string>{"a/Zed.but", "B/alpha.but", "Other/Promo.but", "Program Files/p.but",
                                        "VYR3/A.but", "VYR3/Jingles.BUT"}));
    EXPECT_EQ(relative(r->orphans, dir.path()), (std::vector<std::string>{"Elsewhere/Promo~4.but", "Elsewhere/~2.but"}));
    std::vector<fs::path> settings;
    for (const Vyr3SettingsFile& f : r->settings_files) settings.push_back(f.path);
    EXPECT_EQ(relative(settings, dir.path()),
              (std::vector<std::string>{"VYR3/Config.Cfg", "Program Files/MyVyr3/Config.Cfg"}));
    // Folders listed: root, VYR3, MyVyr3, Program Files, Users, X, proj,
    // deep, NoPaths, Elsewhere, Other, a, B, Loop, Roaming is never reached.
    EXPECT_EQ(r->folders, 14u);
    // The caller's counter ends at the same number as the result. Loop is counted as a folder, but
    // its two links and the skipped trees are not.
    EXPECT_EQ(counter.load(), 14u);
    EXPECT_FALSE(r->stopped);

    // The last set and the fifth are picked by position, which relies on the order checked above.
    const Vyr3FoundSet& jingles = r->sets.back();
    ASSERT_TRUE(jingles.import.ok()) << jingles.import.error();
    EXPECT_EQ(jingles.import->nested_box_count, 2u) << "both sub box files read, whatever their case";
    EXPECT_TRUE(jingles.import->missing_files.empty());
    const Vyr3FoundSet& a = r->sets[4];
    ASSERT_TRUE(a.import.ok());
    EXPECT_EQ(a.import->missing_files, std::vector<std::string>{"A~4.but"}) << "A~B~2.but belongs to A.but";
}

TEST(Vyr3Search, ProductFoldersFirstAndTheLimitStopsInOrder) {
    TempDir dir;
    for (const char* f : {"one", "two", "three", "four"}) dir.write(std::string(f) + "/x.but", kOneButton);
    // By name this folder would come last. It holds the product's name, so it must be walked
    // before the four others.
    dir.write("zz_Vyr_old/y.but", kOneButton);
    dir.write("top.but", kOneButton);
    std::atomic<uint64_t> counter{0};
    std::atomic<bool> cancel{false};
    // With a limit of 2 the root is folder one and zz_Vyr_old folder two. The next folder makes
    // the count 3 and stops the walk before its x.but is taken, so it doesn't matter which of the
    // four it is.
    std::optional<Vyr3SearchResult> r = find_vyr3_files(dir.path().string(), counter, cancel, 2);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->stopped);
    EXPECT_EQ(r->folders, 3u) << "the limit plus the one folder that found it";
    EXPECT_EQ(set_paths(*r, dir.path()), (std::vector<std::string>{"top.but", "zz_Vyr_old/y.but"}))
        << "what was found before the limit is still imported and sent";
}

TEST(Vyr3Search, EmptyOrMissingRootFindsNothing) {
    TempDir dir;
    // An empty root and one that doesn't exist are no errors: the root is counted as one folder,
    // and the result is complete but empty.
    for (const std::string& root : {std::string(), (dir / "missing").string()}) {
        std::atomic<uint64_t> counter{0};
        std::atomic<bool> cancel{false};
        std::optional<Vyr3SearchResult> r = find_vyr3_files(root, counter, cancel);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->folders, 1u);
        EXPECT_TRUE(r->sets.empty());
        EXPECT_TRUE(r->settings_files.empty());
    }
}

TEST(Vyr3Search, RunsOnItsOwnThreadAndSendsOneResult) {
    TempDir dir;
    write_installation(dir);
    Vyr3Search search = start_vyr3_search_thread(dir.path().string());
    std::optional<Vyr3SearchResult> r;
    // Receiving takes the result out of the channel and only one is sent, so the poll that
    // succeeds must keep it in r. If none comes in time, r stays empty and the next check fails.
    test::eventually([&] { return bool(r = search.result.try_recv()); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sets.size(), 6u);
    EXPECT_EQ(search.folders_so_far(), 14u);
}

// The page only waited for a result: a search that threw (out of memory
// on a huge folder, a file system error) showed "Searching…" for ever.
// Whether the thread reports its failure or ends with nothing sent, the
// page shows the search as failed, with the reason when there is one.
TEST(Vyr3Search, ASearchThatEndsWithoutAResultShowsAsFailed) {
    struct Case {
        const char* what;
        // The finder has the signature of find_vyr3_files and runs in its place, so each case can
        // choose how the thread's work ends without touching a disk.
        Vyr3Finder find;
        std::string summary;
    };
    const Case cases[] = {
        {"it throws",
         [](const std::string&, std::atomic<uint64_t>& folders, const std::atomic<bool>&,
            uint64_t) -> std::optional<Vyr3SearchResult> {
             // Some folders are counted before the throw, as in a search that fails halfway; the
             // summary must still be the failure text alone.
             folders = 3;
             throw std::runtime_error("the disk went away");
         },
         "The search failed: the disk went away"},
        {"it runs out of memory",
         [](const std::string&, std::atomic<uint64_t>&, const std::atomic<bool>&,
            uint64_t) -> std::optional<Vyr3SearchResult> { throw std::bad_alloc(); },
         "The search failed: not enough memory"},
        {"it ends with nothing sent",
         [](const std::string&, std::atomic<uint64_t>&, const std::atomic<bool>&,
            uint64_t) -> std::optional<Vyr3SearchResult> { return std::nullopt; },
         "The search failed: the search ended without a result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MigrationState state;
        state.search = start_vyr3_search_thread("/nowhere", kVyr3FolderLimit, c.find);
        // The result is polled as the page does it. The call must return true for a search that
        // ended without a result as well, or the loop runs until it gives up.
        const bool ended = test::eventually([&] {
            return take_vyr3_search_result(state, schedule::Settings{}, buttonbox::new_button_box(), "/data");
        });
        ASSERT_TRUE(ended) << "still searching";
        // The ended search has to be removed from the state, since a search that is still present
        // keeps the search button disabled.
        EXPECT_FALSE(state.search);
        ASSERT_TRUE(state.summary);
        EXPECT_EQ(*state.summary, c.summary);
    }
}

// The intake sorted the settings files newest first in the frame, reading
// each file's time from the disk there. The search does it now, on its own
// thread; the intake keeps the order it is given.
TEST(Vyr3Search, SettingsFilesComeNewestFirstFromTheSearch) {
    // Two opposite orders of age, so no order of the walk can pass both.
    const struct {
        // The ages 1, 7 and 30 hours make a the newest; turned round, c is the newest.
        int hours_ago[3];  // of a, b and c
        std::vector<std::string> newest_first;
    } cases[] = {{{1, 7, 30}, {"a/Config.Cfg", "b/Config.Cfg", "c/Config.Cfg"}},
                 {{30, 7, 1}, {"c/Config.Cfg", "b/Config.Cfg", "a/Config.Cfg"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newest_first.front());
        TempDir dir;
        // One time is taken for all three files, so their ages differ by exactly the hours in the
        // table.
        const auto now = fs::file_time_type::clock::now();
        const char* names[] = {"a/Config.Cfg", "b/Config.Cfg", "c/Config.Cfg"};
        for (int i = 0; i < 3; ++i)
            fs::last_write_time(dir.write(names[i], kPaths), now - std::chrono::hours(c.hours_ago[i]));
        std::atomic<uint64_t> folders{0};
        std::atomic<bool> cancel{false};
        std::optional<Vyr3SearchResult> r = find_vyr3_files(dir.path().string(), folders, cancel);
        ASSERT_TRUE(r);
        // The paths are copied out first, because fill_from_result below is given the result by
        // move.
        std::vector<fs::path> order;
        for (const Vyr3SettingsFile& f : r->settings_files) order.push_back(f.path);
        EXPECT_EQ(relative(order, dir.path()), c.newest_first);

        MigrationState state;
        fill_from_result(state, std::move(*r), schedule::Settings{}, buttonbox::new_button_box(), "/data");
        std::vector<fs::path> shown;
        for (const Vyr3SettingsChoice& choice : state.settings_files) shown.push_back(choice.file.path);
        EXPECT_EQ(relative(shown, dir.path()), c.newest_first);
    }
}

// Without a way to stop, every search started and abandoned walked its
// whole drive to the end; they piled up behind each other.
TEST(Vyr3Search, DroppedOrReplacedSearchesAreCancelled) {
    TempDir dir;
    write_installation(dir);
    {
        std::atomic<uint64_t> counter{0};
        // The flag is set before the walk starts, so not even the root is counted. The empty
        // optional tells a cancelled search from one that found nothing.
        std::atomic<bool> cancel{true};
        EXPECT_FALSE(find_vyr3_files(dir.path().string(), counter, cancel));
        EXPECT_EQ(counter.load(), 0u) << "a cancelled walk lists nothing more";
    }

    MigrationState state;
    state.look_in = "  " + dir.path().string() + " ";
    start_vyr3_search(state);
    ASSERT_TRUE(state.search);
    // The test holds its own share of the flag, because the next start replaces state.search and
    // the flag must still be readable then.
    const std::shared_ptr<std::atomic<bool>> first = state.search->cancel;
    EXPECT_FALSE(first->load());
    start_vyr3_search(state);
    EXPECT_TRUE(first->load()) << "a new search cancels the old one";
    const std::shared_ptr<std::atomic<bool>> second = state.search->cancel;
    // Each search needs its own flag. With a shared one, clearing it for the new search would let
    // the old walk carry on.
    EXPECT_NE(first, second);
    EXPECT_FALSE(second->load());
    stop_vyr3_search(state);
    EXPECT_TRUE(second->load()) << "closing the window cancels the search";
    EXPECT_FALSE(state.search);
}

TEST(Vyr3Search, SetsAreInTheDisplayPathOrder) {
    const std::vector<fs::path> paths = {"/B/alpha.but", "/a/Zed.but", "/\u00C4rger/x.but", "/\u00E4rger/a.but",
                                         "/z/q.but", "/A/zed.but"};
    auto by_key = paths;
    // Sorting by prepared keys must give the same order as comparing the paths directly.
    // "/a/Zed.but" and "/A/zed.but" are equal without case, so the stable sort leaves the one
    // listed first in front; by byte value the other would lead.
    std::stable_sort(by_key.begin(), by_key.end(), [](const fs::path& a, const fs::path& b) {
        return display_path_less(display_path_key(a), display_path_key(b));
    });
    auto by_compare = paths;
    std::stable_sort(by_compare.begin(), by_compare.end(), paths::compare_display_path);
    EXPECT_EQ(by_key, by_compare);
    EXPECT_EQ(by_key.front(), fs::path("/a/Zed.but"));
    EXPECT_EQ(display_path_key("/\u00C4rger/x.but"), "/\u00E4rger/x.but");
}

TEST(Vyr3Search, FolderRules) {
    // The names are passed in lower case and must match as a whole: "windows2" and "my appdata"
    // only contain a skipped name and are walked.
    for (const char* n : {".git", "windows", "appdata", "$recycle.bin", "node_modules", "system volume information"})
        EXPECT_TRUE(vyr3_skipped_folder(n)) << n;
    for (const char* n : {"git", "windows2", "my appdata"}) EXPECT_FALSE(vyr3_skipped_folder(n)) << n;
    for (const char* n : {"program files", "program files (x86)", "programdata"}) EXPECT_TRUE(vyr3_program_folder(n));
    EXPECT_FALSE(vyr3_program_folder("program files (arm)"));
}

}  // namespace
}  // namespace vyr::migration
