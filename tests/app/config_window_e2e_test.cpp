// The configuration window on the real program, end to end: Ctrl+Q opens
// it over the main window, a click on the "Fade time" slider near its left
// end changes the fade time, "Save" writes it into "vyr_settings.txt" and
// closes the window, and `vyr` started again shows the saved fade time
// (the slider's grab near the left end, where 2000 ms would sit at two
// thirds of it). Controls are found in screenshots by the window's own
// colours: slider frames are long runs of the frame colour, buttons runs
// of the button colour.
#include "vyr_test_dirs.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_client.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::array<uint8_t, 3> kFrameColour{0x0A, 0x0A, 0x0A};   // a slider's frame
constexpr std::array<uint8_t, 3> kGrabColour{0x3C, 0x3C, 0x3C};    // a slider's grab
constexpr std::array<uint8_t, 3> kButtonColour{0x32, 0x32, 0x32};  // a button at rest

bool is(const Screenshot& s, int x, int y, std::array<uint8_t, 3> c, int tol = 3) {
    const auto p = s.at(x, y);
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(p[i]) - int(c[i])) > tol) return false;
    return true;
}

struct Span {
    int x0 = 0, x1 = 0;  // [x0, x1)
    int y = 0;
};

// Runs of `colour` at least `min_len` long on row `y` within [x0, x1).
std::vector<Span> runs(const Screenshot& s, int y, int x0, int x1, std::array<uint8_t, 3> colour, int min_len) {
    std::vector<Span> out;
    int start = -1;
    for (int x = x0; x <= x1; ++x) {
        const bool hit = x < x1 && is(s, x, y, colour);
        if (hit && start < 0) start = x;
        if (!hit && start >= 0) {
            if (x - start >= min_len) out.push_back({start, x, y});
            start = -1;
        }
    }
    return out;
}

// The "Fade time" slider: the first long frame run from the top of the
// window (the Options page's other long one, "Next point", is below it).
std::optional<Span> fade_slider(const Screenshot& s) {
    for (int y = 160; y < 740; ++y) {
        auto found = runs(s, y, 100, 1500, kFrameColour, 400);
        if (found.empty()) continue;
        // The middle of the slider's height.
        int y1 = y;
        while (y1 < 740 && is(s, found[0].x0 + 4, y1 + 1, kFrameColour)) ++y1;
        return Span{found[0].x0, found[0].x1, (y + y1) / 2};
    }
    return std::nullopt;
}

// The grab's x on the slider's row; -1 when none.
int grab_x(const Screenshot& s, const Span& slider) {
    auto found = runs(s, slider.y, slider.x0, slider.x1, kGrabColour, 4);
    return found.empty() ? -1 : (found[0].x0 + found[0].x1) / 2;
}

// The footer's Save button: the second of the two rightmost button runs on
// the lowest row of the window that holds two.
std::optional<Span> save_button(const Screenshot& s) {
    for (int y = 760; y > 600; --y) {
        auto found = runs(s, y, 800, 1550, kButtonColour, 40);
        if (found.size() >= 2) return found[found.size() - 2];
    }
    return std::nullopt;
}

void keep_shot(const fs::path& shot, const char* name) {
    if (const char* keep = std::getenv("VYR_KEEP_SHOTS"))
        fs::copy_file(shot, fs::path(keep) / name, fs::copy_options::overwrite_existing);
}

struct Program {
    pid_t pid = -1;
    ~Program() { end_process(pid); }
};

