// The painting helpers: tone colours and the tint rule, the rounded rim,
// the meter's segments, the shadow offset, and what a tone button and the
// gradient fill put into a draw list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/headless_gui.h"
#include "views/paint.h"

namespace vyr::views {
namespace {

TEST(Paint, TintRule) {
    struct Case {
        ImU32 colour;
        Stops expected;
    };
    const Case cases[] = {
        // A neutral grey of any level but black gives the plain grey stops.
        {rgb(128, 128, 128), {rgb(200, 200, 200), rgb(130, 130, 130), rgb(80, 80, 80)}},
        {rgb(255, 255, 255), {rgb(200, 200, 200), rgb(130, 130, 130), rgb(80, 80, 80)}},
        {rgb(3, 3, 3), {rgb(200, 200, 200), rgb(130, 130, 130), rgb(80, 80, 80)}},
        // Pure red keeps its hue over the grey floor.
        {rgb(255, 0, 0), {rgb(255, 70, 70), rgb(255, 46, 46), rgb(202, 28, 28)}},
        // Black has no luminance: only the 35 % floor is left.
        {rgb(0, 0, 0), {rgb(70, 70, 70), rgb(46, 46, 46), rgb(28, 28, 28)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tone_stops(Tone::tinted(c.colour)), c.expected) << std::hex << c.colour;
        EXPECT_EQ(tint_stops(c.colour, 200, 130, 80), c.expected);
    }
}

TEST(Paint, FixedTonesAndHoverLightening) {
    EXPECT_EQ(tone_stops(ToneKind::Grey), (Stops{rgb(200, 200, 200), rgb(130, 130, 130), rgb(80, 80, 80)}));
    EXPECT_EQ(tone_stops(ToneKind::Blue), (Stops{rgb(110, 150, 255), rgb(30, 80, 230), rgb(10, 40, 160)}));
    EXPECT_EQ(tone_stops(ToneKind::Red), (Stops{rgb(255, 140, 140), rgb(200, 50, 50), rgb(120, 20, 20)}));
    EXPECT_EQ(tone_stops(ToneKind::Sky), (Stops{rgb(150, 190, 255), rgb(70, 130, 220), rgb(30, 70, 150)}));
    // Hovering lightens only the upper two stops: 15 % and 10 % to white.
    const Stops hov = hovered_stops(tone_stops(ToneKind::Grey));
    EXPECT_EQ(hov.top, rgb(208, 208, 208));     // 200 + 55 × 0.15 = 208.25
    EXPECT_EQ(hov.middle, rgb(143, 143, 143));  // 130 + 125 × 0.10 = 142.5 -> 143 (half away from zero)
    EXPECT_EQ(hov.bottom, rgb(80, 80, 80));
}

TEST(Paint, GradientBlendsThroughTheMiddleStop) {
    const Stops s{rgb(200, 0, 0), rgb(100, 100, 0), rgb(0, 0, 200)};
    struct Case {
        float t;
        ImU32 expected;
    };
    const Case cases[] = {
        {0.0f, rgb(200, 0, 0)}, {0.25f, rgb(150, 50, 0)}, {0.5f, rgb(100, 100, 0)},
        {1.0f, rgb(0, 0, 200)}, {-3.0f, rgb(200, 0, 0)},  {7.0f, rgb(0, 0, 200)},
    };
    for (const auto& c : cases) EXPECT_EQ(gradient_at(s, c.t), c.expected) << c.t;
}

TEST(Paint, RoundedRim) {
    // Clockwise from the top-right arc, 7 points per corner.
    const Rect r{ImVec2(10, 20), ImVec2(110, 60)};
    auto rim = rounded_rim(r, 8.0f);
    EXPECT_NEAR(rim[0].x, 102.0f, 1e-4);  // top edge, right end
    EXPECT_NEAR(rim[0].y, 20.0f, 1e-4);
    EXPECT_NEAR(rim[6].x, 110.0f, 1e-4);  // right edge, top end
    EXPECT_NEAR(rim[6].y, 28.0f, 1e-4);
    EXPECT_NEAR(rim[7].x, 110.0f, 1e-4);  // right edge, bottom end
    EXPECT_NEAR(rim[7].y, 52.0f, 1e-4);
    EXPECT_NEAR(rim[21].x, 10.0f, 1e-4);  // left edge, bottom end of the last arc
    EXPECT_NEAR(rim[21].y, 28.0f, 1e-4);
    EXPECT_NEAR(rim[27].x, 18.0f, 1e-4);  // top edge, left end
    EXPECT_NEAR(rim[27].y, 20.0f, 1e-4);

    struct Case {
        const char* what;
        Rect rect;
        float radius;
        float expected;  // the radius used: distance of rim[0] from the top-right corner along x
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"larger than half the height: a pill", {ImVec2(0, 0), ImVec2(100, 20)}, 50.0f, 10.0f},
        {"not a number takes the limit", {ImVec2(0, 0), ImVec2(100, 20)}, nan, 10.0f},
        {"negative is none", {ImVec2(0, 0), ImVec2(100, 20)}, -4.0f, 0.0f},
        {"zero height", {ImVec2(0, 0), ImVec2(100, 0)}, 6.0f, 0.0f},
    };
    for (const auto& c : cases) {
        auto p = rounded_rim(c.rect, c.radius);
        EXPECT_NEAR(c.rect.max.x - p[0].x, c.expected, 1e-4) << c.what;
        for (const auto& v : p) {
            EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y)) << c.what;
            EXPECT_GE(v.y, c.rect.min.y - 1e-4) << c.what;
            EXPECT_LE(v.y, c.rect.max.y + 1e-4) << c.what;
        }
    }
}

