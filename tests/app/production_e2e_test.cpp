// The production editor on the real program, end to end: a copy of `vyr`
// in a temporary folder, its preview and outputs on a null sink of this
// test's own whose monitor is recorded. The right pane is switched to
// Production; "Open…" gets a real file through the fake zenity (2 s of
// silence, 3 s at 440 Hz, 3 s at 660 Hz); "Trim silence" cuts the quiet
// start; a click in the waveform and "Set" put the Start marker in the
// 660 Hz part; PLAY EDIT is heard on the preview; "Save" writes the WAV
// and its cue file; "Use on air" and a tap put the saved file on Port 1,
// whose play starts at the new Start marker: 660 Hz, never the 440 Hz
// before it.
#include "vyr_test_dirs.h"
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/audio_fixtures.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "views/main_layout.h"
#include "views/ports/port_frame.h"
#include "views/production/view_helpers.h"
#include "support/x_client.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr std::array<uint8_t, 3> kPaneBack{12, 14, 22};

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pixels of the kept waveform's green (drawn as thin antialiased lines,
// so darker than its nominal colour) in [x0, x1) x [y0, y1).
size_t green_pixels(const Screenshot& shot, float x0, float y0, float x1, float y1) {
    size_t n = 0;
    for (int y = int(y0); y < int(y1); ++y)
        for (int x = int(x0); x < int(x1); ++x) {
            const auto c = shot.at(x, y);
            if (c[1] > 120 && c[0] < 90 && c[2] < 110) ++n;
        }
    return n;
}

// The waveform of an opened sound shows in the main area (within 20 s).
bool waveform_shows(const views::Rect& main, const fs::path& png) {
    return wait_until(
        [&] {
            const Screenshot shot = take_screenshot(png);
            return green_pixels(shot, main.min.x, main.min.y, main.max.x, main.max.y) > 2000;
        },
        std::chrono::seconds(20));
}

// Where the production pane's rows stand, from the main area's top (found
// on screen: the first black row below the toolbar) and the pane's own
// layout rules.
struct PaneRows {
    views::Rect content;
    float s = 1;
    float main_top = 0, main_h = 0;
    std::vector<views::Rect> toolbar;
    float gap() const { return std::round(6 * s); }
    float strip_top() const { return main_top + main_h + gap(); }
    float transport_top() const { return strip_top() + std::round(64 * s) + gap(); }
    float zoom_top() const { return transport_top() + std::round(46 * s) + gap(); }
    float edit_row_top(int k) const {
        return zoom_top() + std::round(24 * s) + gap() + float(k) * (std::round(24 * s) + gap());
    }
    std::vector<views::Rect> edit_row(int k, const std::vector<float>& weights) const {
        return views::split_row_cells(ImVec2(content.min.x, edit_row_top(k)), content.width(), std::round(24 * s),
                                      weights, s);
    }
    views::Rect main() const {
        return {ImVec2(content.min.x, main_top), ImVec2(content.max.x, main_top + main_h)};
    }
    ImVec2 transport_button(int i) const {
        const float g = std::round(8 * s), w = (content.width() - 3 * g) / 4;
        return ImVec2(content.min.x + float(i) * (w + g) + w / 2, transport_top() + std::round(46 * s) / 2);
    }
};

// Switches the right pane to Production (the right half of its nav cell)
// and finds its rows once it shows; none when it never does.
std::optional<PaneRows> show_production_pane(const views::MainLayout& l, const fs::path& shots) {
    auto centre = [](const views::Rect& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); };
    const views::Rect& cell = l.nav_cells[3];
    if (!click_at(int(cell.max.x - cell.width() / 4), int((cell.min.y + cell.max.y) / 2))) return std::nullopt;
    fs::create_directories(shots);
    PaneRows rows;
    rows.s = l.m.s;
    const float inset = 8 * rows.s;
    rows.content = {ImVec2(l.right_pane.min.x + inset, l.right_pane.min.y + inset),
                    ImVec2(l.right_pane.max.x - inset, l.right_pane.max.y - inset)};
    rows.toolbar = views::split_row_cells(rows.content.min, rows.content.width(), std::round(24 * rows.s),
                                          {1.4f, 1, 1, 1, 1.1f, 1}, rows.s);
    const bool shown = wait_until(
        [&] {
            const Screenshot shot = take_screenshot(shots / "production_empty.png");
            const int mx = int(centre(rows.content).x);
            for (int y = int(rows.toolbar[0].max.y); y < int(rows.content.max.y); ++y) {
                if (shot.count(mx - 40, y, mx - 39, y + 1, {0, 0, 0}, 2) == 1 &&
                    shot.count(mx + 60, y, mx + 61, y + 1, {0, 0, 0}, 2) == 1) {
                    rows.main_top = float(y);
                    return shot.count(int(l.right_pane.min.x) + 3, int(l.right_pane.max.y) - 4,
                                      int(l.right_pane.min.x) + 40, int(l.right_pane.max.y) - 3, kPaneBack, 3) > 10;
                }
            }
            return false;
        },
        std::chrono::seconds(20));
    if (!shown) return std::nullopt;
    const float avail = rows.content.max.y - rows.main_top;
    rows.main_h = std::max(avail - (175 * rows.s + std::round(46 * rows.s)) - std::round(64 * rows.s), 70 * rows.s);
    return rows;
}

