// Playlist files are read on workers: a file that blocks on read (a hung
// network share; a FIFO stands in for one) neither stops the frames nor the
// programme on air, whoever opened it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "main/new_app.h"
#include "main/deck_frames.h"
#include "main/frame_loop.h"
#include "main/frame_rig.h"
#include "schedule/keys.h"
#include "support/eventually.h"

namespace vyr::test {
namespace {

// Runs `frames` frames on a thread of its own. When they have not all run
// after kPatience, the frame is stuck on a file: every FIFO in `folder` gets a
// writer (which ends the read) so the test can fail instead of hanging, and
// the answer is false.
bool frames_run_freely(FrameRig& rig, int frames, const std::filesystem::path& folder) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
        for (int i = 0; i < frames; ++i) rig.frame();
        done = true;
    });
    const bool freely = eventually([&] { return done.load(); });
    while (!done) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const int fd = ::open(entry.path().c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    runner.join();
    return freely;
}

// Port 1 plays a long flat sound for the whole test.
void put_programme_on_air(FrameRig& rig) {
    put_sound(rig, 0, flat_sound(kFrameRigRate * 60));
    rig.s().decks[0].sound->control->request_start(false, vyr::kNone64);
    rig.frame();
    ASSERT_TRUE(rig.s().decks[0].playing());
}

struct FifoCase {
    const char* opener;
    std::function<void(FrameRig&, const std::filesystem::path&)> open;
    std::function<std::string(FrameRig&)> report;  // where the failure shows
};

TEST(PlaylistFiles, AFifoFromAnyOpenerNeitherStopsTheFramesNorThePortOnAir) {
    const std::string refused = "Can't read playlist: Not a regular file";
    const FifoCase cases[] = {
        {"dialog",
         [](FrameRig& rig, const std::filesystem::path& fifo) { rig.dialogs.post_result("playlist", {fifo}); },
         [](FrameRig& rig) { return rig.s().player.playlist_error.value_or(""); }},
        {"command line",
         [](FrameRig& rig, const std::filesystem::path& fifo) {
             auto env = rig.env();
             env.args = {"vyr", fifo.string()};
             // A new start with the FIFO as its playlist; its sound goes on
             // air again on the outputs the new state opens.
             // Not a restart: the old run exits cleanly (its resume file
             // goes, a save still writing included), so the argument counts.
             rig.s().resume_writer->finish();
             rig.state.reset();
             rig.state = app::create_app_state(std::move(env), "gl", "");
             put_programme_on_air(rig);
         },
         [](FrameRig& rig) { return rig.s().player.playlist_error.value_or(""); }},
        {"daily playlist",
         [](FrameRig& rig, const std::filesystem::path& fifo) {
             auto& s = rig.s().settings;
             s.daily = true;
             s.date_format = "%d-%m-%y";
             s.paths[schedule::index_of(schedule::PathKey::Playlist)] = fifo.parent_path().string();
             std::filesystem::rename(fifo, fifo.parent_path() / "14-12-26.m3u");
         },
         [](FrameRig& rig) { return rig.s().player.daily_status; }},
    };
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(c.opener);
        FrameRig rig;
        put_programme_on_air(rig);
        std::filesystem::create_directories(rig.dir / "lists");
        auto fifo = rig.dir / "lists" / "show.m3u";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        c.open(rig, fifo);
        const uint64_t position_before = rig.s().decks[0].sound->control->position.load();

        ASSERT_TRUE(frames_run_freely(rig, 50, fifo.parent_path()))
            << "a frame waited on the playlist file";
        rig.install_playlist_reads();
        EXPECT_NE(c.report(rig).find(refused), std::string::npos) << c.report(rig);
        EXPECT_TRUE(rig.s().decks[0].playing());
        EXPECT_GT(rig.s().decks[0].sound->control->position.load(), position_before);
    }
}

