// The main window driven with the pointer, end to end: the real `vyr` on
// a virtual display of its own plays to a null sink of this test's own on the
// private PulseAudio, whose monitor the test records.
//
// Port 1's right-click menu "Load files…" opens the file dialog (a fake
// zenity first on PATH answers with a tone file); a click on Play, at the
// place the layout gives for a 1600 x 900 window, makes the tone heard; a
// drag across the port's waveform moves it to where the file's second,
// higher tone sounds. Screenshots at 1600 x 900 and at the smallest size,
// 1100 x 620, show the four port frames and the nav cells where the layout
// puts them.
//
// Sections: processes / recording / pixels / test.
#include "vyr_test_dirs.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/audio_fixtures.h"
#include "support/eventually.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "views/main_layout.h"
#include "views/ports/port_frame.h"
#include "support/x_client.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr double kLowHz = 440.0, kHighHz = 1320.0;
constexpr double kLowSeconds = 20.0, kHighSeconds = 20.0;

// The dominant frequency of the recording's last `seconds`; 0 when silent.
double recent_hz(MonitorRecorder& rec, double seconds) {
    const std::vector<float> x = rec.samples();
    const size_t n = size_t(seconds * kRate);
    if (x.size() < n) return 0;
    const ToneSlice t = tone_at(x, x.size() - n, n, kRate);
    return t.rms < 0.05 ? 0 : t.hz;
}

bool near_hz(double hz, double want) { return std::fabs(hz - want) < want * 0.03; }

// --- pixels -------------------------------------------------------------------------

using Colour = std::array<uint8_t, 3>;

Colour pixel(const Screenshot& shot, float x, float y) {
    return shot.at(std::clamp(int(x), 0, shot.width - 1), std::clamp(int(y), 0, shot.height - 1));
}

bool greyish(Colour c, int lo, int hi) {
    return std::abs(c[0] - c[1]) < 12 && std::abs(c[1] - c[2]) < 12 && c[0] >= lo && c[0] <= hi;
}
bool black(Colour c) { return c[0] < 8 && c[1] < 8 && c[2] < 8; }
bool blue(Colour c) { return c[2] > 120 && c[2] > c[0] + 60 && c[2] > c[1] + 40; }

// The four port frames and the five nav cells of a window of `w` x `h`
// at (`ox`, `oy`) on the screen, checked on the screenshot: each frame's
// grey face just inside its left edge and black just outside it, each
// cell's face, with the blue half of the pane it shows.
void expect_layout(const Screenshot& shot, int ox, int oy, float w, float h) {
    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(w, h)}, 0, false);
    const float s = l.m.s;
    for (size_t p = 0; p < 4; ++p) {
        const views::Rect f = l.port_frames[p];
        const float y = oy + f.min.y + 0.82f * f.height();
        SCOPED_TRACE(fmt::format("port frame {} at {}x{}", p + 1, w, h));
        EXPECT_TRUE(greyish(pixel(shot, ox + f.min.x + 4 * s, y), 60, 210));
        EXPECT_TRUE(greyish(pixel(shot, ox + f.max.x - 4 * s, y), 60, 210));
        EXPECT_TRUE(black(pixel(shot, ox + f.min.x - 4 * s, y)));
        EXPECT_TRUE(black(pixel(shot, ox + f.max.x + 4 * s, y)));
        EXPECT_TRUE(black(pixel(shot, ox + (f.min.x + f.max.x) / 2, oy + f.max.y + 3 * s)));
    }
    for (size_t k = 0; k < 5; ++k) {
        const views::Rect c = l.nav_cells[k];
        const float y = oy + c.min.y + 0.7f * c.height();
        SCOPED_TRACE(fmt::format("nav cell {} at {}x{}", k, w, h));
        EXPECT_TRUE(black(pixel(shot, ox + c.min.x - 4 * s, y)));
        const auto left = pixel(shot, ox + c.min.x + 0.15f * c.width(), y);
        const auto right = pixel(shot, ox + c.min.x + 0.85f * c.width(), y);
        // Playlist on the left, Button Box on the right, Live Assist (blue).
        EXPECT_EQ(blue(left), k == 0 || k == 4);
        EXPECT_EQ(blue(right), k == 1 || k == 4);
        if (k == 2 || k == 3) {
            EXPECT_TRUE(greyish(left, 40, 220));
            EXPECT_TRUE(greyish(right, 40, 220));
        }
    }
}

