// Scan workers: results applied to their items, old playlists' results
// dropped, and a bounded number of threads however often playlists come.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "player/playlist_scan.h"
#include "player_rig.h"
#include "support/alloc_counter.h"
#include "support/audio_fixtures.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "util/thread.h"

namespace vyr::player {
namespace {

using playlist::ItemState;

std::vector<ItemScanResult> drain(PlaylistScanner& s, size_t count) {
    std::vector<ItemScanResult> out;
    test::eventually([&] {
        while (auto r = s.results().try_recv()) out.push_back(std::move(*r));
        return out.size() >= count;
    });
    EXPECT_EQ(out.size(), count);
    return out;
}

TEST(PlaylistScan, RealFilesGiveCuesDurationsAndFailures) {
    test::TempDir dir;
    const auto tone = test::make_audio({.format = test::AudioFormat::Wav, .seconds = 1.0, .rate = 48000});
    std::filesystem::copy_file(tone, dir / "a.wav");
    dir.write("b.vyr", "[MARKERS]\nIntro=3000\n");  // companion file, no audio
    PlaylistScanner scanner;
    test::PlayerRig rig;
    rig.ctx.scanner = &scanner;
    playlist::Playlist pl;
    pl.items.push_back(test::item_of((dir / "a.wav").string()));
    pl.items.push_back(test::item_of((dir / "b.wav").string()));
    pl.items.push_back(test::item_of("note"));
    pl.items[2].state = ItemState::note();
    set_playlist(rig.ctx, std::move(pl), false);
    for (auto& r : drain(scanner, 2)) EXPECT_TRUE(apply_scan_result(rig.player, std::move(r)));
    const auto& items = rig.player.playlist->items;
    EXPECT_NEAR(items[0].duration.value_or(0), 1.0, 0.01);
    EXPECT_EQ(items[0].state, ItemState::waiting());
    EXPECT_TRUE(items[1].state.is(ItemState::Kind::Failed));
    ASSERT_TRUE(items[1].cue);
    EXPECT_FALSE(items[1].cue->companion_path.empty());
}

// A scanner whose check only notes the path it was asked about (every
// file is one second long), on a player whose paths text is `paths_text`.
struct NotedScan {
    std::mutex m;
    std::vector<std::string> seen;
    PlaylistScanner scanner{[this](const std::string& path) {
        std::lock_guard lk(m);
        seen.push_back(path);
        return ScanOutcome{std::nullopt, std::optional<double>(1.0)};
    }};
    test::PlayerRig rig;
    explicit NotedScan(std::string paths_text) {
        rig.paths_text = std::move(paths_text);
        rig.ctx.paths_text = rig.paths_text;
        rig.ctx.scanner = &scanner;
    }
    // The paths asked about, sorted, once `count` results came back.
    std::vector<std::string> sorted_after(size_t count) {
        drain(scanner, count);
        std::lock_guard lk(m);
        std::sort(seen.begin(), seen.end());
        return seen;
    }
};

TEST(PlaylistScan, JobsNameTheMappedPaths) {
    // Every item's file is looked for where the path mappings put it.
    NotedScan scan("# studio\nD:\\Music => /srv/music\n\\\\nas\\ads => /mnt/ads\n");
    playlist::Playlist pl;
    for (const char* p : {"D:\\Music\\a.mp3", "\\\\NAS\\ads\\b.mp3", "/local/c.mp3", "D:\\Musical\\d.mp3"})
        pl.items.push_back(test::item_of(p));
    pl.next = 1;
    set_playlist(scan.rig.ctx, std::move(pl), false);
    EXPECT_EQ(scan.sorted_after(4), (std::vector<std::string>{"/local/c.mp3", "/mnt/ads/b.mp3", "/srv/music/a.mp3", "D:\\Musical\\d.mp3"}));
}

// Installing a long playlist happens in one frame: the frame may copy each
// item's path for the workers, but mapping them (seven allocations each
// with these mappings) is the workers' part. The files scanned are the same
// mapped paths. (The counter may see one copy twice: as operator new and as
// the malloc under it.)
TEST(PlaylistScan, InstallingALongPlaylistLeavesThePathMappingToTheWorkers) {
    constexpr size_t kItems = 5000;
    NotedScan scan("D:\\Jingles => /srv/jingles\nE:\\Adverts => /srv/adverts\nD:\\Music => /srv/music\n");
    playlist::Playlist pl;
    for (size_t i = 0; i < kItems; ++i)
        pl.items.push_back(test::item_of("D:\\Music\\Artist " + std::to_string(i % 97) + "\\Song " + std::to_string(i) + ".mp3"));
    size_t allocations = 0;
    {
        test::AllocationScope scope;
        set_playlist(scan.rig.ctx, std::move(pl), false);
        allocations = scope.allocations();
    }
    EXPECT_LT(allocations, kItems * 3);
    const std::vector<std::string> seen = scan.sorted_after(kItems);
    EXPECT_EQ(seen.front(), "/srv/music/Artist 0/Song 0.mp3");
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const std::string& p) { return p.starts_with("/srv/music/Artist "); }));
}