TEST(ProductionEndToEnd, OpenTrimPreviewSaveAndPlayOnAPort) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    TempDir dir;
    // The source: 2 s of silence, 3 s at 440 Hz, 3 s at 660 Hz.
    const fs::path source = dir / "Promo.wav";
    ASSERT_EQ(run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "anullsrc=r=44100:cl=stereo:d=2", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=44100:duration=3", "-f", "lavfi", "-i",
                           "sine=frequency=660:sample_rate=44100:duration=3", "-filter_complex",
                           "[1]aformat=channel_layouts=stereo[a];[2]aformat=channel_layouts=stereo[b];"
                           "[0][a][b]concat=n=3:v=0:a=1",
                           "-c:a", "pcm_s16le", source.string()}),
              0);

    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\ntime_start=false\npreview_device=(system default)\n");
    const fs::path zenity_args = dir / "zenity_args.txt";
    ProgramRun program({.dir = dir.path(),
                        .env = {{"VYR_FAKE_ZENITY_ANSWER", source.string()},
                                {"VYR_FAKE_ZENITY_ARGS", zenity_args.string()}},
                        .own_sink = "vyr_prod_e2e"});
    ASSERT_TRUE(program.started()) << slurp(dir / "tools.txt");
    MonitorRecorder& rec = program.recorder();
    const fs::path err = dir / "vyr_stderr.txt";
    const std::optional<unsigned long> window = program.place_window();
    ASSERT_TRUE(window) << slurp(err);
    XClient x;
    // The window is at the screen's top left: its points are the screen's.
    auto click = [&](float px, float py) { return click_at(int(px), int(py)); };
    auto centre = [](const views::Rect& r) { return ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2); };

    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, false);
    const fs::path shots = fs::path(VYR_BINARY_DIR) / "screenshots";
    const std::optional<PaneRows> found = show_production_pane(l, shots);
    ASSERT_TRUE(found) << "no production pane on the right\n" << slurp(err);
    const PaneRows rows = *found;
    const views::Rect main = rows.main();

    // "Open…": the fake dialog answers the source; its waveform appears.
    ASSERT_TRUE(click(centre(rows.toolbar[1]).x, centre(rows.toolbar[1]).y));
    ASSERT_TRUE(wait_until([&] { return !slurp(zenity_args).empty(); }, kPatience)) << "no dialog asked\n" << slurp(err);
    ASSERT_TRUE(waveform_shows(main, shots / "production_opened.png"))
        << "the opened sound's waveform never showed\n" << slurp(err);

    // "Trim silence", then the cursor at 80 % of the sound (6.4 s, in the
    // 660 Hz part) and "Set" for the Start marker.
    const auto row1 = rows.edit_row(0, {1.5f, 1.5f, 1.2f, 1.1f, 0.8f, 0.8f});
    ASSERT_TRUE(click(centre(row1[2]).x, centre(row1[2]).y));
    ASSERT_TRUE(click(main.min.x + 0.8f * main.width(), main.min.y + main.height() * 0.6f));
    const auto row3 = rows.edit_row(2, {1, 1, 1});
    ASSERT_TRUE(click(row3[0].max.x - std::round(24 * rows.s) - std::round(8 * rows.s) - 12, centre(row3[0]).y));

    // The screenshot a person looks at, and what its pixels must show: the
    // trimmed start drawn as removed, the kept waveform, the Start flag.
    ASSERT_TRUE(move_pointer(5, 5));
    const Screenshot edited = take_screenshot(shots / "production_pane.png");
    ASSERT_TRUE(edited.ok());
    const int quarter = int(main.min.x + main.width() * 0.12f);
    EXPECT_EQ(green_pixels(edited, main.min.x + 2, main.min.y + 20, float(quarter), main.max.y - 10), 0u)
        << "the quiet start is still drawn as kept";
    EXPECT_GT(edited.count(int(main.min.x), int(main.min.y), int(main.max.x), int(main.max.y), {80, 230, 90}, 12), 100u)
        << "no Start flag";

    // PLAY EDIT plays the trimmed edit on the preview: the 440 Hz part
    // comes at once, not after two seconds of silence.
    size_t mark = rec.frames();
    ASSERT_TRUE(click(rows.transport_button(0).x, rows.transport_button(0).y));
    if (!wait_until([&] { return heard_tone(rec.samples(), mark, 440, kRate); }, kPatience)) {
        // What was heard and seen, for a reader of the failure.
        (void)take_screenshot(shots / "production_preview_unheard.png");
        {
            const std::vector<float> heard = rec.samples();
            std::ofstream raw(shots / "production_preview_unheard.f32", std::ios::binary);
            raw.write(reinterpret_cast<const char*>(heard.data() + mark), std::streamsize((heard.size() - mark) * 4));
        }
        FAIL() << "the preview was not heard (recorded " << rec.frames() - mark << " frames since the click)\n"
               << slurp(err);
    }
    ASSERT_TRUE(click(rows.transport_button(2).x, rows.transport_button(2).y));  // STOP

    // "Save": "Promo (edit).wav" beside the source, and its cue file.
    ASSERT_TRUE(click(centre(rows.toolbar[2]).x, centre(rows.toolbar[2]).y));
    const fs::path saved = dir / "Promo (edit).wav";
    ASSERT_TRUE(wait_until([&] { return fs::exists(saved) && fs::exists(dir / "Promo (edit).VYR"); }, kPatience))
        << slurp(err);
    // The WAV is renamed into place whole, and the cue file comes last.
    const auto [probe_status, probe] = run_output({"ffprobe", "-v", "error", "-show_entries",
                                                   "format=duration:stream=sample_rate,channels", "-of",
                                                   "default=nw=1", saved.string()});
    ASSERT_EQ(probe_status, 0);
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    const double duration = std::stod(probe.substr(probe.find("duration=") + 9));
    EXPECT_NEAR(duration, 6.02, 0.05) << "trimmed to the tones with 20 ms to spare";
    const std::string cue = read_text(dir / "Promo (edit).VYR");
    EXPECT_NE(cue.find("\r\n"), std::string::npos);
    EXPECT_NE(cue.find("Start"), std::string::npos) << cue;

    // "Use on air", a tap on Port 1, then its play: it starts at the Start
    // marker, in the 660 Hz part, never at the 440 Hz beginning.
    ASSERT_TRUE(click(centre(rows.toolbar[4]).x, centre(rows.toolbar[4]).y));
    const views::PortFrameGeometry g = views::port_frame_geometry(l.port_frames[0], l.m.s, 0);
    ASSERT_TRUE(click(centre(g.display).x, centre(g.display).y));
    // Loaded, as the resume document (written every 2 s) shows Port 1.
    const auto port1_holds = [&](const fs::path& file) {
        const auto doc = nlohmann::json::parse(read_text(dir / "vyr_resume.json"), nullptr, false);
        if (doc.is_discarded() || !doc.contains("ports") || !doc["ports"].is_array() || doc["ports"].empty())
            return false;
        const auto& port = doc["ports"][0];
        return port.is_object() && port.value("file", "") == file.string() && port.contains("pos") &&
               port["pos"].is_number();
    };
    ASSERT_TRUE(wait_until([&] { return port1_holds(saved); }, kPatience))
        << "Port 1 never held the saved file\n" << slurp(err);
    mark = rec.frames();
    ASSERT_TRUE(click(centre(g.play).x, centre(g.play).y));
    ASSERT_TRUE(wait_until([&] { return heard_tone(rec.samples(), mark, 660, kRate); }, kPatience))
        << "the saved file did not play from its Start marker\n" << slurp(err);
    EXPECT_FALSE(heard_tone(rec.samples(), mark, 440, kRate)) << "the port played from before the Start marker";

    EXPECT_TRUE(x.request_close(*window));
    EXPECT_TRUE(program.wait_exit(kPatience).has_value());
}

