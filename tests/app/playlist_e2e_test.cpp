// The playlist view on the real program, end to end: a copy of `vyr` in a
// temporary folder plays into a null sink of this test's own, whose
// monitor is recorded. The playlist is opened the way a presenter opens
// it: a right-click in the empty playlist pane, "Open playlist…", and the
// file dialog (a fake zenity first on PATH answers with an m3u of two
// tones). A screenshot then shows the rows where the layout puts them, and
// a click on the first row's start button makes its tone heard. A looping
// playlist in Auto, started with Space, plays its rows lap after lap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "support/audio_fixtures.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "views/main_layout.h"
#include "views/paint.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr double kFirstHz = 523.0, kSecondHz = 784.0;
// The rows' tile gradient runs from (10,14,60) to (25,35,140): its middle
// stop is on every row.
constexpr std::array<uint8_t, 3> kTileMiddle{12, 18, 85};
constexpr std::array<uint8_t, 3> kOnAirRed{230, 20, 20};

TEST(PlaylistEndToEnd, OpenedThroughTheDialogShownAndStartedFromItsRow) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    TempDir dir;
    ASSERT_TRUE(tone_file(dir / "first.wav", kFirstHz, 20));
    ASSERT_TRUE(tone_file(dir / "second.wav", kSecondHz, 20));
    const fs::path list = dir.write("evening show.m3u", fmt::format("#EXTM3U\n#EXTINF:20,Opening tone\n{}\n"
                                                                    "#EXTINF:20,Second tone\n{}\n",
                                                                    (dir / "first.wav").string(),
                                                                    (dir / "second.wav").string()));
    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\ntime_start=false\n");
    ProgramRun program({.dir = dir.path(),
                        .env = {{"VYR_FAKE_ZENITY_ANSWER", list.string()},
                                {"VYR_FAKE_ZENITY_ARGS", (dir / "zenity_args.txt").string()}},
                        .own_sink = "vyr_playlist_e2e"});
    ASSERT_TRUE(program.started()) << slurp(dir / "tools.txt");
    MonitorRecorder& rec = program.recorder();
    ASSERT_TRUE(program.place_window()) << program.log();
    const views::MainLayout layout = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, false);
    const views::Rect pane = layout.left_pane;
    const float s = layout.m.s;
    const views::Rect inner = views::shrink(pane, 3.0f * s);
    const float W = inner.width();
    const int px0 = int(pane.min.x) + 4, py0 = int(pane.min.y) + 4, px1 = int(pane.max.x) - 4,
              py1 = int(pane.max.y) - 4;
    // The empty pane: black under the header (a few grey letters of the
    // empty text aside).
    ASSERT_TRUE(wait_until(
        [&] {
            const Screenshot shot = take_screenshot(dir / "empty.png");
            return shot.ok() && shot.count(px0, int(inner.min.y + 60 * s), px1, py1, {0, 0, 0}, 2) >
                                    size_t(px1 - px0) * size_t(py1 - int(inner.min.y + 60 * s)) * 9 / 10;
        },
        kPatience))
        << "no empty playlist pane on screen\n" << program.log();

    // Right-click on the pane's empty place; the menu opens at the pointer
    // with "Open playlist…" as its first entry.
    const int mx = int(pane.min.x + pane.width() / 2), my = int(pane.min.y + pane.height() / 2);
    ASSERT_TRUE(open_menu_at(mx, my, dir / "menu.png")) << "no menu at the pointer\n" << program.log();
    ASSERT_TRUE(click_at(mx + 40, my + 14));
    ASSERT_TRUE(wait_until([&] { return !slurp(dir / "zenity_args.txt").empty(); }, kPatience))
        << "no dialog asked\n" << program.log();

    // The dialog's answer is loaded: the rows appear.
    Screenshot shown;
    ASSERT_TRUE(wait_until(
        [&] {
            shown = take_screenshot(dir / "rows.png");
            return shown.ok() && shown.count(px0, py0, px1, py1, kTileMiddle, 6) > 2000;
        },
        kPatience))
        << "no playlist rows on screen\n"
        << program.log() << "\nzenity was asked: " << slurp(dir / "zenity_args.txt");
    keep_shot(dir / "rows.png", "playlist_rows.png");
    EXPECT_NE(slurp(dir / "zenity_args.txt").find("--file-selection"), std::string::npos);
    // Two rows of tiles, nothing further down.
    const float list_top = inner.min.y + 24 * s;
    const float pitch = 64 * s + 4;
    const int tile_x0 = int(inner.min.x + 0.25f * W) + 4, tile_x1 = int(inner.min.x + 0.82f * W) - 4;
    for (int row = 0; row < 3; ++row) {
        const int y0 = int(list_top + row * pitch + 6 * s), y1 = int(list_top + row * pitch + 58 * s);
        const size_t tiles = shown.count(tile_x0, y0, tile_x1, y1, kTileMiddle, 10);
        if (row < 2) {
            EXPECT_GT(tiles, 500u) << "row " << row << " (see " << dir / "rows.png" << ")";
        } else {
            EXPECT_EQ(tiles, 0u) << "a third row (see " << dir / "rows.png" << ")";
        }
    }
    EXPECT_TRUE(rec.frames() > 0 && !heard_tone(rec.samples(), 0, kFirstHz, kRate)) << "played before the click";

    // The pointer resting on the second row's title: its hover text, the
    // item's path in grey on the pop-up's grey ground, shows beside it
    // over the row's blue tile.
    const int hx = int(inner.min.x + 0.5f * W), hy = int(list_top + pitch + 32 * s);
    // Right of the pointer, short of the row's edit button.
    const auto hover_box = [&](const Screenshot& shot, std::array<uint8_t, 3> colour, int tolerance) {
        return shot.count(hx - 20, hy - 12, int(inner.min.x + 0.80f * W), hy + 40, colour, tolerance);
    };
    constexpr std::array<uint8_t, 3> kPopupGround{27, 27, 27}, kHoverInk{140, 140, 140};
    EXPECT_EQ(hover_box(shown, kPopupGround, 3), 0u) << "a hover text before the pointer came";
    ASSERT_TRUE(move_pointer(hx, hy));
    Screenshot hovering;
    EXPECT_TRUE(wait_until(
        [&] {
            hovering = take_screenshot(dir / "hover.png");
            return hovering.ok() && hover_box(hovering, kPopupGround, 3) > 600u && hover_box(hovering, kHoverInk, 40) > 20u;
        },
        kPatience))
        << "no hover text beside the pointer (see " << dir / "hover.png" << ")";
    keep_shot(dir / "hover.png", "playlist_hover.png");

    // The first row's start button: its item is heard and its row is
    // framed in red as the one on air.
    const size_t mark = rec.frames();
    ASSERT_TRUE(click_at(int(inner.min.x + 0.10f * W), int(list_top + 32 * s)));
    ASSERT_TRUE(wait_until([&] { return heard_tone(rec.samples(), mark, kFirstHz, kRate); }, kPatience))
        << "the first item never sounded\n" << program.log();
    EXPECT_FALSE(heard_tone(rec.samples(), mark, kSecondHz, kRate));
    ASSERT_TRUE(move_pointer(px1 - 10, py1 - 60));
    const auto red_round_first_row = [&](const Screenshot& shot) {
        return shot.count(int(inner.min.x + 0.05f * W), int(list_top), int(inner.min.x + 0.92f * W),
                          int(list_top + 64 * s), kOnAirRed, 20);
    };
    EXPECT_TRUE(wait_until([&] { return red_round_first_row(take_screenshot(dir / "on_air.png")) > 200u; }, kPatience))
        << "no red frame round the row on air (see " << dir / "on_air.png" << ")";
    keep_shot(dir / "on_air.png", "playlist_on_air.png");
}