// Whether the port frames stand where a window of `w` x `h` draws them:
// a frame drawn after a resize, not one left from before it.
bool port_frames_at(const Screenshot& shot, float w, float h) {
    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(w, h)}, 0, false);
    const float s = l.m.s;
    for (size_t p = 0; p < 4; ++p) {
        const views::Rect f = l.port_frames[p];
        const float y = f.min.y + 0.82f * f.height();
        if (!greyish(pixel(shot, f.max.x - 4 * s, y), 60, 210) || !black(pixel(shot, f.max.x + 4 * s, y))) return false;
    }
    return true;
}

// --- test -------------------------------------------------------------------------------

TEST(MainWindowEndToEnd, LoadPlayAndSeekPort1WithThePointer) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;

    TempDir dir;
    // The file: 20 s of a low tone, then 20 s of a high one.
    const fs::path tone = dir / "two tones.wav";
    ASSERT_EQ(run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           fmt::format("aevalsrc=0.5*sin(2*PI*if(lt(t\\,{})\\,{}\\,{})*t):s=48000:d={}", kLowSeconds,
                                       kLowHz, kHighHz, kLowSeconds + kHighSeconds),
                           "-ac", "2", "-c:a", "pcm_s16le", tone.string()}),
              0);

    // A display of this test's own: other tests open their windows on the
    // shared one, and a window over ours would take our clicks.
    int display_number = 200 + int(::getpid() % 500);
    while (fs::exists(fmt::format("/tmp/.X11-unix/X{}", display_number)) ||
           fs::exists(fmt::format("/tmp/.X{}-lock", display_number)))
        ++display_number;
    const std::string x_display = fmt::format(":{}", display_number);
    const pid_t xvfb = spawn_logged({"Xvfb", x_display, "-screen", "0", "1600x900x24", "-nolisten", "tcp"},
                                    child_env({}), dir / "xvfb.txt", true);
    ASSERT_GT(xvfb, 0);
    // The shared display is given back after, for the tests that follow
    // in this process.
    struct StopX {
        pid_t pid;
        std::string shared_display;
        ~StopX() {
            end_process(pid);
            ::setenv("DISPLAY", shared_display.c_str(), 1);
        }
    } stop_x{xvfb, std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""};
    ASSERT_TRUE(wait_until([&] { return fs::exists(fmt::format("/tmp/.X11-unix/X{}", display_number)); }, kPatience));
    ::setenv("DISPLAY", x_display.c_str(), 1);

    dir.write("vyr_settings.txt", "remote_port=0\ntime_start=false\ngraphics=gl\n");
    ProgramRun program({.dir = dir.path(),
                        .env = {{"VYR_FAKE_ZENITY_ANSWER", tone.string()}, without_leak_check()},
                        .own_sink = "vyr_mw"});
    ASSERT_TRUE(program.started()) << slurp(dir / "tools.txt");
    MonitorRecorder& rec = program.recorder();
    const fs::path vyr_err = dir / "vyr_stderr.txt";

    // The window fills the 1600 x 900 screen.
    const std::optional<unsigned long> window = program.place_window();
    ASSERT_TRUE(window) << "no window";
    const std::string w = std::to_string(*window);
    XClient x;

    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, false);
    const views::PortFrameGeometry g = views::port_frame_geometry(l.port_frames[0], l.m.s, 0);

    // Port 1 as the program's resume document shows it (written every 2 s):
    // its file, whether it plays and where it stands.
    struct Port1 {
        std::string file;
        bool playing = false;
        std::optional<double> pos;
        size_t listed = 0;
    };
    auto port1 = [&]() -> Port1 {
        Port1 p;
        std::ifstream in(dir / "vyr_resume.json");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded() || !doc.contains("ports") || !doc["ports"].is_array()) return p;
        const auto& port = doc["ports"][0];
        if (port.is_object()) {
            p.file = port.value("file", "");
            p.playing = port.value("playing", false);
            if (port.contains("pos") && port["pos"].is_number()) p.pos = port["pos"].get<double>();
        }
        if (doc.contains("port_lists") && doc["port_lists"].is_array() && doc["port_lists"][0].is_array())
            p.listed = doc["port_lists"][0].size();
        return p;
    };
    const std::string diagnostics_file = vyr_err.string();
    auto diagnostics = [&] {
        std::ifstream in(diagnostics_file);
        return "\n--- program's standard error:\n" +
               std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    // "Load files…": the first row of the menu that opens at the pointer
    // (the window is at the screen's top left: its points are the
    // screen's).
    const int display_x = int((g.display.min.x + g.display.max.x) / 2),
              display_y = int((g.display.min.y + g.display.max.y) / 2);
    ASSERT_TRUE(open_menu_at(display_x, display_y, dir / "menu.png")) << "no menu at the pointer" << diagnostics();
    ASSERT_TRUE(click_at(display_x + 30, display_y + 14));
    const bool loaded = wait_until(
        [&] {
            const Port1 p = port1();
            return (p.file == tone.string() && p.pos) || p.listed > 0;
        },
        kPatience);
    ASSERT_TRUE(loaded) << "the file never reached Port 1" << diagnostics();
    ASSERT_EQ(port1().file, tone.string());

    // Play, then the low tone.
    ASSERT_TRUE(click_at(int((g.play.min.x + g.play.max.x) / 2), int((g.play.min.y + g.play.max.y) / 2)));
    ASSERT_TRUE(wait_until([&] { return port1().playing; }, kPatience)) << "Play never started Port 1" << diagnostics();
    ASSERT_TRUE(wait_until([&] { return near_hz(recent_hz(rec, 0.3), kLowHz); }, kPatience))
        << "Port 1's tone never sounded; heard " << recent_hz(rec, 0.3) << " Hz" << diagnostics();

    // A drag across the waveform from 10 % to 75 %: the high tone.
    const float s = l.m.s;
    const float y = (g.wave_box.min.y + g.wave_box.max.y) / 2;
    const float x0 = g.wave_box.min.x + 3 * s, width = g.wave_box.width() - 6 * s;
    std::vector<std::string> drag = {"xdotool", "mousemove", "--window", w, std::to_string(int(x0 + 0.1f * width)),
                                     std::to_string(int(y)), "mousedown", "1"};
    for (float share : {0.2f, 0.35f, 0.5f, 0.65f, 0.75f}) {
        drag.insert(drag.end(), {"sleep", "0.1", "mousemove", "--window", w, std::to_string(int(x0 + share * width)),
                                 std::to_string(int(y))});
    }
    drag.insert(drag.end(), {"sleep", "0.1", "mouseup", "1"});
    ASSERT_EQ(run_program(drag), 0);
    ASSERT_TRUE(wait_until([&] { return near_hz(recent_hz(rec, 0.3), kHighHz); }, kPatience))
        << "the seek was not heard; heard " << recent_hz(rec, 0.3) << " Hz" << diagnostics();
    EXPECT_TRUE(wait_until([&] { return port1().pos.value_or(0.0) >= kLowSeconds; }, kPatience));

    // Screenshots, kept in the build folder for a person to look at.
    const fs::path shots = fs::path(VYR_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    ASSERT_TRUE(move_pointer(1599, 899));
    const Screenshot big = take_screenshot(shots / "main_window_1600x900.png");
    ASSERT_TRUE(big.ok());
    // With a sound on Port 1 the list band stays empty: no entries queued.
    expect_layout(big, 0, 0, 1600, 900);

    run_program({"xdotool", "windowsize", w, "1100", "620"});
    ASSERT_TRUE(wait_until([&] { return x.size(*window) == std::pair<int, int>(1100, 620); }, kPatience));
    Screenshot small;
    ASSERT_TRUE(wait_until(
        [&] {
            small = take_screenshot(shots / "main_window_1100x620.png");
            return small.ok() && port_frames_at(small, 1100, 620);
        },
        kPatience))
        << "never drawn at its new size";
    expect_layout(small, 0, 0, 1100, 620);

    EXPECT_TRUE(x.request_close(*window));
    EXPECT_TRUE(program.wait_exit(kPatience).has_value());
}

}  // namespace
}  // namespace vyr::test
