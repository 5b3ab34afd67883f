// The folder tree without drawing: name order, folder keys, the roots of
// the drives, the listing's skipping of links and "$" and "." names, the
// tree opened at a folder, and the one-at-a-time typed-path check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "paths/folder_tree.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using paths::FolderListing;

// Keeps the order of the paths and drops the folder above, so an expectation written with bare
// names checks sorting as well as content.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.filename().string());
    return out;
}

TEST(FolderOrder, NamesCompareLowerCasedByteByByteWithAPrefixFirst) {
    // `before` is the answer for a against b in that order only. The École pair stands in both
    // directions with false each time, which shows that names differing only in case count as
    // equal and neither goes first.
    struct Case {
        std::string a, b;
        bool before;
    } cases[] = {
        {"/x/Alpha", "/x/alpha2", true},   // a prefix first, whatever the case
        {"/x/alpha2", "/x/beta", true},
        {"/x/beta", "/x/Alpha", false},
        {"/y/Zed", "/x/ant", false},        // the folder above does not count
        {"/x/Émile", "/x/zoe", false},     // UTF-8 bytes: É lower-cased sorts after ASCII
        {"/x/ÉCOLE", "/x/école", false},   // equal once lower-cased
        {"/x/école", "/x/ÉCOLE", false},
        {"/", "/a", true},                  // a root is named by its whole text
    };
    // É lower-cased is the bytes C3 A9, and C3 is above the 7A of "z", so Émile lands after zoe
    // although a dictionary would put it first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(paths::compare_display_name(c.a, c.b), c.before);
    }
    // The whole path counts for found files.
    EXPECT_TRUE(paths::compare_display_path("/A/zed.but", "/b/ant.but"));
    // By name alone ant.but would go before zed.but. It does not here, because "/a" is compared
    // with "/b" first.
    EXPECT_FALSE(paths::compare_display_path("/b/ant.but", "/A/zed.but"));
}

TEST(FolderOrder, KeysMakeTwoSpellingsOfOneFolderTheSame) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"D:\\Music", "D:/Music/", true},
        {"d:\\Music", "D:\\Music", true},
        {"D:\\", "d:/", true},
        {"D:\\music", "D:\\Music", false},  // folder names keep their case
        {"/home//pi/Music/", "/home/pi/Music", true},
        {"/", "//", true},
    };
    // Only equality of the two keys is checked, never their text, so the form of a key can change
    // as long as the drive letter's case, the kind of separator and doubled or trailing separators
    // make no difference.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(paths::folder_key(c.a) == paths::folder_key(c.b), c.same);
    }
}

TEST(FolderRoots, MountsOfRealStorageAfterTheRootAndHome) {
    // In each line the fifth field is the mount point and the word after the lone dash is the file
    // system type. Spaces inside a mount point are written as octal \040, so "USB\\040Stick" has
    // to come back as "USB Stick".
    const std::string info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw - proc proc rw\n"
        "24 22 0:6 / /sys rw - sysfs sysfs rw\n"
        "25 22 0:7 / /run rw - tmpfs tmpfs rw\n"
        "26 22 8:2 / /boot/efi rw - vfat /dev/sda2 rw\n"
        "27 22 8:17 / /media/pi/USB\\040Stick rw - exfat /dev/sdb1 rw\n"
        "28 22 0:40 / /mnt/nas rw - cifs //nas/audio rw\n"
        "29 22 8:3 / /home rw - ext4 /dev/sda3 rw\n"
        "30 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "31 22 8:33 / /run/media/pi/Jingles rw - ext4 /dev/sdc1 rw\n"
        "32 22 8:3 /hosts /etc/hosts rw - ext4 /dev/sda3 rw\n"
        "33 22 8:49 / /Archive rw - ext4 /dev/sdd1 rw\n";
    // The second argument holds the roots that are already shown. That is why /home is missing
    // from the result although its line is ext4 on a real disk.
    const std::vector<fs::path> roots = paths::mount_roots(info, {"/", "/home"});
    std::vector<std::string> got;
    for (const fs::path& p : roots) got.push_back(p.string());
    // /Archive is the last line of the input but the first root here: the result is ordered by
    // path, not by mount order.
    EXPECT_EQ(got, (std::vector<std::string>{"/Archive", "/media/pi/USB Stick", "/mnt/nas", "/run/media/pi/Jingles"}));

    // Which drives are mounted depends on the machine running the test, so only the leading "/"
    // can be expected of the real list.
    const std::vector<fs::path> real = paths::drive_roots();
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(real.front(), fs::path("/"));
}