TEST(Paint, MeterSegments) {
    struct Case {
        float level;
        int lit;  // segments 0..lit-1 are lit, the rest not
    };
    const Case cases[] = {{0.0f, 0}, {0.5f, 15}, {0.51f, 16}, {1.0f, 30}, {-1.0f, 0}, {2.0f, 30}};
    for (const auto& c : cases)
        for (int i = 0; i < kMeterSegments; ++i) EXPECT_EQ(meter_segment_lit(i, c.level), i < c.lit) << c.level << " " << i;
    // Segments 0-21 green, 22-27 yellow, 28-29 red: 21/30 and 27/30 equal
    // the thresholds and do not pass them.
    for (int i = 0; i < kMeterSegments; ++i) {
        const ImU32 expected = i <= 21 ? rgb(40, 210, 60) : i <= 27 ? rgb(255, 255, 0) : rgb(255, 0, 0);
        EXPECT_EQ(meter_segment_colour(i, true), expected) << i;
    }
    EXPECT_EQ(meter_segment_colour(0, false), rgb(10, 50, 15));
    EXPECT_EQ(meter_segment_colour(25, false), rgb(70, 55, 10));
    EXPECT_EQ(meter_segment_colour(29, false), rgb(60, 10, 10));
}

TEST(Paint, ShadowOffsetAndCornerRadius) {
    EXPECT_FLOAT_EQ(shadow_offset(36.0f), 2.0f);
    EXPECT_FLOAT_EQ(shadow_offset(9.0f), 1.0f);
    EXPECT_FLOAT_EQ(shadow_offset(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(corner_radius(2.5f), 3.0f);
    EXPECT_FLOAT_EQ(corner_radius(1000.0f), 255.0f);
    EXPECT_FLOAT_EQ(corner_radius(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(corner_radius(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// The draw lists a frame leaves behind.
class PaintFrame : public ::testing::Test {
protected:
    test::HeadlessGui gui{ImVec2(400, 300)};

    // Runs `body` inside a full-window host window.
    void in_window(const std::function<void()>& body) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            body();
            ImGui::End();
        });
    }
};

TEST_F(PaintFrame, GradientIsOneFanOf29Vertices) {
    const Stops s{rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)};
    in_window([&] {
        ImDrawList* d = ImGui::GetWindowDrawList();
        const int before = d->VtxBuffer.Size;
        const int idx_before = d->IdxBuffer.Size;
        paint_gradient_rect(d, {ImVec2(10, 10), ImVec2(110, 50)}, 6.0f, s);
        EXPECT_EQ(d->VtxBuffer.Size - before, 29);
        EXPECT_EQ(d->IdxBuffer.Size - idx_before, 28 * 3);
        // The centre is the middle stop; the top edge the top stop.
        EXPECT_EQ(d->VtxBuffer[before].col, rgb(0, 255, 0));
        EXPECT_EQ(d->VtxBuffer[before + 1].col, rgb(255, 0, 0));
        // A zero-height rectangle still paints without dividing by zero.
        paint_gradient_rect(d, {ImVec2(10, 10), ImVec2(110, 10)}, 6.0f, s);
        EXPECT_EQ(d->VtxBuffer.Size - before, 58);
    });
}

TEST_F(PaintFrame, ToneButtonFaceHoverDownAndLabel) {
    const Rect r{ImVec2(20, 20), ImVec2(120, 60)};
    // Unlabelled: the face and the gloss but no text (no glyph quads).
    in_window([&] { paint_tone_button(ImGui::GetWindowDrawList(), r, "", 19.0f, ToneKind::Grey, false, false, 1.0f); });
    EXPECT_GT(gui.count_vertices(rgb(200, 200, 200)), 0);
    EXPECT_EQ(gui.count_vertices(kWhite), 0);
    EXPECT_GT(gui.count_vertices(rgb(255, 255, 255, 28)), 0);  // the gloss

    // Hovered: the top stop lightened; held down: back to plain and shifted.
    in_window([&] { paint_tone_button(ImGui::GetWindowDrawList(), r, "", 19.0f, ToneKind::Grey, true, false, 1.0f); });
    EXPECT_GT(gui.count_vertices(rgb(208, 208, 208)), 0);
    EXPECT_EQ(gui.count_vertices(rgb(200, 200, 200)), 0);
    in_window([&] { paint_tone_button(ImGui::GetWindowDrawList(), r, "", 19.0f, ToneKind::Grey, true, true, 1.0f); });
    EXPECT_EQ(gui.count_vertices(rgb(208, 208, 208)), 0);
    EXPECT_EQ(gui.count_vertices(rgb(25, 25, 25), ImVec2(20, 20), ImVec2(20.5f, 60)), 0);  // moved right by 1
    EXPECT_GT(gui.count_vertices(rgb(25, 25, 25), ImVec2(21, 21), ImVec2(121, 61)), 0);

    // A label: white glyphs over black shadow glyphs; grey on Dim.
    in_window([&] { paint_tone_button(ImGui::GetWindowDrawList(), r, "Play", 19.0f, ToneKind::Green, false, false, 1.0f); });
    EXPECT_GT(gui.count_vertices(kWhite), 0);
    EXPECT_GT(gui.count_vertices(rgb(0, 0, 0, 200)), 0);
    in_window([&] { paint_tone_button(ImGui::GetWindowDrawList(), r, "Play", 19.0f, ToneKind::Dim, false, false, 1.0f); });
    EXPECT_EQ(gui.count_vertices(kWhite), 0);
    EXPECT_GT(gui.count_vertices(rgb(150, 150, 150)), 0);
}

TEST_F(PaintFrame, ToneButtonActsOnThePressInsideAnEnabledArea) {
    const Rect r{ImVec2(20, 20), ImVec2(120, 60)};
    int presses = 0;
    bool disabled = false;
    auto body = [&] {
        ImGui::BeginDisabled(disabled);
        if (tone_button(r, "Go", 19.0f, ToneKind::Blue, 1.0f).pressed) ++presses;
        ImGui::EndDisabled();
    };
    gui.mouse_at(ImVec2(50, 40));
    in_window(body);
    gui.button(0, true);
    in_window(body);
    EXPECT_EQ(presses, 1);  // on the press, before any release
    in_window(body);        // held: no second press
    gui.button(0, false);
    in_window(body);
    EXPECT_EQ(presses, 1);

    // Outside the button, or in a disabled area: nothing.
    gui.mouse_at(ImVec2(200, 200));
    gui.button(0, true);
    in_window(body);
    gui.button(0, false);
    in_window(body);
    disabled = true;
    gui.mouse_at(ImVec2(50, 40));
    gui.button(0, true);
    in_window(body);
    gui.button(0, false);
    in_window(body);
    EXPECT_EQ(presses, 1);
}

TEST_F(PaintFrame, LevelMeterAndWells) {
    in_window([&] {
        ImDrawList* d = ImGui::GetWindowDrawList();
        paint_level_meter(d, {ImVec2(0, 0), ImVec2(298, 10)}, 0.5f, 1.0f);
        paint_dark_well(d, {ImVec2(0, 100), ImVec2(100, 150)}, 1.0f);
        paint_framed_panel(d, {ImVec2(200, 100), ImVec2(300, 150)}, 1.0f);
    });
    // 15 lit green segments of 4 vertices each; the unlit greens are 7.
    EXPECT_EQ(gui.count_vertices(rgb(40, 210, 60)), 15 * 4);
    EXPECT_EQ(gui.count_vertices(rgb(10, 50, 15)), 7 * 4);
    EXPECT_EQ(gui.count_vertices(rgb(255, 255, 0)), 0);
    // Segment width (298 - 29 × 2) / 30 = 8: segment 1 starts at x = 10.
    EXPECT_EQ(gui.count_vertices(rgb(40, 210, 60), ImVec2(10, 0), ImVec2(18, 10)), 4);
    EXPECT_GT(gui.count_vertices(rgb(60, 60, 60)), 0);
    EXPECT_GT(gui.count_vertices(rgb(0, 0, 0)), 0);
    EXPECT_GT(gui.count_vertices(rgb(40, 60, 170)), 0);
    EXPECT_GT(gui.count_vertices(rgb(18, 34, 120)), 0);
}

}  // namespace
}  // namespace vyr::views