// The tones of `freqs` heard one after another from sample `from` on: each
// 100 ms slice (50 ms apart) is told by its pitch; a tone counts once two
// slices in a row hold it (a slice across two sounds holds neither), and
// once more for each further sound's `slices_each` slices it lasts, past
// half a sound's slack (the same row played twice running). Silence for
// as long as a sound counts as -1: the chain has stopped. (A shorter drop,
// as a busy machine's sound server may make, does not change the order;
// the frame loop's own test holds the segues to the sample.)
std::vector<int> tones_in_order(const std::vector<float>& x, size_t from, const std::vector<double>& freqs,
                                size_t slices_each) {
    constexpr int kSilence = -1, kOther = -2;
    const size_t silent_slices = slices_each;
    std::vector<int> heard;
    int last = kOther;
    size_t run = 0;
    const size_t len = kRate / 10;
    for (size_t s = from; s + len <= x.size(); s += len / 2) {
        const ToneSlice t = tone_at(x, s, len, kRate);
        int tone = t.rms < 0.01 ? kSilence : kOther;
        for (size_t i = 0; i < freqs.size(); ++i)
            if (t.rms >= 0.01 && std::abs(t.hz - freqs[i]) <= freqs[i] * 0.05) tone = int(i);
        run = tone == last ? run + 1 : 1;
        last = tone;
        const size_t needed = tone == kSilence ? silent_slices : 2;
        if (tone != kOther && run == needed && (heard.empty() || heard.back() != tone)) heard.push_back(tone);
        if (tone >= 0 && run >= needed + slices_each + slices_each / 2 &&
            (run - needed - slices_each / 2) % slices_each == 0)
            heard.push_back(tone);
    }
    return heard;
}

