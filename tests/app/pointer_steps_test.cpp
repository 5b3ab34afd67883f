// The pointer steps the end-to-end tests take (support/program_run's
// move_pointer and click_at) against a stand-in for a slow build: a
// window that draws each frame a quarter of a second after the last and,
// like the program, two frames for every input, the first of them still
// showing what it knew before. A step must return only once the frame
// showing it is on the screen, however slow the drawing, and a window that
// never draws must fail the step, not let the test run on. It runs on an
// X display of its own, so no other test's window takes its input.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/x_client.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 400, kHeight = 300;
constexpr auto kFrameTime = 250ms;

// The colour a frame shows: red with the pointer over the left half, green
// over the right, blue once a click has been released.
unsigned long colour_of(int x, bool clicked) {
    if (clicked) return 0x0000FF;
    return x < kWidth / 2 ? 0xFF0000 : 0x00FF00;
}

class SlowWindow {
public:
    // `draws`: false for a window that takes input and never draws.
    explicit SlowWindow(bool draws) : draws_(draws) {
        d_ = XOpenDisplay(nullptr);
        if (!d_) return;
        XSetWindowAttributes a{};
        a.background_pixel = 0;
        a.event_mask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                       LeaveWindowMask | ExposureMask;
        w_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &a);
        gc_ = XCreateGC(d_, w_, 0, nullptr);
        XMapWindow(d_, w_);
        XSync(d_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~SlowWindow() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }

private:
    void frame() {
        std::this_thread::sleep_for(kFrameTime);
        if (!draws_) return;
        XSetForeground(d_, gc_, colour_of(shown_x_, shown_clicked_));
        XFillRectangle(d_, w_, gc_, 0, 0, kWidth, kHeight);
        XSync(d_, False);
    }
    void run() {
        int frames_due = 0;
        while (!stop_) {
            // A frame draws what was read before it began; the input read
            // after it shows in the next.
            if (frames_due > 0) {
                frame();
                --frames_due;
            }
            while (XPending(d_)) {
                XEvent ev;
                XNextEvent(d_, &ev);
                if (ev.type == MotionNotify) shown_x_ = ev.xmotion.x;
                if (ev.type == EnterNotify) shown_x_ = ev.xcrossing.x;
                if (ev.type == ButtonRelease) shown_clicked_ = true;
                frames_due = 2;
            }
            if (frames_due == 0) {
                pollfd p{ConnectionNumber(d_), POLLIN, 0};
                ::poll(&p, 1, 20);
            }
        }
    }

    bool draws_;
    Display* d_ = nullptr;
    Window w_ = 0;
    GC gc_{};
    int shown_x_ = -1;
    bool shown_clicked_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A display of this test's own for the scope, DISPLAY pointing at it;
// the shared one is given back after.
class OwnDisplay {
public:
    explicit OwnDisplay(const TempDir& dir) {
        if (const char* shared = std::getenv("DISPLAY")) shared_ = shared;
        int n = 700 + int(::getpid() % 200);
        while (fs::exists(fmt::format("/tmp/.X11-unix/X{}", n)) || fs::exists(fmt::format("/tmp/.X{}-lock", n))) ++n;
        // No reset when the last client leaves: the window's connection
        // would be refused while the server starts over.
        xvfb_ = spawn_logged(
            {"Xvfb", fmt::format(":{}", n), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"},
            child_env({}), dir / "xvfb.txt", true);
        if (xvfb_ <= 0 || !wait_until([&] { return fs::exists(fmt::format("/tmp/.X11-unix/X{}", n)); }, kPatience))
            return;
        ::setenv("DISPLAY", fmt::format(":{}", n).c_str(), 1);
        ready_ = XClient().connected();
    }
    ~OwnDisplay() {
        end_process(xvfb_);
        if (shared_.empty()) {
            ::unsetenv("DISPLAY");
        } else {
            ::setenv("DISPLAY", shared_.c_str(), 1);
        }
    }
    bool ready() const { return ready_; }

private:
    std::string shared_;
    pid_t xvfb_ = -1;
    bool ready_ = false;
};

std::array<uint8_t, 3> rgb(unsigned long c) { return {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; }

TEST(PointerSteps, EachStepReturnsWithItsFrameOnTheScreenHoweverSlowTheDrawing) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display (run through scripts/run-tests.sh)";
    TempDir dir;
    OwnDisplay display(dir);
    ASSERT_TRUE(display.ready()) << slurp(dir / "xvfb.txt");
    SlowWindow window(true);
    ASSERT_TRUE(window.ok());
    // In from the bare root, across and back, then a click.
    struct Step {
        int x, y;
        bool click;
        unsigned long shows;
    };
    for (const Step& step : {Step{50, 50, false, colour_of(50, false)}, Step{300, 80, false, colour_of(300, false)},
                             Step{120, 200, false, colour_of(120, false)}, Step{300, 80, true, colour_of(300, true)}}) {
        SCOPED_TRACE(fmt::format("({}, {}){}", step.x, step.y, step.click ? " clicked" : ""));
        ASSERT_TRUE(step.click ? click_at(step.x, step.y) : move_pointer(step.x, step.y));
        const Screenshot shot = take_screenshot(dir / "shot.png");
        ASSERT_TRUE(shot.ok());
        EXPECT_EQ(shot.count(0, 0, kWidth, kHeight, rgb(step.shows), 2), size_t(kWidth * kHeight));
    }
    // Out of the window (the leave is input too), then over the bare root,
    // where nothing draws and nothing is waited for.
    EXPECT_TRUE(move_pointer(700, 500));
    EXPECT_TRUE(move_pointer(750, 550));
}

TEST(PointerSteps, AWindowThatNeverDrawsFailsTheStepAndSaysWhat) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display (run through scripts/run-tests.sh)";
    TempDir dir;
    OwnDisplay display(dir);
    ASSERT_TRUE(display.ready()) << slurp(dir / "xvfb.txt");
    SlowWindow window(false);
    ASSERT_TRUE(window.ok());
    XClient x;
    const std::string moved = x.move_pointer(50, 50, 1500ms);
    EXPECT_NE(moved.find("0 of 2 frames"), std::string::npos) << moved;
    const std::string clicked = x.click(1, 1500ms);
    EXPECT_NE(clicked.find("pressed"), std::string::npos) << clicked;
    // Through the tests' own step: the test is failed with the reason.
    bool returned = true;
    EXPECT_NONFATAL_FAILURE(returned = move_pointer(300, 80), "no hover frame");
    EXPECT_FALSE(returned);
}

}  // namespace
}  // namespace vyr::test
