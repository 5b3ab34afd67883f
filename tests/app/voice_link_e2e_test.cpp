// A voice track between two songs, played by the real program in Live
// Assist: OUT, then the voice, then NEXT. NEXT was marked before the
// voice, so the voice's companion file puts its segue point 1 ms in: the
// voice's deck passes it before the frame loop has linked that deck to
// NEXT's. The three are tones of their own; the test records the null
// sink's monitor and must hear NEXT after the voice. NEXT plays under the
// voice from almost its first moment, so each tone is told by its own
// level in the mix, never by which of them dominates.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "support/audio_fixtures.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "views/main_layout.h"
#include "views/paint.h"
#include "support/x_client.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr double kOutHz = 523.0, kVoiceHz = 659.0, kNextHz = 784.0;
// The middle stop of the rows' tile gradient: on every row.
constexpr std::array<uint8_t, 3> kTileMiddle{12, 18, 85};

TEST(PlaylistEndToEnd, NextMarkedBeforeTheVoiceFollowsTheVoiceTrack) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    TempDir dir;
    const fs::path tools_log = dir / "tools.txt";

    PrivateSink own_sink("vyr_voice_link_e2e", tools_log);
    const std::string sink = own_sink.name();
    MonitorRecorder rec;
    ASSERT_TRUE(rec.start(sink + ".monitor", tools_log));
    ASSERT_TRUE(wait_until([&] { return rec.frames() > size_t(kRate) / 5; }, kPatience)) << slurp(tools_log);

    // Long enough that a slow first load of the voice is still in time.
    ASSERT_TRUE(tone_file(dir / "out.wav", kOutHz, 6));
    ASSERT_TRUE(tone_file(dir / "voice.wav", kVoiceHz, 3));
    ASSERT_TRUE(tone_file(dir / "next.wav", kNextHz, 6));
    dir.write("voice.vyr", "[INFO]\nVoice Track=1\n[MARKERS]\nAuto Out Point=1\n");
    const fs::path list = dir.write(
        "show.m3u", fmt::format("#EXTM3U\n#EXTINF:6,Out tone\n{}\n#EXTINF:3,Voice\n{}\n#EXTINF:6,Next tone\n{}\n",
                                (dir / "out.wav").string(), (dir / "voice.wav").string(),
                                (dir / "next.wav").string()));
    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\ntime_start=false\n");
    ProgramRun program({dir.path(), sink, {list.string()}});
    ASSERT_TRUE(program.started());

    XClient x;
    ASSERT_TRUE(x.connected());
    std::optional<unsigned long> window;
    ASSERT_TRUE(wait_until([&] { return (window = x.window_of(program.pid())).has_value(); }, 60s)) << program.log();
    ASSERT_TRUE(wait_until([&] { return x.size(*window) == std::pair<int, int>(1600, 900); }, kPatience));
    const views::MainLayout layout = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, false);
    const views::Rect pane = layout.left_pane;
    const float s = layout.m.s;
    const views::Rect inner = views::shrink(pane, 3.0f * s);
    const float W = inner.width();
    const float list_top = inner.min.y + 24 * s;
    // The playlist given on the command line shows its rows.
    ASSERT_TRUE(wait_until(
        [&] {
            const Screenshot shot = take_screenshot(dir / "rows.png");
            return shot.ok() && shot.count(int(inner.min.x + 0.25f * W) + 4, int(list_top + 2 * (64 * s + 4)),
                                           int(inner.min.x + 0.82f * W) - 4, int(list_top + 3 * (64 * s + 4)),
                                           kTileMiddle, 10) > 500;
        },
        kPatience))
        << "no three playlist rows on screen\n" << program.log();
    keep_shot(dir / "rows.png", "voice_link_rows.png");
    EXPECT_FALSE(heard_tone(rec.samples(), 0, kOutHz, kRate)) << "played before the click";

    // Live Assist, the mode of a new start: OUT from its row's start button.
    const size_t mark = rec.frames();
    ASSERT_TRUE(click_at(int(inner.min.x + 0.10f * W), int(list_top + 32 * s)));
    ASSERT_TRUE(wait_until([&] { return heard_tone(rec.samples(), mark, kOutHz, kRate); }, kPatience))
        << "OUT never sounded\n" << program.log();
    std::optional<size_t> voice, next;
    ASSERT_TRUE(wait_until(
        [&] { return (voice = first_heard_in_mix(rec.samples(), mark, kVoiceHz, kRate)).has_value(); }, kPatience))
        << "the voice never followed OUT\n" << program.log();
    ASSERT_TRUE(wait_until(
        [&] { return (next = first_heard_in_mix(rec.samples(), mark, kNextHz, kRate)).has_value(); }, kPatience))
        << "NEXT never followed the voice: dead air\n" << program.log();
    EXPECT_GE(*next, *voice) << "NEXT went on air before the voice";
    // NEXT under the voice cuts nothing: the voice still sounds near the end
    // of its 3 s.
    const size_t late = *voice + size_t(kRate) * 5 / 2;
    EXPECT_TRUE(wait_until(
        [&] { return first_heard_in_mix(rec.samples(), late, kVoiceHz, kRate).has_value(); }, kPatience))
        << "the voice stopped when NEXT started\n" << program.log();
}

}  // namespace
}  // namespace vyr::test
