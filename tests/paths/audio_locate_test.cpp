#include "paths/audio_locate.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/temp_dir.h"
#include "util/safe_file.h"

namespace vyr::paths {
namespace {

namespace fs = std::filesystem;
constexpr uint64_t kSecond = 1'000'000'000ull;

TEST(VolumeRoots, WindowsDrivesAndShares) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"d:\\Audio\\x.wav", "D:\\"},
        {"D:/Audio/x.wav", "D:\\"},
        {"C:", "C:\\"},
        {"\\\\NAS\\Audio\\x.wav", "\\\\nas\\audio"},
        {"//NAS/Audio/x.wav", "\\\\nas\\audio"},
        {"\\\\Server\\Ärger", "\\\\server\\ärger"},
        {"\\\\NAS", std::nullopt},
        {"\\\\NAS\\", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"Music\\x.wav", std::nullopt},
        {"/home/pi/x.wav", std::nullopt},
        {"1:\\x", std::nullopt},
    };
    for (const auto& [path, root] : cases) EXPECT_EQ(windows_volume_root(path), root) << path;
}

TEST(VolumeRoots, PosixMountPoint) {
    const std::vector<std::string> mounts = {"/", "/mnt/nas", "/mnt/nas/deep", "/media/usb stick", "/proc"};
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/mnt/nas/a.wav", "/mnt/nas"},
        {"/mnt/nas", "/mnt/nas"},
        {"/mnt/nas/", "/mnt/nas"},
        {"/mnt/nasty/a.wav", "/"},
        {"/mnt/nas/deep/x.wav", "/mnt/nas/deep"},
        {"/mnt/nas/../x.wav", "/"},
        {"/media/usb stick/a.wav", "/media/usb stick"},
        {"/home/pi/a.wav", "/"},
        {"relative/x.wav", std::nullopt},
        {"Jingle1.wav", std::nullopt},
    };
    for (const auto& [path, root] : cases) EXPECT_EQ(posix_mount_root(path, mounts), root) << path;
    EXPECT_EQ(posix_mount_root("/x/y", {}), "/");  // no table: the root folder
}

TEST(VolumeRoots, MountInfoParsing) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:35 / /mnt/nas rw - nfs4 nas:/audio rw\n"
        "41 22 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
        "garbage\n";
    const std::vector<std::string> expected = {"/", "/mnt/nas", "/media/usb stick"};
    const auto got = parse_mountinfo(text);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3), expected);
    for (std::size_t i = 3; i < got.size(); ++i) EXPECT_NE(got[i].front(), '/');  // junk never becomes a root
}

TEST(VolumeRoots, ThisMachine) {
    EXPECT_EQ(volume_root("Jingle1.wav"), std::nullopt);
    EXPECT_EQ(volume_root("shows/x.wav"), std::nullopt);
    EXPECT_EQ(volume_root("D:\\x.wav"), "D:\\");
    const auto root = volume_root("/proc/self/status");
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(*root, "/proc");
}

// The table kept between questions gives every root a fresh read of this
// machine's mounts gives, for a path at each mount point and below it.
TEST(VolumeRoots, KeptMountTableAnswersAsAFreshRead) {
    auto text = vyr::read_file("/proc/self/mountinfo");
    ASSERT_TRUE(text.ok());
    const std::vector<std::string> fresh = parse_mountinfo(*text);
    ASSERT_FALSE(fresh.empty());
    MountTable table;
    for (int round = 0; round < 2; ++round) {  // the first read, then the kept one
        const auto kept = table.mount_points();
        for (const std::string& m : fresh) {
            const std::string below = m == "/" ? "" : m;
            for (const std::string& path : {m, below + "/x.wav", below + "/a/b/x.wav"}) {
                EXPECT_EQ(posix_mount_root(path, *kept), posix_mount_root(path, fresh)) << path;
                EXPECT_EQ(volume_root(path), posix_mount_root(path, fresh)) << path;
            }
        }
    }
}