TEST(PlaylistScan, StaleAndRemovedResultsAreDropped) {
    PlayerState st;
    st.playlist = playlist::Playlist{};
    st.playlist->items.push_back(test::item_of("a.wav"));
    st.playlist_generation = 2;
    st.scan_index_map = {0, std::nullopt};
    ItemScanResult r;
    r.probe = std::optional<double>(5.0);
    r.generation = 1;
    EXPECT_FALSE(apply_scan_result(st, r));
    r.generation = 2;
    r.index = 1;  // removed since
    EXPECT_FALSE(apply_scan_result(st, r));
    r.index = 7;  // never existed
    EXPECT_FALSE(apply_scan_result(st, r));
    r.index = 0;
    EXPECT_TRUE(apply_scan_result(st, r));
    EXPECT_EQ(st.playlist->items[0].duration, 5.0);
}

// A share that hangs: every probe waits until the test lets go. Loading
// fifty playlists meanwhile must neither add threads nor leave the old
// playlists' jobs to be worked through afterwards.
TEST(PlaylistScan, NewPlaylistsNeitherPileUpThreadsNorOldWork) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> scanned{0};
    std::atomic<int> entered{0};
    PlaylistScanner scanner([&](const std::string&) {
        ++entered;
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return release; });
        ++scanned;
        return ScanOutcome{std::nullopt, std::optional<double>(1.0)};
    });
    uint64_t generation = 0;
    for (int round = 0; round < 50; ++round) {
        ScanList list;
        for (uint64_t i = 0; i < 100; ++i) list.jobs.push_back({i, "x.wav"});
        scanner.start(++generation, std::move(list));
        EXPECT_LE(scanner.workers_alive(), scanner.workers());
        // Let every worker get stuck in the first playlist's files.
        if (round == 0) EXPECT_TRUE(test::eventually([&] { return entered >= scanner.workers(); }));
    }
    EXPECT_EQ(scanner.jobs_waiting(), 100u);  // only the newest playlist's queue waits
    {
        std::lock_guard lk(m);
        release = true;
    }
    cv.notify_all();
    // At most the jobs in hand belong to an older playlist.
    auto results = drain(scanner, 100 + size_t(scanner.workers()));
    int old = 0;
    for (const auto& r : results) old += r.generation != generation;
    EXPECT_LE(old, scanner.workers());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(scanner.results().try_recv());  // nothing more: old queues were dropped
    EXPECT_EQ(scanner.workers_alive(), scanner.workers());
}

TEST(PlaylistScan, FewerWorkersThanCores) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 4}, {8, 6}, {64, kScanWorkers}};
    for (const auto& [cores, workers] : cases) {
        SCOPED_TRACE(cores);
        EXPECT_EQ(scan_workers_for(cores), workers);
    }
    PlaylistScanner scanner;
    EXPECT_EQ(scanner.workers(), scan_workers_for(usable_cores()));
}

// The workers' nice value as the system reports it for their own thread:
// above the one the interface thread runs at, so a long playlist's scan
// gives way to the frames and the sound.
TEST(PlaylistScan, WorkersRunBelowTheInterfaceThread) {
    errno = 0;
    const int interface_nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    ASSERT_EQ(errno, 0);
    std::mutex m;
    std::vector<int> seen;
    PlaylistScanner scanner([&](const std::string&) {
        const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
        std::lock_guard lk(m);
        seen.push_back(nice);
        return ScanOutcome{std::nullopt, std::optional<double>(1.0)};
    });
    ScanList list;
    for (uint64_t i = 0; i < 20; ++i) list.jobs.push_back({i, "x.wav"});
    scanner.start(1, std::move(list));
    drain(scanner, 20);
    std::lock_guard lk(m);
    ASSERT_EQ(seen.size(), 20u);
    for (int nice : seen) EXPECT_EQ(nice, std::min(interface_nice + kBackgroundNiceSteps, 19));
}

}  // namespace
}  // namespace vyr::player