// Starts the copy of `vyr` in `dir`, waits for its window and opens the
// configuration window with Ctrl+Q; the slider once it shows.
std::optional<Span> start_and_open(Program& program, const TempDir& dir, const fs::path& shot) {
    program.pid = spawn_logged({(dir / "vyr").string()},
                               child_env({{"HOME", dir.path().string()}, {"TZ", "UTC"}},
                                         {"VYR_RENDERER", "VYR_GPU_BACKEND"}),
                               dir / "vyr_stderr.txt", false);
    if (program.pid <= 0) return std::nullopt;
    XClient x;
    std::optional<unsigned long> window;
    if (!wait_until([&] { return (window = x.window_of(program.pid)).has_value(); }, 60s)) return std::nullopt;
    if (!wait_until([&] { return x.size(*window) == std::pair<int, int>(1600, 900); }, kPatience)) return std::nullopt;
    // Its first frame on the screen (black until then): it takes keys.
    if (!wait_until(
            [&] {
                const Screenshot s = take_screenshot(shot);
                return s.ok() && s.count(0, 0, 1600, 900, {0, 0, 0}, 2) < size_t(1600 * 900);
            },
            60s))
        return std::nullopt;
    // Keys go to the window under the pointer (no window manager here).
    if (!move_pointer(800, 450) || !press_keys("ctrl+q")) return std::nullopt;
    std::optional<Span> slider;
    wait_until(
        [&] {
            // A frame run alone is also found on the main window (the
            // counters' row): the slider is the run that holds a grab.
            const Screenshot s = take_screenshot(shot);
            return s.ok() && (slider = fade_slider(s)).has_value() && grab_x(s, *slider) >= 0;
        },
        kPatience);
    return slider;
}

TEST(ConfigWindowEndToEnd, CtrlQThenAClickOnTheFadeTimeAndSaveAndTheNextStartReadsIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display (run through scripts/run-tests.sh)";
    const fs::path built = fs::path(VYR_BINARY_DIR) / "vyr";
    ASSERT_TRUE(fs::exists(built)) << built;
    TempDir dir;
    fs::copy_file(built, dir / "vyr");
    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\nrestart_on_crash=false\n");

    int first_grab = -1;
    {
        Program program;
        const std::optional<Span> slider = start_and_open(program, dir, dir / "opened.png");
        ASSERT_TRUE(slider) << "no configuration window with its fade slider\n" << slurp(dir / "vyr_stderr.txt");
        keep_shot(dir / "opened.png", "config_options.png");
        const Screenshot opened = take_screenshot(dir / "opened.png");
        first_grab = grab_x(opened, *slider);
        const int width = slider->x1 - slider->x0;
        // 2000 ms on a logarithmic 100..10000 scale: two thirds along.
        EXPECT_NEAR(first_grab, slider->x0 + 0.65 * width, 0.08 * width);

        ASSERT_TRUE(click_at(slider->x0 + 12, slider->y));
        ASSERT_TRUE(move_pointer(800, 880));
        const Screenshot changed = take_screenshot(dir / "changed.png");
        const int moved = grab_x(changed, *slider);
        EXPECT_TRUE(moved >= slider->x0 && moved < slider->x0 + 0.1 * width) << "the click did not move the grab";
        const std::optional<Span> save = save_button(changed);
        ASSERT_TRUE(save) << "no Save button (see " << dir / "changed.png" << ")";
        ASSERT_TRUE(click_at((save->x0 + save->x1) / 2, save->y));

        // "Saved." closes the window: the slider is gone.
        ASSERT_TRUE(wait_until(
            [&] {
                const Screenshot s = take_screenshot(dir / "saved.png");
                return s.ok() && !fade_slider(s);
            },
            kPatience))
            << "the window stayed open (see " << dir / "saved.png" << ")";
    }
    const std::string text = slurp(dir / "vyr_settings.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\nfade_ms=([0-9]+)\n"))) << text;
    const int fade = std::stoi(m[1]);
    EXPECT_GE(fade, 100);
    EXPECT_LT(fade, 400);
    EXPECT_NE(text.find("\nremote_port=0\n"), std::string::npos) << "the other settings are kept";

    // Started again, the program reads the saved fade time.
    Program again;
    const std::optional<Span> slider = start_and_open(again, dir, dir / "again.png");
    ASSERT_TRUE(slider) << slurp(dir / "vyr_stderr.txt");
    const Screenshot s = take_screenshot(dir / "again.png");
    const int shown = grab_x(s, *slider);
    EXPECT_TRUE(shown >= slider->x0 && shown < slider->x0 + 0.1 * (slider->x1 - slider->x0))
        << "the slider does not show " << fade << " ms (see " << dir / "again.png" << ")";
}

}  // namespace
}  // namespace vyr::test