// The box of the modal question's buttons, centred in the 1600 x 900
// window: near the centre, the button fill (50, 50, 50), with some edges
// of its text, while a modal dims everything behind it (a dimmed pixel is
// at least 71 bright). Its buttons are its last row. Only runs of that grey
// as wide as a button count: the modal's frame lines share the grey, one
// pixel wide down its sides and its whole width along its foot. None while
// no question shows.
std::optional<views::Rect> question_buttons(const Screenshot& shot) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1, y1 = -1;
    size_t n = 0;
    const int right = std::min(shot.width, 1150);
    // Below the window's centre only: the modal stands centred with its
    // buttons at its foot, while the playlist's header above shares their
    // grey until the dimming comes.
    for (int y = 450; y < std::min(shot.height, 570); ++y)
        for (int x = 450; x < right;) {
            int end = x;
            while (end < right && shot.at(end, y)[0] == 50 && shot.at(end, y)[1] == 50 && shot.at(end, y)[2] == 50)
                ++end;
            if (end == x) {
                ++x;
                continue;
            }
            if (end - x >= 15 && end - x <= 150) {
                n += size_t(end - x);
                x0 = std::min(x0, float(x)), y0 = std::min(y0, float(y));
                x1 = std::max(x1, float(end - 1)), y1 = std::max(y1, float(y));
            }
            x = end;
        }
    return views::Rect{ImVec2(x0, y0), ImVec2(x1 + 1, y1 + 1)};
}

