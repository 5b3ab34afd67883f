// The Button Box on the real program, end to end: a copy of `vyr` in a
// temporary folder whose "vyr_buttons.txt" holds an instant jingle on
// button 1 and a Folder button on button 2, playing into a null sink of
// this test's own whose monitor is recorded. The pointer clicks where the
// grid puts the tiles (found from the header in a screenshot); the
// recording says what sounded.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "support/audio_fixtures.h"
#include "support/button_box_pane.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_client.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr std::array<uint8_t, 3> kPlayingGreen{60, 230, 80};

TEST(ButtonBoxEndToEnd, InstantJingleFadesAndAFolderButtonPlaysAFile) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    TempDir dir;
    const fs::path tools_log = dir / "tools.txt";

    PrivateSink own_sink("vyr_box_e2e", tools_log);
    const std::string sink = own_sink.name();
    MonitorRecorder rec;
    ASSERT_TRUE(rec.start(sink + ".monitor", tools_log));
    ASSERT_TRUE(wait_until([&] { return rec.frames() > size_t(kRate) / 5; }, kPatience)) << slurp(tools_log);

    ASSERT_TRUE(tone_file(dir / "jingle.wav", 880, 8));
    fs::create_directories(dir / "beds");
    ASSERT_TRUE(tone_file(dir / "beds" / "Bed 2.wav", 440, 20));
    ASSERT_TRUE(tone_file(dir / "beds" / "Bed 10.wav", 660, 20));
    dir.write("beds/notes.txt", "not audio");
    dir.write("vyr_buttons.txt", fmt::format("; VYR Button Box\n\n"
                                             "[1]\nType=Audio\nFile={}\nLabel=Jingle\nInstant=1\n"
                                             "Colour1=#2050C0\nColour2=#102040\nShade=TopBottom\n\n"
                                             "[2]\nType=Folder\nFolder={}\nLabel=Beds\nInstant=1\n",
                                             (dir / "jingle.wav").string(), (dir / "beds").string()));
    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\ntime_start=false\n");
    ProgramRun program({dir.path(), sink});
    ASSERT_TRUE(program.started());

    XClient x;
    ASSERT_TRUE(x.connected());
    ASSERT_TRUE(wait_until([&] { return x.window_of(program.pid()).has_value(); }, 60s)) << program.log();
    const auto [window_w, window_h] = x.size(*x.window_of(program.pid()));
    PaneGeometry pane;
    ASSERT_TRUE(wait_until(
        [&] {
            pane = find_pane(take_screenshot(dir / "start.png"), window_w, window_h);
            return pane.found() && pane.bottom > pane.top + 100;
        },
        kPatience))
        << "no Button Box header on screen\n" << program.log();

    // A click on the jingle's tile: it sounds, and the tile shows it plays.
    size_t mark = rec.frames();
    auto [jx, jy] = pane.tile_centre(0);
    ASSERT_TRUE(click_at(jx, jy));
    ASSERT_TRUE(wait_until([&] { return heard_tone(rec.samples(), mark, 880, kRate); }, kPatience))
        << "the jingle never sounded\n" << program.log();
    const auto box = pane.tile_box(0);
    EXPECT_TRUE(wait_until(
        [&] {
            const Screenshot playing = take_screenshot(dir / "playing.png");
            return playing.count(box[0], box[1], box[2], box[3], kPlayingGreen, 20) > 50u;
        },
        kPatience))
        << "no green outline on the playing tile (see " << (dir / "playing.png") << ")";
    keep_shot(dir / "playing.png", "box_playing.png");

    // A second click fades it: within the fade and a margin the jingle is
    // gone though the file has seconds left.
    ASSERT_TRUE(click_at(jx, jy));
    mark = rec.frames();
    ASSERT_TRUE(wait_until(
        [&] {
            const auto x = rec.samples();
            if (x.size() < mark + size_t(kRate) / 2) return false;
            return tone_at(x, x.size() - kRate / 5, kRate / 5, kRate).rms < 0.01;
        },
        kPatience))
        << "the jingle did not fade out";

    // The folder button lists its folder; its first file (natural order:
    // "Bed 2" before "Bed 10") plays on a press.
    auto [fx, fy] = pane.tile_centre(1);
    ASSERT_TRUE(click_at(fx, fy));
    // The page: "▲ Up", the two audio files in the Folder button's look,
    // then empty tiles (#0A0A0A).
    Screenshot listed;
    auto empty_pixels = [&](size_t tile) {
        const auto b = pane.tile_box(tile);
        return listed.count(b[0], b[1], b[2], b[3], {10, 10, 10}, 2);
    };
    EXPECT_TRUE(wait_until(
        [&] {
            listed = take_screenshot(dir / "folder.png");
            return empty_pixels(1) < empty_pixels(3) / 4 && empty_pixels(2) < empty_pixels(3) / 4 &&
                   empty_pixels(3) > 1000u;
        },
        kPatience))
        << "no folder page (see " << (dir / "folder.png") << ")";
    keep_shot(dir / "folder.png", "box_folder.png");
    EXPECT_LT(empty_pixels(1), empty_pixels(3) / 4) << "see " << (dir / "folder.png");
    EXPECT_LT(empty_pixels(2), empty_pixels(3) / 4);
    EXPECT_GT(empty_pixels(3), 1000u);
    mark = rec.frames();
    ASSERT_TRUE(click_at(fx, fy));  // cell 1 of the folder page: its first file
    ASSERT_TRUE(wait_until([&] { return heard_tone(rec.samples(), mark, 440, kRate); }, kPatience))
        << "the folder's first file never sounded\n" << program.log();
    EXPECT_FALSE(heard_tone(rec.samples(), mark, 660, kRate));
}

}  // namespace
}  // namespace vyr::test