// A reader that blocks until the test lets it go, as a read from a hung
// share does.
struct HungShare {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> reads{0};

    playlist::BackgroundReads::ReadFn fn() {
        return [this](const std::filesystem::path& p, const playlist::ReadContext& c) {
            ++reads;
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return open; });
            return playlist::load_playlist_file(p, c);
        };
    }
    // The worker may not have run yet on a busy machine.
    void wait_started() {
        EXPECT_TRUE(eventually([&] { return reads.load() != 0; })) << "the read never started";
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    ~HungShare() { release(); }
};

TEST(PlaylistFiles, AHungReadLetsFramesResumeSavesAndSoundGoOnAndInstallsWhenItArrives) {
    HungShare share;
    FrameRig rig({.read_playlist_file = share.fn()});
    put_programme_on_air(rig);
    auto list = rig.dir.write("lists/show.m3u", "/m/a.mp3\n/m/b.mp3\n");
    rig.dialogs.post_result("playlist", {list});

    const int frames_before = rig.host.draws;
    const auto saves_before = rig.s().last_resume_save;
    for (int i = 0; i < 150; ++i) rig.frame();  // 3 s while the file hangs
    share.wait_started();
    EXPECT_EQ(share.reads.load(), 1);
    EXPECT_EQ(rig.host.draws, frames_before + 150);
    EXPECT_NE(rig.s().last_resume_save, saves_before);
    EXPECT_FALSE(rig.s().player.playlist);
    EXPECT_TRUE(rig.s().decks[0].playing());

    share.release();
    rig.install_playlist_reads();
    ASSERT_TRUE(rig.s().player.playlist);
    EXPECT_EQ(rig.s().player.playlist->name, "show.m3u");
    EXPECT_TRUE(rig.s().decks[0].playing());
}

TEST(PlaylistFiles, AHungDailyFileIsReadOnceAndALaterChoiceWinsWhenItArrives) {
    HungShare share;
    FrameRig rig({.read_playlist_file = share.fn()});
    auto& settings = rig.s().settings;
    settings.daily = true;
    settings.date_format = "%d-%m-%y";
    settings.paths[schedule::index_of(schedule::PathKey::Playlist)] = (rig.dir / "lists").string();
    rig.dir.write("lists/14-12-26.m3u", "/m/day.mp3\n");
    auto chosen = rig.dir.write("chosen.m3u", "/m/chosen.mp3\n");

    rig.frame();
    // A minute of frames: the retry interval passes twice, but the hung
    // read is not joined by another.
    for (int i = 0; i < 60; ++i) rig.frame(1000);
    share.wait_started();
    EXPECT_EQ(share.reads.load(), 1);

    // The presenter opens a playlist meanwhile; it is read (released) and
    // installed first, then the day's file arrives after it.
    share.release();
    rig.dialogs.post_result("playlist", {chosen});
    rig.frame_and_reads();
    ASSERT_TRUE(rig.s().player.playlist);
    EXPECT_EQ(rig.s().player.playlist->name, "chosen.m3u");
    EXPECT_TRUE(rig.s().daily_date.has_value());
}

TEST(PlaylistFiles, FilesChosenWhileAPlaylistFileHangsAreNotReplacedWhenItArrives) {
    HungShare share;
    FrameRig rig({.read_playlist_file = share.fn()});
    auto list = rig.dir.write("lists/show.m3u", "/m/a.mp3\n");
    rig.dialogs.post_result("playlist", {list});
    rig.frame();
    rig.dialogs.post_result("files", {"/m/picked.mp3"});
    rig.frame();
    ASSERT_TRUE(rig.s().player.playlist);
    EXPECT_EQ(rig.s().player.playlist->name, "Selected files");

    share.release();
    rig.install_playlist_reads();
    EXPECT_EQ(rig.s().player.playlist->name, "Selected files");
    EXPECT_FALSE(rig.s().player.playlist_error);
}

}  // namespace
}  // namespace vyr::test
