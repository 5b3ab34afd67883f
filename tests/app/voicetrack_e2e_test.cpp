// The voice-track view on the real program, end to end. A copy of `vyr`
// plays into a null sink of this test's own and records from that sink's
// monitor (the default input, pointed there). The presenter's road: open a
// playlist of two tones, "Voice track after this" on the first row, RECORD
// while a known tone plays into the sink, STOP, "SAVE to playlist". The
// saved WAV must hold that tone at its length; then the playlist is played
// across OUT → VOICE → NEXT and the capture must hear the voice come in at
// its placed time with OUT ducked under it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "editor/edit_save.h"
#include "engine/cue_file.h"
#include "engine/decoder.h"
#include "support/audio_fixtures.h"
#include "support/drawn_glyphs.h"
#include "support/eventually.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "views/main_layout.h"
#include "views/paint.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr double kOutHz = 440.0, kNextHz = 660.0, kVoiceHz = 1000.0;
constexpr double kOutSeconds = 14.0;
constexpr std::array<uint8_t, 3> kVoiceLaneBg{14, 14, 14};
constexpr std::array<uint8_t, 3> kMusicGreen{60, 220, 80};
constexpr std::array<uint8_t, 3> kVoiceOrange{255, 170, 60};
constexpr std::array<uint8_t, 3> kRecordingRed{255, 90, 90};  // "VOICE  recording"
constexpr std::array<uint8_t, 3> kTileMiddle{12, 18, 85};

// ffmpeg's sine source plays at 1/8 of full scale: `volume` 4 gives 0.5.
void vt_tone_file(const fs::path& path, double hz, double seconds, int channels = 2, double volume = 4.0) {
    ASSERT_EQ(run_program({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           fmt::format("sine=frequency={}:sample_rate=48000:duration={}", hz, seconds), "-af",
                           fmt::format("volume={}", volume), "-ac", std::to_string(channels), "-c:a", "pcm_s16le",
                           path.string()}),
              0);
}