// "Save as…" on the real program. "take1.mp3" is written under that very
// name (WAV data) beside an older "take1.wav", which stays as it was; a
// bare "take1" then means "take1.wav", which the dialog never asked about:
// the program asks, and only "Replace" writes it.
TEST(ProductionEndToEnd, SaveAsKeepsTheChosenNameAndAsksBeforeReplacingAnother) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    TempDir dir;
    const fs::path source = dir / "Promo.wav";
    ASSERT_EQ(run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "pcm_s16le", source.string()}),
              0);
    const fs::path old_take = dir.write("take1.wav", "old take");
    // A dialog of this test's own: the save dialog answers what answer.txt
    // holds at that moment, any other dialog the source.
    const fs::path answer = dir.write("answer.txt", (dir / "take1.mp3").string());
    dir.write("bin/zenity", "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = --save ] && exec cat \"$VYR_TEST_SAVE_ANSWER\"; done\n"
                            "printf '%s\\n' \"$VYR_TEST_OPEN_ANSWER\"\n");
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");

    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\ntime_start=false\npreview_device=\n");
    ProgramRun program({.dir = dir.path(),
                        .env = {{"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                                {"VYR_TEST_OPEN_ANSWER", source.string()},
                                {"VYR_TEST_SAVE_ANSWER", answer.string()}}});
    ASSERT_TRUE(program.started()) << slurp(dir / "tools.txt");
    const fs::path err = dir / "vyr_stderr.txt";
    const std::optional<unsigned long> window = program.place_window();
    ASSERT_TRUE(window) << slurp(err);
    XClient x;
    auto click_centre = [](const views::Rect& r) {
        return click_at(int((r.min.x + r.max.x) / 2), int((r.min.y + r.max.y) / 2));
    };

    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, false);
    const fs::path shots = fs::path(VYR_BINARY_DIR) / "screenshots";
    const std::optional<PaneRows> rows = show_production_pane(l, shots);
    ASSERT_TRUE(rows) << "no production pane on the right\n" << slurp(err);
    const views::Rect main = rows->main();
    ASSERT_TRUE(click_centre(rows->toolbar[1]));  // "Open…"
    ASSERT_TRUE(waveform_shows(main, shots / "production_save_as_opened.png"))
        << "the opened sound's waveform never showed\n" << slurp(err);

    // "take1.mp3": written as named, with its cue file; take1.wav untouched.
    ASSERT_TRUE(click_centre(rows->toolbar[3]));  // "Save as…"
    const fs::path mp3 = dir / "take1.mp3";
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "take1.VYR") && fs::exists(mp3); }, kPatience)) << slurp(err);
    const auto [probe_status, probe] =
        run_output({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1", mp3.string()});
    ASSERT_EQ(probe_status, 0);
    EXPECT_NE(probe.find("format_name=wav"), std::string::npos) << probe;
    EXPECT_EQ(slurp(old_take), "old take");

    // "take1": the save would write take1.wav (and take1.VYR, the cues of
    // take1.mp3 now): the question shows, and nothing is written meanwhile.
    dir.write("answer.txt", (dir / "take1").string());
    const std::string mp3_cues = slurp(dir / "take1.VYR");
    ASSERT_TRUE(click_centre(rows->toolbar[3]));
    ASSERT_TRUE(move_pointer(5, 5));
    std::optional<views::Rect> buttons;
    ASSERT_TRUE(wait_until(
        [&] {
            buttons = question_buttons(take_screenshot(shots / "production_replace_question.png"));
            return buttons.has_value();
        },
        kPatience))
        << "no question before replacing take1.wav\n" << slurp(err);
    EXPECT_EQ(slurp(old_take), "old take");
    EXPECT_EQ(slurp(dir / "take1.VYR"), mp3_cues);

    // "Replace", the first of the two buttons.
    ASSERT_TRUE(click_at(int(buttons->min.x) + 10, int(buttons->max.y) - 8));
    ASSERT_TRUE(wait_until([&] { return slurp(old_take).starts_with("RIFF"); }, kPatience))
        << "Replace did not save (clicked at the left of " << buttons->min.x << "," << buttons->min.y << " - "
        << buttons->max.x << "," << buttons->max.y << ")\n"
        << (take_screenshot(shots / "production_replace_answered.png"), slurp(err));

    EXPECT_TRUE(x.request_close(*window));
    EXPECT_TRUE(program.wait_exit(kPatience).has_value());
}

}  // namespace
}  // namespace vyr::test
