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
// The same menu given a missing file and a good one: the port passes over
// the missing one and shows the good one READY (on screenshots at both
// sizes), and the status line, which the program also writes to its
// standard error, names the missing file and why it failed.
//
// Sections: recording / processes / pixels / the program's files / pointer /
// test.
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

// --- processes -----------------------------------------------------------------------

// A display of the test's own, 1600 x 900, made the current one: other
// tests open their windows on the shared one, and a window over ours would
// take our clicks. The shared display is given back after, for the tests
// that follow in this process.
class OwnDisplay {
public:
    explicit OwnDisplay(const fs::path& log) : shared_(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") {
        int number = 200 + int(::getpid() % 500);
        while (fs::exists(fmt::format("/tmp/.X11-unix/X{}", number)) || fs::exists(fmt::format("/tmp/.X{}-lock", number)))
            ++number;
        const std::string name = fmt::format(":{}", number);
        xvfb_ = spawn_logged({"Xvfb", name, "-screen", "0", "1600x900x24", "-nolisten", "tcp"}, child_env({}), log, true);
        if (xvfb_ <= 0) return;
        if (!wait_until([&] { return fs::exists(fmt::format("/tmp/.X11-unix/X{}", number)); }, kPatience)) return;
        ::setenv("DISPLAY", name.c_str(), 1);
        ok_ = true;
    }
    ~OwnDisplay() {
        if (xvfb_ > 0) end_process(xvfb_);
        ::setenv("DISPLAY", shared_.c_str(), 1);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    bool ok() const { return ok_; }

private:
    std::string shared_;
    pid_t xvfb_ = -1;
    bool ok_ = false;
};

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

// The window resized to `w` x `h`, then a screenshot once a frame of that
// size is drawn; an empty one when none came.
Screenshot resized_shot(XClient& x, unsigned long window, int w, int h, const fs::path& png) {
    run_program({"xdotool", "windowsize", std::to_string(window), std::to_string(w), std::to_string(h)});
    if (!wait_until([&] { return x.size(window) == std::pair<int, int>(w, h); }, kPatience)) return {};
    Screenshot shot;
    if (!wait_until(
            [&] {
                shot = take_screenshot(png);
                return shot.ok() && port_frames_at(shot, float(w), float(h));
            },
            kPatience))
        return {};
    return shot;
}

// --- the program's files -------------------------------------------------------------

// A port as the program's resume document shows it (written every 2 s):
// its file, whether it plays, where it stands and how many entries wait.
struct PortSeen {
    std::string file;
    bool playing = false;
    std::optional<double> pos;
    size_t listed = 0;
};

PortSeen port_in_resume(const fs::path& dir, size_t port) {
    PortSeen p;
    std::ifstream in(dir / "vyr_resume.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.contains("ports") || !doc["ports"].is_array() || doc["ports"].size() <= port)
        return p;
    const auto& entry = doc["ports"][port];
    if (entry.is_object()) {
        p.file = entry.value("file", "");
        p.playing = entry.value("playing", false);
        if (entry.contains("pos") && entry["pos"].is_number()) p.pos = entry["pos"].get<double>();
    }
    if (doc.contains("port_lists") && doc["port_lists"].is_array() && doc["port_lists"].size() > port &&
        doc["port_lists"][port].is_array())
        p.listed = doc["port_lists"][port].size();
    return p;
}

// --- pointer -----------------------------------------------------------------------------

// "Load files…" on a port: the first row of the menu that opens at the
// pointer over the port's display (the window is at the screen's top
// left: its points are the screen's). `png` is the screenshot that shows
// the menu.
bool choose_load_files(const views::PortFrameGeometry& g, const fs::path& png) {
    const int x = int((g.display.min.x + g.display.max.x) / 2), y = int((g.display.min.y + g.display.max.y) / 2);
    return open_menu_at(x, y, png) && click_at(x + 30, y + 14);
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

    OwnDisplay display(dir / "xvfb.txt");
    ASSERT_TRUE(display.ok()) << slurp(dir / "xvfb.txt");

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

    auto port1 = [&] { return port_in_resume(dir.path(), 0); };
    const std::string diagnostics_file = vyr_err.string();
    auto diagnostics = [&] {
        std::ifstream in(diagnostics_file);
        return "\n--- program's standard error:\n" +
               std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    ASSERT_TRUE(choose_load_files(g, dir / "menu.png")) << "no menu at the pointer" << diagnostics();
    const bool loaded = wait_until(
        [&] {
            const PortSeen p = port1();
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

    const Screenshot small = resized_shot(x, *window, 1100, 620, shots / "main_window_1100x620.png");
    ASSERT_TRUE(small.ok()) << "never drawn at its new size";
    expect_layout(small, 0, 0, 1100, 620);

    EXPECT_TRUE(x.request_close(*window));
    EXPECT_TRUE(program.wait_exit(kPatience).has_value());
}

// Whether port `port`'s display shows the state word "READY" (green) and
// not "ERROR" (red), in a window of `w` x `h` at the screen's top left.
bool shows_ready(const Screenshot& shot, size_t port, float w, float h) {
    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(w, h)}, 0, false);
    const float s = l.m.s;
    const views::Rect d = views::port_frame_geometry(l.port_frames[port], s, 0).display;
    // The word's box: from 8s right of the display's left, up from 6s
    // above its bottom, 14s high.
    const int x0 = int(d.min.x + 8 * s), x1 = int(d.min.x + 80 * s);
    const int y0 = int(d.max.y - 22 * s), y1 = int(d.max.y - 4 * s);
    return shot.count(x0, y0, x1, y1, {90, 220, 90}, 30) >= 10 && shot.count(x0, y0, x1, y1, {255, 0, 0}, 40) == 0;
}

TEST(MainWindowEndToEnd, APortPassesOverAFileThatFailsToLoadAndSaysSo) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;

    TempDir dir;
    const fs::path missing = dir / "missing.wav", good = dir / "good.wav";
    ASSERT_TRUE(tone_file(good, kLowHz, 5.0));
    OwnDisplay display(dir / "xvfb.txt");
    ASSERT_TRUE(display.ok()) << slurp(dir / "xvfb.txt");
    dir.write("vyr_settings.txt", "remote_port=0\ntime_start=false\ngraphics=gl\n");
    // The dialog's answer: the missing file first, then the good one.
    ProgramRun program(
        {.dir = dir.path(),
         .env = {{"VYR_FAKE_ZENITY_ANSWER", missing.string() + "\n" + good.string()}, without_leak_check()}});
    ASSERT_TRUE(program.started()) << program.log();
    const std::optional<unsigned long> window = program.place_window();
    ASSERT_TRUE(window) << "no window" << program.log();
    XClient x;

    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, false);
    ASSERT_TRUE(choose_load_files(views::port_frame_geometry(l.port_frames[0], l.m.s, 0), dir / "menu.png"))
        << "no menu at the pointer" << program.log();

    // On to the good file, not started, nothing left in the list.
    ASSERT_TRUE(wait_until(
        [&] {
            const PortSeen p = port_in_resume(dir.path(), 0);
            return p.file == good.string() && p.listed == 0;
        },
        kPatience))
        << "Port 1 never moved on to good.wav" << program.log();
    EXPECT_FALSE(port_in_resume(dir.path(), 0).playing);
    // The status line named the missing file, once.
    const std::string said = "Can't play missing.wav on Port 1: Can't open missing.wav: ";
    const std::string log = program.log();
    const size_t at = log.find(said);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << log;

    // READY at the largest and the smallest size.
    const fs::path shots = fs::path(VYR_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    ASSERT_TRUE(move_pointer(1599, 899));
    Screenshot big;
    EXPECT_TRUE(wait_until(
        [&] {
            big = take_screenshot(shots / "port_failed_file_1600x900.png");
            return big.ok() && shows_ready(big, 0, 1600, 900);
        },
        kPatience))
        << "Port 1 does not show READY at 1600 x 900";
    const Screenshot small = resized_shot(x, *window, 1100, 620, shots / "port_failed_file_1100x620.png");
    ASSERT_TRUE(small.ok()) << "never drawn at its new size";
    EXPECT_TRUE(shows_ready(small, 0, 1100, 620)) << "Port 1 does not show READY at 1100 x 620";

    EXPECT_TRUE(x.request_close(*window));
    EXPECT_TRUE(program.wait_exit(kPatience).has_value());
}

}  // namespace
}  // namespace vyr::test