// A mount made after the table was read is the root of the paths below it
// at the next question, and is gone again once unmounted. Needs a mount
// namespace of its own (root, or a user namespace); skipped elsewhere.
TEST(VolumeRoots, MountsMadeAndUndoneLaterAreSeen) {
    vyr::test::TempDir tmp;
    const std::string dir = (tmp.path() / "usb").string();
    fs::create_directories(dir);
    const std::string file = dir + "/x.wav";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A single thread here, as unshare needs.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        MountTable table;
        const auto before = posix_mount_root(file, *table.mount_points());
        if (!before || *before == dir) ::_exit(2);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, nullptr) != 0) ::_exit(77);
        if (posix_mount_root(file, *table.mount_points()) != dir) ::_exit(3);
        if (::umount(dir.c_str()) != 0) ::_exit(4);
        if (posix_mount_root(file, *table.mount_points()) != before) ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace to be had here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the table lacked the folder's own mount, 3: the new mount unseen, "
                                         "4: unmount failed, 5: the unmount unseen";
}

// A fake monotonic clock and a probe that counts its questions.
struct FakeVolumes {
    std::atomic<uint64_t> now{1000 * kSecond};
    std::atomic<int> probes{0};
    std::atomic<bool> answer{false};

    VolumeChecker make(uint64_t wait_ns = VolumeChecker::kProbeWaitNs) {
        return VolumeChecker([this] { return now.load(); },
                             [this](const std::string&) {
                                 ++probes;
                                 return answer.load();
                             },
                             wait_ns);
    }
};

TEST(Reachability, UnreachableRootRememberedFor30Seconds) {
    FakeVolumes fake;
    VolumeChecker checker = fake.make();
    EXPECT_FALSE(checker.root_reachable("/mnt/nas"));
    fake.now += 29 * kSecond;
    EXPECT_FALSE(checker.root_reachable("/mnt/nas"));
    EXPECT_EQ(fake.probes, 1);  // the second answer came from memory
    fake.now += 1 * kSecond;
    fake.answer = true;
    EXPECT_TRUE(checker.root_reachable("/mnt/nas"));  // asked again, and it is back
    EXPECT_EQ(fake.probes, 2);
}

TEST(Reachability, ReachableRootsAskedEveryTime) {
    FakeVolumes fake;
    fake.answer = true;
    VolumeChecker checker = fake.make();
    EXPECT_TRUE(checker.root_reachable("/"));
    EXPECT_TRUE(checker.root_reachable("/"));
    EXPECT_EQ(fake.probes, 2);
}

TEST(Reachability, RootsAreRememberedSeparately) {
    FakeVolumes fake;
    VolumeChecker checker = fake.make();
    EXPECT_FALSE(checker.root_reachable("/mnt/a"));
    fake.answer = true;
    EXPECT_TRUE(checker.root_reachable("/mnt/b"));
    EXPECT_FALSE(checker.root_reachable("/mnt/a"));
    EXPECT_EQ(fake.probes, 2);
}

TEST(Reachability, ClockGoingBackKeepsTheEntry) {
    FakeVolumes fake;
    VolumeChecker checker = fake.make();
    EXPECT_FALSE(checker.root_reachable("/mnt/nas"));
    fake.now -= 100 * kSecond;
    EXPECT_FALSE(checker.root_reachable("/mnt/nas"));
    EXPECT_EQ(fake.probes, 1);
}

TEST(Reachability, WindowsRootsNeverReachableHere) {
    FakeVolumes fake;
    fake.answer = true;
    VolumeChecker checker = fake.make();
    EXPECT_FALSE(checker.volume_reachable("D:\\Music\\a.mp3"));
    EXPECT_FALSE(checker.volume_reachable("\\\\NAS\\Audio\\b.wav"));
    EXPECT_TRUE(checker.volume_reachable("relative/a.mp3"));  // no root: the question does not apply
    EXPECT_TRUE(checker.volume_reachable("Jingle1.wav"));
    EXPECT_EQ(fake.probes, 0);
}

// A mount that hangs: the probe blocks until the test lets it go.
struct HangingVolume {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    bool result = true;
    std::atomic<int> probes{0};
    std::atomic<uint64_t> now{1000 * kSecond};

    VolumeChecker make(uint64_t wait_ns) {
        return VolumeChecker([this] { return now.load(); },
                             [this](const std::string&) {
                                 ++probes;
                                 std::unique_lock g(m);
                                 cv.wait(g, [&] { return release; });
                                 return result;
                             },
                             wait_ns);
    }
    void let_go() {
        {
            std::lock_guard g(m);
            release = true;
        }
        cv.notify_all();
    }
};

