// The frame's skeleton: the order of its steps and its own bookkeeping
// (first frames, full screen, title, meter fall, repaint cadence).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/frame_loop.h"
#include "main/launch.h"
#include "main/frame_rig.h"

namespace vyr::test {
namespace {

TEST(FrameLoop, RunsEveryStepInItsFixedOrderEvenWhenNothingHappens) {
    FrameRig rig;
    std::vector<std::string> seen;
    // Only each step's run is swapped for a recorder, so the frame's real work is left out and
    // what remains to check is which steps run_frame calls and in what order.
    auto steps = frame::frame_steps();
    for (auto& step : steps) {
        step.run = [&seen, name = step.name](app::AppState&, frame::FrameHost&) {
            seen.emplace_back(name);
        };
    }
    frame::run_frame(rig.s(), rig.host, steps);
    const std::vector<std::string> expected = {
        "dialog handles", "dialog results",    "playlist files",  "first frames",    "window title",
        "remote server start", "frame time",   "scan results",    "deck loads",
        "deck edges",     "deck upkeep",       "playlist chaining", "port links",
        "port lists",     "box players",       "remote commands", "remote state",
        "daily playlist", "timed events",      "output watchdog", "resume restarts",
        "resume save",    "recordings",        "keys",            "main window",     "repaint"};
    // The whole list is compared, so a step added, dropped, renamed or moved fails here until the
    // expected list is changed with it.
    EXPECT_EQ(seen, expected);
}

TEST(FrameLoop, FirstFramesTitleAndFullScreen) {
    FrameRig rig({.settings_text = "fullscreen=true\n"});
    // Four frames more than the first-frames count goes up to, to show that frame_count stays at
    // 10 while drawing goes on to 14.
    for (int i = 0; i < 14; ++i) rig.frame();
    // The title goes out once; full screen once, on the third frame.
    ASSERT_EQ(rig.host.titles.size(), 1u);
    EXPECT_EQ(rig.host.titles[0], startup::window_title());
    EXPECT_EQ(rig.host.fullscreen_commands, std::vector<bool>{true});
    EXPECT_TRUE(rig.s().fullscreen_active);
    EXPECT_EQ(rig.s().frame_count, 10u);
    // Ten 30 ms repaints during the first frames, one 20 ms repaint per frame.
    int early = 0, steady = 0;
    // Whatever is not 30 counts as steady, so the two sums together cover all 24 requests: two in
    // each of the first ten frames, one in each of the last four.
    for (auto ms : rig.host.repaints) (ms == 30 ? early : steady) += 1;
    EXPECT_EQ(early, 10);
    EXPECT_EQ(steady, 14);
    EXPECT_EQ(rig.host.draws, 14);
}

TEST(FrameLoop, FullScreenSettingOffSendsNothing) {
    FrameRig rig;
    // One frame past the third, on which the setting would have been sent.
    for (int i = 0; i < 4; ++i) rig.frame();
    EXPECT_TRUE(rig.host.fullscreen_commands.empty());
    EXPECT_FALSE(rig.s().fullscreen_active);
}

TEST(FrameLoop, MeterFallFollowsTheFrameTimeUpToTwoTenthsOfASecond) {
    FrameRig rig;
    frame::measure_frame_time(rig.s());
    EXPECT_EQ(rig.s().fall_amount, 0.0f);  // the first frame
    rig.advance(20);
    frame::measure_frame_time(rig.s());
    // The fall is 1.2 per second: 0.02 s * 1.2 = 0.024.
    EXPECT_NEAR(rig.s().fall_amount, 0.024f, 1e-6);
    rig.advance(900);
    frame::measure_frame_time(rig.s());
    // Uncapped, 0.9 s would give 1.08; held to 0.2 s it gives 0.24.
    EXPECT_NEAR(rig.s().fall_amount, 0.24f, 1e-6);
}

TEST(FrameLoop, RaspberryPiFramesComeEvery40Ms) {
    FrameRig rig;
    rig.s().env.raspberry_pi = true;
    // Starts past the first frames, whose extra 30 ms request would otherwise join the list.
    rig.s().frame_count = 10;
    rig.frame();
    EXPECT_EQ(rig.host.repaints, std::vector<uint32_t>{40});
}

}  // namespace
}  // namespace vyr::test