TEST(FolderListing, KeepsFoldersOnlyAndSkipsLinksAndDollarAndDotNames) {
    TempDir dir;
    for (const char* name : {"beta", "Alpha", "alpha2", "$RECYCLE.BIN", ".git", "_hidden", "Ünder"})
        fs::create_directories(dir / name);
    // Plain files must not appear, with or without a "$" in front.
    dir.write("file.txt", "x");
    dir.write("$file", "x");
    // Three kinds of link are tried: to a folder, to nothing and to a file. Even the first is left
    // out, so a link pointing back up the tree cannot make it endless.
    fs::create_directory_symlink(dir / "beta", dir / "link_to_beta");
    fs::create_directory_symlink(dir / "nowhere", dir / "dangling");
    fs::create_symlink(dir / "file.txt", dir / "link_to_file");

    const paths::FolderEntries listed = paths::list_folders(dir.path());
    EXPECT_FALSE(listed.error);
    // The underscore is 5F, after "A" (41) but before "a" (61), so _hidden comes first only
    // because names are lower-cased before they are compared. Ünder is last since its first byte
    // is above ASCII.
    EXPECT_EQ(names(listed.folders), (std::vector<std::string>{"_hidden", "Alpha", "alpha2", "beta", "Ünder"}));
    // Entries are full paths below the folder asked for, ready to be listed in turn.
    for (const fs::path& p : listed.folders) EXPECT_EQ(p.parent_path(), dir.path());

    // A folder that cannot be read is reported through the returned error instead of an exception.
    const paths::FolderEntries missing = paths::list_folders(dir / "not here");
    ASSERT_TRUE(missing.error);
    EXPECT_FALSE(missing.error->empty());
}

// Waits, without sleeping long, until `done` holds.

TEST(FolderTreeOpen, ExpandsEveryFolderAboveTheStartAndListsEachOnce) {
    TempDir dir;
    fs::create_directories(dir / "Music/Jingles");
    fs::create_directories(dir / "Music/Beds");
    // Atomic, so the count holds even when the listing function is called away from the test's own
    // thread.
    std::atomic<int> lists{0};
    auto counting = [&](const fs::path& p) {
        ++lists;
        return paths::list_folders(p);
    };
    // The trailing slash here and the spaces added below must both be ignored for the start to
    // match "Music/Jingles".
    const std::string start = (dir / "Music/Jingles/").string();
    paths::FolderTree tree = paths::open_folder_tree({"/"}, "  " + start + " ", counting);
    ASSERT_TRUE(tree.selected);
    EXPECT_TRUE(tree.is_selected(dir / "Music/Jingles"));
    EXPECT_TRUE(tree.is_expanded(dir / "Music"));
    EXPECT_TRUE(tree.is_expanded(dir.path()));
    EXPECT_TRUE(tree.is_expanded("/"));
    // The start itself is selected but stays closed; only the folders above it are opened.
    EXPECT_FALSE(tree.is_expanded(dir / "Music/Jingles"));
    // How deep the temporary folder lies differs between machines, so the number of reads to
    // expect is taken from the tree and not written as a constant.
    const int expected = int(tree.listings.size());

    // Each round first takes finished listings into the tree and then asks whether any are still
    // being read.
    ASSERT_TRUE(eventually([&] {
        paths::take_listings(tree);
        return !tree.any_reading();
    }));
    const FolderListing* music = tree.listing(dir / "Music");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->state, FolderListing::State::Folders);
    EXPECT_EQ(names(music->folders), (std::vector<std::string>{"Beds", "Jingles"}));

    // Collapsing and expanding again shows the stored listing: no new read.
    paths::toggle_folder(tree, dir / "Music");
    EXPECT_FALSE(tree.is_expanded(dir / "Music"));
    paths::toggle_folder(tree, dir / "Music");
    EXPECT_TRUE(tree.is_expanded(dir / "Music"));
    // One call per listing in the tree: no folder was read twice, neither while opening nor by the
    // two toggles.
    EXPECT_EQ(lists.load(), expected);

    // An empty start selects and expands nothing.
    paths::FolderTree empty = paths::open_folder_tree({"/"}, "   ", counting);
    EXPECT_FALSE(empty.selected);
    EXPECT_TRUE(empty.expanded.empty());
}