TEST(Reachability, HungMountCostsOneBoundedWait) {
    HangingVolume hang;
    VolumeChecker checker = hang.make(kSecond / 50);
    EXPECT_FALSE(checker.root_reachable("/mnt/nfs"));  // gave up after the wait
    EXPECT_FALSE(checker.root_reachable("/mnt/nfs"));  // from memory
    hang.now += 31 * kSecond;
    // Memory expired, but the first probe still hangs: no second probe and
    // no second wait.
    EXPECT_FALSE(checker.root_reachable("/mnt/nfs"));
    EXPECT_EQ(hang.probes, 1);

    // The mount answers at last: once the hung probe has finished, the next
    // question asks afresh and finds it back. Until then callers get an
    // immediate "unreachable" (the loop only waits for the probe thread).
    hang.let_go();
    EXPECT_TRUE(test::eventually([&] { return checker.root_reachable("/mnt/nfs"); }, std::chrono::milliseconds(1)));
    EXPECT_GE(hang.probes, 2);
}

TEST(Reachability, ConcurrentCallersShareOneProbe) {
    HangingVolume hang;
    hang.result = false;
    VolumeChecker checker = hang.make(60 * kSecond);  // long enough never to time out here
    std::vector<std::thread> threads;
    std::atomic<int> unreachable{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (!checker.root_reachable("/mnt/nas")) ++unreachable;
        });
    while (hang.probes.load() == 0) std::this_thread::yield();
    hang.let_go();
    for (auto& t : threads) t.join();
    EXPECT_EQ(hang.probes, 1);
    EXPECT_EQ(unreachable, 8);
}

// A scan asks about the same root once per item: the questions go to one
// thread kept for that root, not to a thread started for each.
TEST(Reachability, QuestionsAboutOneRootShareAKeptThread) {
    std::atomic<int> most_on_one_thread{0};
    VolumeChecker checker([] { return uint64_t(1000 * kSecond); },
                          [&](const std::string&) {
                              thread_local int asked = 0;
                              ++asked;
                              int seen = most_on_one_thread.load();
                              while (asked > seen && !most_on_one_thread.compare_exchange_weak(seen, asked)) {
                              }
                              return true;
                          },
                          60 * kSecond);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(checker.root_reachable("/"));
    EXPECT_EQ(most_on_one_thread, 20);
}

// A mount that hangs holds only its own questions: another root is still
// answered, and its answer is its own.
TEST(Reachability, HungRootDoesNotHoldAnotherRoot) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> hung_probes{0};
    VolumeChecker checker([] { return uint64_t(1000 * kSecond); },
                          [&](const std::string& root) {
                              if (root != "/mnt/nfs") return root == "/";
                              ++hung_probes;
                              std::unique_lock g(m);
                              cv.wait(g, [&] { return release; });
                              return true;
                          },
                          60 * kSecond);  // long enough never to time out here
    std::thread hung([&] { EXPECT_TRUE(checker.root_reachable("/mnt/nfs")); });
    while (hung_probes.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(checker.root_reachable("/"));
    EXPECT_FALSE(checker.root_reachable("/mnt/gone"));
    {
        std::lock_guard g(m);
        release = true;
    }
    cv.notify_all();
    hung.join();
    EXPECT_EQ(hung_probes, 1);
}

TEST(CheckReachable, MessagesNameTheRoot) {
    FakeVolumes fake;
    fake.answer = true;
    VolumeChecker checker = fake.make();
    EXPECT_EQ(check_reachable("D:\\Music\\a.mp3", checker).error(), "Can't reach D:\\");
    EXPECT_EQ(check_reachable("\\\\NAS\\Audio\\b.wav", checker).error(), "Can't reach \\\\nas\\audio");
    EXPECT_TRUE(check_reachable("Jingle1.wav", checker).ok());
    EXPECT_TRUE(check_reachable("shows/a.mp3", checker).ok());
    EXPECT_TRUE(check_reachable("/proc/self/status", checker).ok());
    fake.answer = false;
    EXPECT_EQ(check_reachable("/proc/self/status", checker).error(), "Can't reach /proc");
}

