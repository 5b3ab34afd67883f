// What the configuration window's own pages decide, as tables: the live
// "Now" texts, the output marks and the flip-flop line, the closed texts of
// the choice boxes, the tint form, the daily file-name example, the body's
// size and the status rule of Save.
#include <gtest/gtest.h>

#include <type_traits>

#include <cmath>
#include <limits>

#include "main/frame_rig.h"
#include "remote/remote_shared.h"
#include "views/config/config_save.h"
#include "views/config/config_sections.h"
#include "views/config/config_window.h"

namespace vyr::views {
namespace {

using namespace std::chrono;

// The average is the sum over the count, here 75 / 3 = 25.0, and with no starts a fixed text
// avoids dividing by zero.
TEST(ConfigNow, LatencyAndCallbackTexts) {
    app::StartLatencies none;
    EXPECT_EQ(latency_text(none), "no manual starts yet");

    app::StartLatencies three;
    for (double ms : {10.0, 20.0, 45.0}) three.add(ms);
    EXPECT_EQ(latency_text(three), "3 starts: min 10.0 ms · avg 25.0 ms · max 45.0 ms");

    // Negative figures never show a maximum below 0; a not-a-number entry
    // counts but is skipped for min and max.
    app::StartLatencies odd;
    odd.add(-4.0);
    odd.add(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(odd.count, 2u);
    EXPECT_EQ(odd.min, -4.0);
    // The not-a-number entry does go into the sum, so the average turns into nan while the minimum
    // stays usable.
    EXPECT_EQ(latency_text(odd), "2 starts: min -4.0 ms · avg nan ms · max 0.0 ms");

    // A million starts keep four numbers, not a list that grows with every
    // start: a type that owned such a list could not be copied byte for byte.
    static_assert(std::is_trivially_copyable_v<app::StartLatencies>);
    app::StartLatencies many;
    // The values cycle through 0 to 99, so the expected average is 49.5 however many full cycles
    // are added.
    for (int i = 0; i < 1'000'000; ++i) many.add(double(i % 100));
    EXPECT_EQ(latency_text(many), "1000000 starts: min 0.0 ms · avg 49.5 ms · max 99.0 ms");

    // The interval is in nanoseconds: 10,666,667 ns is 10.7 ms, the time 512 frames last at 48
    // kHz. A negative interval gives no text at all.
    EXPECT_EQ(callback_text(10'666'667, 512), std::optional<std::string>("512 frames every 10.7 ms"));
    EXPECT_EQ(callback_text(-1, 512), std::nullopt);
}

// The page's figures are a snapshot, so the test builds them again after each change of state
// instead of expecting the earlier copy to follow.
TEST(ConfigNow, BuiltFromTheRunningOutputs) {
    test::FrameRig rig;
    auto& s = rig.s();
    s.graphics_name = "OpenGL";
    s.graphics_detail = "llvmpipe · OpenGL 4.5";
    NowDiagnostics now = build_now_diagnostics(s);
    EXPECT_FALSE(now.outputs_failed);
    EXPECT_EQ(now.main_text, s.output_set->main_description);
    EXPECT_EQ(now.open_outputs.size(), 1u);
    EXPECT_FALSE(now.callback_text) << "no callback has run yet";
    EXPECT_EQ(now.latency_text, "no manual starts yet");
    EXPECT_EQ(now.graphics_name, "OpenGL");

    // An interval lies between two callbacks, hence two frames. At 48 kHz, 10 ms is 480 frames,
    // the count expected below.
    rig.frame(10);  // the device pulls 10 ms: the monitor measures the interval
    rig.frame(10);
    now = build_now_diagnostics(s);
    ASSERT_TRUE(now.callback_text);
    EXPECT_EQ(*now.callback_text, "480 frames every 10.0 ms");

    // With no output opened, the main text carries the error in place of a device description, and
    // the lists and counters come out empty or zero rather than being read from an output set.
    test::FrameRigOptions failing;
    failing.open_output = false;
    test::FrameRig broken(failing);
    now = build_now_diagnostics(broken.s());
    EXPECT_TRUE(now.outputs_failed);
    EXPECT_EQ(now.main_text, broken.s().output_error);
    EXPECT_FALSE(now.callback_text);
    EXPECT_TRUE(now.open_outputs.empty());
    EXPECT_EQ(now.reopen_count, 0u);
}

// A blank or default entry gets no mark. Other names are looked up in the start-up missing list
// first, then among the connected devices; a name in neither, such as "Gone", is not connected.
TEST(ConfigInputOutput, OutputMarks) {
    const std::vector<std::string> devices = {"Main", "USB Audio"};
    const std::vector<std::string> missing = {"Old Card"};
    struct Case {
        const char* entry;
        OutputMark mark;
    };
    const Case cases[] = {
        {"", OutputMark::None},
        {"USB Audio", OutputMark::None},
        {"(system default)", OutputMark::None},  // the default device is always there
        {"Old Card", OutputMark::NotFound},       // missing since start-up wins over not connected
        {"usb audio", OutputMark::NotConnected},  // names compare exactly
        {"Gone", OutputMark::NotConnected},
    };
    for (const Case& c : cases) EXPECT_EQ(output_mark(c.entry, devices, missing), c.mark) << c.entry;
}

// Blank and "(system default)" both stand for the default device before the comparison, so
// "(system default)" against "Main" is the same device when the default is "Main". With no default
// known the two still equal each other, and a named device still differs from them.
TEST(ConfigInputOutput, FlipFlopComparesTheDevicesTheFadersPlayOn) {
    struct Case {
        const char* a;
        const char* b;
        std::optional<std::string> default_output;
        bool on;
    };
    const Case cases[] = {
        {"", "", "Main", false},
        {"USB", "USB", "Main", false},
        {"USB", "Desk", "Main", true},
        {"", "USB", "Main", true},
        {"", "(system default)", "Main", false},  // both play on the default device
        {"(system default)", "Main", "Main", false},
        {"(system default)", "", std::nullopt, false},
        {"(system default)", "USB", std::nullopt, true},
    };
    for (const Case& c : cases) {
        // The two faders compared are entries 4 and 5; the other five stay blank and have no say.
        std::vector<std::string> outputs(7);
        outputs[4] = c.a;
        outputs[5] = c.b;
        EXPECT_EQ(flip_flop_on(outputs, c.default_output), c.on) << '"' << c.a << "\" / \"" << c.b << '"';
    }
    // An empty list has no entries 4 and 5 to read; both count as blank, hence as the same device,
    // and the line is off.
    EXPECT_FALSE(flip_flop_on({}, std::string("Main"))) << "missing entries count as blank";
}

TEST(ConfigPages, ClosedTexts) {
    EXPECT_EQ(rate_closed_text(std::nullopt), "Automatic");
    EXPECT_EQ(rate_closed_text(96000u), "96000 Hz");
    // Values match exactly, case included. Unknown ones fall back instead of being shown as they
    // are: "dx12" and "GL" both read Automatic, just as "Restart" with a capital below reads Fade
    // out.
    const std::pair<const char*, const char*> graphics[] = {
        {"vulkan", "Vulkan"}, {"gl", "OpenGL only"}, {"auto", "Automatic"}, {"", "Automatic"}, {"dx12", "Automatic"},
        {"GL", "Automatic"}};
    for (const auto& [value, shown] : graphics) EXPECT_EQ(graphics_closed_text(value), shown) << value;
    const std::pair<const char*, const char*> when[] = {
        {"restart", "Restart"}, {"stop", "Stop instantly"}, {"fade", "Fade out"}, {"Restart", "Fade out"}, {"", "Fade out"}};
    for (const auto& [value, shown] : when) EXPECT_EQ(when_playing_closed_text(value), shown) << value;
}

TEST(ConfigPages, TintsAndTheDailyExample) {
    // Each channel is scaled by 255 and written as two lowercase hex digits: 136 / 255 becomes 88.
    EXPECT_EQ(tint_text(1.0f, 136.0f / 255.0f, 0.0f), "#ff8800");
    EXPECT_EQ(tint_text(0.0f, 0.0f, 1.0f), "#0000ff");
    std::vector<std::string> tints = {"#112233"};
    // Padding fills up to four entries with blanks and keeps those already there in place.
    pad_tints(tints);
    EXPECT_EQ(tints, (std::vector<std::string>{"#112233", "", "", ""}));
    tints.push_back("x");
    pad_tints(tints);
    EXPECT_EQ(tints.size(), 5u) << "never shortened";

    const year_month_day day{year{2026}, month{3}, std::chrono::day{5}};
    // A rejected pattern falls back to day-month-year, whereas an empty one is accepted and leaves
    // just the extension.
    const std::pair<const char*, const char*> names[] = {
        {"%d-%m-%y", "today → 05-03-26.pls"},
        {"%d.%m", "today → 05.03.pls"},
        {"%Q", "today → 05-03-26.pls"},  // a pattern the formatter rejects
        {"", "today → .pls"},
    };
    for (const auto& [pattern, shown] : names) EXPECT_EQ(daily_example(pattern, day), shown) << pattern;
}

TEST(ConfigPages, RemoteStatusFollowsTheRunningServer) {
    test::FrameRig rig;
    EXPECT_EQ(remote_status_text(rig.s()), "Off");
    // `link` and `shared` refer to the same client counter. Moving `link` into the state does not
    // break that tie, so the count raised through `shared` shows up in the next status text.
    auto [link, shared] = remote::make_remote_cells("1234");
    link.remote_status = "http://127.0.0.1:8080";
    rig.s().remote = std::move(link);
    EXPECT_EQ(remote_status_text(rig.s()), "http://127.0.0.1:8080  ·  0 connected now");
    shared.client_count->fetch_add(2);
    EXPECT_EQ(remote_status_text(rig.s()), "http://127.0.0.1:8080  ·  2 connected now");
}

TEST(ConfigWindowRules, BodySizeAndTheSaveStatusRule) {
    struct Case {
        ImVec2 screen;
        ConfigTab tab;
        ImVec2 body;
    };
    // Each side is the smaller of a fixed limit and the screen less 20. The width limit is 920, or
    // 1380 for timed events, and the height limit 580: on 1200 x 700 the timed events page gets
    // 1180 x 580.
    const Case cases[] = {
        {{1600, 900}, ConfigTab::Options, {920, 580}},
        {{1600, 900}, ConfigTab::TimedEvents, {1380, 580}},
        {{800, 500}, ConfigTab::Options, {780, 480}},
        {{1200, 700}, ConfigTab::TimedEvents, {1180, 580}},
    };
    for (const Case& c : cases) {
        const ImVec2 got = config_body_min_size(c.screen, c.tab);
        EXPECT_EQ(got.x, c.body.x);
        EXPECT_EQ(got.y, c.body.y);
    }
    // Closing needs both a successful save and nothing further to tell. The restart text keeps the
    // window open although the save worked, so the notice stays readable.
    EXPECT_TRUE(window_closes_after_save(true, kSavedText));
    EXPECT_TRUE(window_closes_after_save(true, ""));
    EXPECT_FALSE(window_closes_after_save(true, kSavedRestartText));
    EXPECT_FALSE(window_closes_after_save(false, "Can't save x: y"));
}

}  // namespace
}  // namespace vyr::views