// Four tones of 1.5 s in a looping playlist in Auto, put back from the
// last run's state and started with Space: five laps are heard, each row
// in order, and the sound never stops.
TEST(PlaylistEndToEnd, ALoopingPlaylistInAutoPlaysLapAfterLap) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    TempDir dir;
    const std::vector<double> freqs{440.0, 660.0, 880.0, 1100.0};
    constexpr double kSeconds = 1.5;
    constexpr int kLaps = 5;
    std::string items;
    for (size_t i = 0; i < freqs.size(); ++i) {
        const fs::path tone = dir / fmt::format("tone{}.wav", i);
        ASSERT_TRUE(tone_file(tone, freqs[i], kSeconds));
        items += fmt::format(R"({}{{"path":"{}","title":"Tone {}","duration":{}}})", i ? "," : "", tone.string(),
                             char('A' + i), kSeconds);
    }
    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\ntime_start=false\n");
    dir.write("vyr_resume.json",
              fmt::format(R"({{"saved":{},"mode":"Auto","cursor":0,)"
                          R"("playlist":{{"name":"loop.m3u","format":"m3u","looping":true,"next":0,"items":[{}]}}}})",
                          int64_t(std::time(nullptr)), items));
    ProgramRun program({.dir = dir.path(), .own_sink = "vyr_loop_e2e"});
    ASSERT_TRUE(program.started()) << slurp(dir / "tools.txt");
    MonitorRecorder& rec = program.recorder();
    ASSERT_TRUE(program.place_window()) << program.log();
    // Nothing plays until a person starts it.
    ASSERT_TRUE(wait_until([&] { return rec.frames() > size_t(kRate); }, kPatience)) << slurp(dir / "tools.txt");
    EXPECT_FALSE(heard_tone(rec.samples(), 0, freqs[0], kRate)) << "played before Space";

    const size_t mark = rec.frames();
    ASSERT_TRUE(move_pointer(800, 450));
    ASSERT_TRUE(press_keys("space"));
    ASSERT_TRUE(wait_until([&] { return heard_tone(rec.samples_from(mark), 0, freqs[0], kRate); }, kPatience))
        << "Space started nothing\n" << program.log();

    std::vector<int> expected;
    for (int lap = 0; lap < kLaps; ++lap)
        for (int t = 0; t < 4; ++t) expected.push_back(t);
    std::vector<int> heard;
    bool shot = false;
    // The laps take their own time; the wait ends as soon as they are heard,
    // or once the chain has stopped for longer than any row lasts.
    wait_until(
        [&] {
            // A row's 1.5 s hold 29 whole slices.
            heard = tones_in_order(rec.samples_from(mark), 0, freqs, 29);
            // The silence before Space took effect.
            if (!heard.empty() && heard.front() == -1) heard.erase(heard.begin());
            // The second lap on screen, for a person to look at.
            if (!shot && heard.size() >= 6) {
                shot = take_screenshot(dir / "lap2.png").ok();
                keep_shot(dir / "lap2.png", "playlist_loop_lap2.png");
            }
            const bool stopped = !heard.empty() && heard.back() == -1;
            return heard.size() >= expected.size() || stopped;
        },
        std::chrono::milliseconds(int(kLaps * 4 * kSeconds * 1000)) + kPatience);
    // A lasting silence after the first sound means the chain broke: dead air.
    std::vector<int> laps = heard;
    if (laps.size() > expected.size()) laps.resize(expected.size());
    EXPECT_EQ(laps, expected) << "-1 is silence\n" << program.log();
}

}  // namespace
}  // namespace vyr::test