// Power of `hz` in x[from, from + len) (Goertzel), as an RMS amplitude.
double level_at(const std::vector<float>& x, size_t from, size_t len, double hz) {
    if (from + len > x.size()) return 0.0;
    const double w = 2 * M_PI * hz / kRate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < len; ++i) {
        const double s0 = x[from + i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return std::sqrt(2.0 * power) / double(len);
}

// The first 20 ms step from `from` at which `hz` is heard at `min` or more.
std::optional<size_t> onset(const std::vector<float>& x, size_t from, double hz, double min) {
    for (size_t i = from; i + kRate / 50 < x.size(); i += kRate / 200)
        if (level_at(x, i, kRate / 50, hz) >= min) return i;
    return std::nullopt;
}

// Where the voice-track view is, found by its lanes' colours.
struct ViewSpots {
    int left = 0, right = 0;
    int voice_top = 0, voice_bottom = 0;
    float lane = 0;  // one lane's pitch
    int canvas_top = 0, canvas_bottom = 0;
};

std::optional<ViewSpots> find_view(const Screenshot& shot, const views::Rect& pane, float s) {
    ViewSpots v;
    v.voice_top = -1;
    const int x0 = int(pane.min.x), x1 = int(pane.max.x);
    for (int y = int(pane.min.y); y < int(pane.max.y); ++y) {
        if (shot.count(x0, y, x1, y + 1, kVoiceLaneBg, 0) > size_t(x1 - x0) / 2) {
            if (v.voice_top < 0) v.voice_top = y;
            v.voice_bottom = y;
        } else if (v.voice_top >= 0) {
            break;
        }
    }
    if (v.voice_top < 0) return std::nullopt;
    const int y = (v.voice_top + v.voice_bottom) / 2;
    v.left = x1;
    v.right = x0;
    for (int x = x0; x < x1; ++x)
        if (shot.at(x, y) == kVoiceLaneBg) {
            v.left = std::min(v.left, x);
            v.right = std::max(v.right, x + 1);
        }
    v.lane = float(v.voice_bottom - v.voice_top + 1) + 2.0f;
    v.canvas_top = int(std::lround(v.voice_top - v.lane));
    v.canvas_bottom = int(std::lround(v.canvas_top + 3 * v.lane + std::round(16 * s)));
    return v;
}

TEST(VoiceTrackEndToEnd, RecordSaveAndPlayTheLink) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    TempDir dir;
    vt_tone_file(dir / "out.wav", kOutHz, kOutSeconds);
    vt_tone_file(dir / "next.wav", kNextHz, 12);
    vt_tone_file(dir / "voice.wav", kVoiceHz, 2.0, 2, 4.8);
    const fs::path list = dir.write("show.m3u", fmt::format("#EXTM3U\n#EXTINF:{},Out tone\n{}\n"
                                                            "#EXTINF:12,Next tone\n{}\n",
                                                            int(kOutSeconds), (dir / "out.wav").string(),
                                                            (dir / "next.wav").string()));
    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\ntime_start=false\n");
    const fs::path zenity_args = dir / "zenity_args.txt";
    ProgramRun program({.dir = dir.path(),
                        .env = {{"VYR_FAKE_ZENITY_ANSWER", list.string()},
                                {"VYR_FAKE_ZENITY_ARGS", zenity_args.string()}},
                        .own_sink = "vyr_voicetrack_e2e",
                        .input_from_sink = true});
    ASSERT_TRUE(program.started()) << slurp(dir / "tools.txt");
    const std::string sink = program.sink();
    MonitorRecorder& rec = program.recorder();
    const fs::path err = dir / "vyr_stderr.txt";
    ASSERT_TRUE(program.place_window()) << slurp(err);
    const views::MainLayout layout = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, false);
    const views::Rect pane = layout.left_pane;
    const float s = layout.m.s;
    const views::Rect inner = views::shrink(pane, 3.0f * s);
    const float W = inner.width();

    // Open the playlist through the pane's menu and the (fake) dialog.
    const int mx = int(pane.min.x + pane.width() / 2), my = int(pane.min.y + pane.height() / 2);
    ASSERT_TRUE(open_menu_at(mx, my, dir / "pane_menu.png")) << "no menu at the pointer\n" << slurp(err);
    ASSERT_TRUE(click_at(mx + 40, my + 14));
    ASSERT_TRUE(wait_until([&] { return !slurp(zenity_args).empty(); }, kPatience)) << "no dialog asked\n" << slurp(err);
    const float list_top = inner.min.y + 24 * s;
    ASSERT_TRUE(wait_until(
        [&] {
            const Screenshot shot = take_screenshot(dir / "rows.png");
            return shot.ok() && shot.count(int(inner.min.x + 0.3f * W), int(list_top), int(inner.min.x + 0.8f * W),
                                           int(list_top + 60 * s), kTileMiddle, 6) > 500;
        },
        kPatience))
        << "no playlist rows\n" << slurp(err);

    // "Voice track after this" on the first row: the production pane takes
    // the right side with the voice-track view, which loads OUT and NEXT.
    const int row_x = int(inner.min.x + 0.5f * W), row_y = int(list_top + 32 * s);
    ASSERT_TRUE(open_menu_at(row_x, row_y, dir / "menu.png")) << "no row menu\n" << slurp(err);
    keep_shot(dir / "menu.png", "voicetrack_menu.png");
    // Its ninth entry: below the menu's top padding (8), seven entries and
    // two separators.
    ASSERT_TRUE(click_at(row_x + 40, row_y + 144));
    std::optional<ViewSpots> spots;
    Screenshot loaded;
    ASSERT_TRUE(wait_until(
        [&] {
            loaded = take_screenshot(dir / "loaded.png");
            keep_shot(dir / "loaded.png", "voicetrack_loaded.png");
            if (!loaded.ok() || !(spots = find_view(loaded, layout.right_pane, s))) return false;
            return loaded.count(spots->left, spots->canvas_top, spots->right, spots->voice_top, kMusicGreen, 8) > 2000;
        },
        kPatience))
        << "no voice-track view with OUT loaded"
        << (spots ? fmt::format(" (lanes found at x {}..{}, VOICE y {}..{}, canvas from y {})", spots->left, spots->right,
                                spots->voice_top, spots->voice_bottom, spots->canvas_top)
                  : std::string(" (no VOICE lane found)"))
        << "\n" << slurp(err);
    keep_shot(dir / "loaded.png", "voicetrack_loaded.png");

    // The transport row under the canvas, and the bottom row under it.
    const float gap = std::round(8 * s), width = float(spots->right - spots->left);
    const float bw = (width - 4 * gap) / 5;
    const int transport_y = int(spots->canvas_bottom + 4 + std::round(46 * s) / 2);
    const auto button_x = [&](int k) { return int(spots->left + k * (bw + gap) + bw / 2); };
    const int bottom_y = int(spots->canvas_bottom + 4 + std::round(46 * s) + 4 + std::round(24 * s) / 2);
    const float usable = width - 4 * gap;
    const int save_x = int(spots->left + (1.2f + 1.2f + 2.0f) / 6.6f * usable + 3 * gap + 0.6f / 6.6f * usable);

    // RECORD, the voice tone into the sink (its monitor is the input), STOP.
    // The tone is played once the VOICE lane says it records, so the take
    // begins before it however slowly the input opened.
    const auto red_in_voice_lane = [&] {
        const Screenshot shot = take_screenshot(dir / "record_start.png");
        if (!shot.ok()) return size_t(0);
        return shot.count(spots->left, spots->voice_top, spots->right, spots->voice_bottom, kRecordingRed, 30);
    };
    const size_t red_before = red_in_voice_lane();
    ASSERT_TRUE(click_at(button_x(4), transport_y));
    ASSERT_TRUE(wait_until([&] { return red_in_voice_lane() > red_before + 20; }, kPatience))
        << "the VOICE lane never showed the recording (see " << dir / "record_start.png" << ")\n" << slurp(err);
    const fs::path play_log = dir / "paplay.txt";
    const pid_t player = spawn_logged({"paplay", "-d", sink, (dir / "voice.wav").string()}, child_env({}), play_log,
                                      true);
    ASSERT_GT(player, 0);
    ASSERT_EQ(wait_exit(player, kPatience), 0) << slurp(play_log);
    // The quarter second of room after the tone is sound the input has to
    // deliver, at its own real-time pace.
    std::this_thread::sleep_for(1000ms);
    const Screenshot recording = take_screenshot(dir / "recording.png");
    keep_shot(dir / "recording.png", "voicetrack_recording.png");
    ASSERT_TRUE(click_at(button_x(3), transport_y));
    Screenshot taken;
    const auto label_peak = [&](const Screenshot& shot, int cx, int cy, int half) {
        uint8_t peak = 0;
        for (int y = cy - 6; y <= cy + 6; ++y)
            for (int x = cx - half; x <= cx + half; ++x) {
                const auto p = shot.at(x, y);
                peak = std::max(peak, std::min({p[0], p[1], p[2]}));
            }
        return Rgba{float(peak), float(peak), float(peak), 1};
    };
    // The take is in the lane once the recording stopped; on a busy machine
    // the frame that shows it can come before the one that disables STOP,
    // so the shot to judge is one where STOP's label has gone dim.
    const auto stop_label = [&](const Screenshot& shot) {
        return label_peak(shot, button_x(3), transport_y, int(0.3f * bw)).r;
    };
    ASSERT_TRUE(wait_until(
        [&] {
            taken = take_screenshot(dir / "take.png");
            return taken.ok() &&
                   taken.count(spots->left, spots->voice_top, spots->right, spots->voice_bottom, kVoiceOrange, 4) >
                       100 &&
                   stop_label(taken) < 150.0f;
        },
        kPatience))
        << "no take in the VOICE lane with STOP disabled (STOP's label " << (taken.ok() ? stop_label(taken) : -1.0f)
        << ", see " << dir / "take.png" << ")\n"
        << slurp(err);
    keep_shot(dir / "take.png", "voicetrack_take.png");

    // "SAVE to playlist" was disabled before the take and is enabled now:
    // its label, the brightest grey in its cell, tells the two apart at a
    // glance.
    const int save_half = int(0.4f * 1.2f / 6.6f * usable);
    const Rgba save_disabled = label_peak(loaded, save_x, bottom_y, save_half);
    const Rgba save_enabled = label_peak(taken, save_x, bottom_y, save_half);
    EXPECT_GE(contrast(save_enabled, save_disabled), 2.5)
        << "SAVE's label enabled " << save_enabled.r << ", disabled " << save_disabled.r << " (see " << dir / "loaded.png"
        << " and " << dir / "take.png" << ")";
    // And from the transport's disabled STOP above it (nothing plays and
    // nothing records): an enabled button never reads like a disabled one.
    const Rgba stop_disabled = label_peak(taken, button_x(3), transport_y, int(0.3f * bw));
    EXPECT_GE(contrast(save_enabled, stop_disabled), 2.5)
        << "SAVE's label enabled " << save_enabled.r << ", the disabled STOP's " << stop_disabled.r << " (see "
        << dir / "take.png" << ")";

    // SAVE: the WAV beside the playlist, holding the tone at its length.
    ASSERT_TRUE(click_at(save_x, bottom_y));
    const fs::path folder = dir / "Voicetracks" / "show";
    std::optional<fs::path> wav;
    ASSERT_TRUE(wait_until(
        [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec))
                if (e.path().extension() == ".wav") wav = e.path();
            return wav.has_value() && fs::exists(editor::companion_path_of(*wav));
        },
        kPatience))
        << "nothing saved in " << folder << "\n" << slurp(err);
    const auto decoded = engine::decode_audio_file(*wav);
    ASSERT_TRUE(decoded) << decoded.error();
    const auto& audio = decoded.value();
    const double seconds = audio.seconds();
    EXPECT_NEAR(seconds, 2.0 + 0.05 + 0.25, 0.25) << "the tone, 50 ms before it and 250 ms after";
    std::vector<float> left(audio.frame_count());
    for (size_t i = 0; i < left.size(); ++i) left[i] = audio.samples.data()[i * audio.channels] / 32768.0f;
    const ToneSlice mid = tone_at(left, left.size() / 2, audio.rate / 5, int(audio.rate));
    EXPECT_NEAR(mid.hz, kVoiceHz, 30.0);
    EXPECT_GT(mid.rms, 0.2);
    const auto cue = engine::read_companion_cues(*wav);
    ASSERT_TRUE(cue && cue->start_offset && cue->duck);
    EXPECT_FLOAT_EQ(*cue->duck, -10.0f);
    const double offset = *cue->start_offset;

    // Play the playlist from OUT: the voice comes in at OUT's link point
    // plus its offset, with OUT 10 dB down under it.
    ASSERT_TRUE(move_pointer(int(layout.right_pane.max.x) - 10, int(layout.right_pane.max.y) - 10));
    const size_t mark = rec.frames();
    ASSERT_TRUE(click_at(int(inner.min.x + 0.10f * W), int(list_top + 32 * s)));
    ASSERT_TRUE(wait_until([&] { return heard_tone(rec.samples(), mark, kOutHz, kRate); }, kPatience)) << slurp(err);
    ASSERT_TRUE(wait_until([&] { return rec.frames() > mark + size_t((kOutSeconds + offset + 4.0) * kRate); }, kPatience));
    const auto heard = rec.samples();
    const auto out_at = onset(heard, mark, kOutHz, 0.05);
    ASSERT_TRUE(out_at);
    const auto voice_at = onset(heard, *out_at, kVoiceHz, 0.1);
    ASSERT_TRUE(voice_at) << "the voice never came in";
    const double expected = kOutSeconds + offset + 0.05;  // 50 ms of the take lie before the tone
    EXPECT_NEAR(double(*voice_at - *out_at) / kRate, expected, 0.2);
    const double before = level_at(heard, *voice_at - size_t(1.0 * kRate), kRate / 5, kOutHz);
    const double under = level_at(heard, *voice_at + size_t(0.8 * kRate), kRate / 5, kOutHz);
    ASSERT_GT(before, 0.05);
    EXPECT_NEAR(20 * std::log10(under / before), -10.0, 2.0) << "OUT ducked by the set level under the voice";
}

}  // namespace
}  // namespace vyr::test