TEST(PathPieces, FileNameAndJoin) {
    const std::pair<const char*, std::optional<std::string>> names[] = {
        {"D:\\Music\\a.mp3", "a.mp3"}, {"/srv/a b.wav", "a b.wav"}, {"Jingle1.wav", "Jingle1.wav"},
        {"mixed/dir\\x.wav", "x.wav"},  {"/srv/music/", "music"},    {"/srv/music/.", "music"},
        {"/srv/..", std::nullopt},      {"D:\\", std::nullopt},      {"\\\\nas\\audio", std::nullopt},
        {"\\\\nas\\audio\\x", "x"},     {"/", std::nullopt},         {"", std::nullopt},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(path_file_name(path), name) << path;
    EXPECT_EQ(join_path("/srv/audio", "a.wav"), "/srv/audio/a.wav");
    EXPECT_EQ(join_path("/srv/audio/", "a.wav"), "/srv/audio/a.wav");
    EXPECT_EQ(join_path("E:\\Audio", "a.wav"), "E:\\Audio\\a.wav");
    EXPECT_EQ(join_path("", "a.wav"), "a.wav");
}

class Locate : public ::testing::Test {
protected:
    void SetUp() override {
        audio = (dir / "audio").string();
        dir.write("audio/x.mp3", "x");
        dir.write("audio/Jingle1.wav", "j");
        dir.write("elsewhere/x.mp3", "other");
        fake.answer = true;  // local mounts answer
    }
    std::string at(const char* rel) const { return (dir / rel).string(); }

    test::TempDir dir;
    std::string audio;
    FakeVolumes fake;
    VolumeChecker checker = fake.make();
};

TEST_F(Locate, Table) {
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        // A bare name goes to the audio folder, found or not.
        {"Jingle1.wav", audio + "/Jingle1.wav"},
        {"Missing.wav", audio + "/Missing.wav"},
        // Unreachable drives and shares: the file by its name, when it is there.
        {"\\\\nas\\audio\\Shows\\x.mp3", audio + "/x.mp3"},
        {"\\\\nas\\audio\\Shows\\nothere.mp3", "\\\\nas\\audio\\Shows\\nothere.mp3"},
        {"D:\\Music\\x.mp3", audio + "/x.mp3"},
        {"d:/music/Jingle1.wav", audio + "/Jingle1.wav"},
        // A reachable file stays where it is.
        {at("elsewhere/x.mp3"), at("elsewhere/x.mp3")},
        // Missing on a reachable mount: the audio folder's copy, else unchanged.
        {at("old/x.mp3"), audio + "/x.mp3"},
        {at("old/none.mp3"), at("old/none.mp3")},
        {"Music\\x.mp3", audio + "/x.mp3"},
        // No file name: unchanged.
        {at("old/.."), at("old/..")},
        {"D:\\", "D:\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(locate_audio_file(c.path, audio, checker), c.expected) << c.path;
}

TEST_F(Locate, WithoutAudioFolderEverythingUnchanged) {
    const std::string paths[] = {"Jingle1.wav", "D:\\Music\\x.mp3", "\\\\nas\\audio\\x.mp3", at("old/x.mp3")};
    for (const std::string& p : paths) EXPECT_EQ(locate_audio_file(p, std::nullopt, checker), p);
}

TEST_F(Locate, AudioFolderOnADeadMountIsNotSearched) {
    // The candidate lies on the same (now dead) mount as the temp folder.
    fake.answer = false;
    EXPECT_EQ(locate_audio_file("D:\\Music\\x.mp3", audio, checker), "D:\\Music\\x.mp3");
}

TEST_F(Locate, ProcessWideAudioFolder) {
    set_audio_folder(audio);
    EXPECT_EQ(audio_folder(), audio);
    EXPECT_EQ(locate_audio_file("D:\\Music\\x.mp3"), audio + "/x.mp3");
    EXPECT_EQ(check_reachable("D:\\Music\\x.mp3").error(), "Can't reach D:\\");
    set_audio_folder(std::nullopt);
    EXPECT_EQ(locate_audio_file("D:\\Music\\x.mp3"), "D:\\Music\\x.mp3");
}

}  // namespace
}  // namespace vyr::paths