TEST(FolderTreeOpen, AnUnreadableFolderFailsWithTheSystemsText) {
    TempDir dir;
    paths::FolderTree tree = paths::open_folder_tree({dir.path()}, "");
    // The folder was never created, so the read has to end as Failed with a text and not stay in
    // the reading state, which would make the wait below run out.
    paths::start_folder_lister(tree, dir / "gone");
    ASSERT_TRUE(eventually([&] {
        paths::take_listings(tree);
        return !tree.any_reading();
    }));
    const FolderListing* gone = tree.listing(dir / "gone");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->state, FolderListing::State::Failed);
    EXPECT_FALSE(gone->error.empty());
}

// A probe that hangs until released, like a stat on a dead network mount.
struct HangingProbe {
    // Guards every field below; the test takes it too before it reads the counts.
    std::mutex lock;
    std::condition_variable cv;
    // Stays true once set, so a question asked after the release is answered without waiting.
    bool released = false;
    int calls = 0;
    int concurrent = 0;
    int most_concurrent = 0;
    std::vector<std::string> asked;

    bool operator()(const std::string& path) {
        std::unique_lock l(lock);
        ++calls;
        asked.push_back(path);
        most_concurrent = std::max(most_concurrent, ++concurrent);
        // Waiting gives up the lock, so a second call could enter and raise `concurrent` to 2. If
        // the lock were held throughout, most_concurrent could never show an overlap.
        cv.wait(l, [&] { return released; });
        --concurrent;
        return path == "/yes";
    }
    void release() {
        std::lock_guard g(lock);
        released = true;
        cv.notify_all();
    }
};

TEST(FolderCheck, OneCheckAtATimeOnOneThreadAndOnlyTheLatestWaits) {
    // The checker's function holds its own share of the probe, so the probe lives as long as that
    // function does.
    auto probe = std::make_shared<HangingProbe>();
    paths::FolderChecker checker([probe](const std::string& p) { return (*probe)(p); });
    auto [tx, rx] = make_channel<paths::CheckAnswer>();

    checker.ask("/dead/a", tx);
    // The first question must already be in the probe before more are asked; otherwise a later one
    // could replace it while it still waits.
    ASSERT_TRUE(eventually([&] { return checker.running() == 1; }));
    // Typing on while the first check hangs starts nothing more.
    for (const char* p : {"/dead/ab", "/dead/abc", "/yes"}) checker.ask(p, tx);
    // Leaves time for a wrongly started second thread to show up in the counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(checker.threads_started(), 1);
    EXPECT_EQ(checker.running(), 1);

    probe->release();
    std::vector<paths::CheckAnswer> answers;
    ASSERT_TRUE(eventually([&] {
        // Answers may arrive over several rounds, so they are collected across them until there
        // are two.
        for (auto& a : rx.drain()) answers.push_back(a);
        return answers.size() == 2;
    }));
    EXPECT_EQ(answers[0].path, "/dead/a");
    EXPECT_FALSE(answers[0].is_folder);
    EXPECT_EQ(answers[1].path, "/yes");
    EXPECT_TRUE(answers[1].is_folder);
    std::lock_guard g(probe->lock);
    // Four questions but two calls: "/dead/ab" and "/dead/abc" were each replaced while waiting,
    // and only "/yes" was left when the first check ended.
    EXPECT_EQ(probe->calls, 2);
    EXPECT_EQ(probe->most_concurrent, 1);
}

TEST(FolderCheck, TheRealProbeFollowsLinksAndSaysNoToFiles) {
    TempDir dir;
    fs::create_directories(dir / "real");
    dir.write("file", "x");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_TRUE(paths::probe_is_folder((dir / "real").string()));
    // Unlike the listing, which leaves links out, a typed path may lead through one.
    EXPECT_TRUE(paths::probe_is_folder((dir / "link").string()));
    EXPECT_FALSE(paths::probe_is_folder((dir / "file").string()));
    EXPECT_FALSE(paths::probe_is_folder((dir / "missing").string()));
}

}  // namespace
}  // namespace vyr::test
