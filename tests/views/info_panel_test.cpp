// The info panel's geometry and sizes as plain functions, and whole
// headless frames of the info panel and the clock bar over a real
// application state: what they paint where, and what they leave in the
// state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/drawn_text.h"
#include "support/headless_gui.h"
#include "views/info/info_panel.h"
#include "views/paint.h"

namespace vyr::test {
namespace {

using views::Rect;

Rect rect(float x0, float y0, float x1, float y1) { return Rect{ImVec2(x0, y0), ImVec2(x1, y1)}; }

TEST(InfoPanelLayout, BoxesFollowTheBand) {
    // A 1600 px band at scale 1: inner 1580 x (126 - 16).
    const auto b = views::info_panel_boxes(rect(0, 200, 1600, 326), 1.0f);
    const float wi = 1580, hi = 110;
    EXPECT_FLOAT_EQ(b.inner.min.x, 10);
    EXPECT_FLOAT_EQ(b.inner.min.y, 208);
    EXPECT_FLOAT_EQ(b.inner.max.y, 318);
    EXPECT_FLOAT_EQ(b.on_air.width(), 0.35f * wi);
    EXPECT_FLOAT_EQ(b.on_air.height(), 0.3f * hi);
    const float vw = (0.35f * wi - 24) / 4;
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(b.values[k].min.x, 10 + k * (vw + 8));
        EXPECT_FLOAT_EQ(b.values[k].width(), vw);
        EXPECT_FLOAT_EQ(b.values[k].min.y, b.on_air.max.y + 6);
        EXPECT_FLOAT_EQ(b.values[k].max.y, 318);
    }
    // The last value box ends where the on-air box does.
    EXPECT_NEAR(b.values[3].max.x, b.on_air.max.x, 1e-3);
    EXPECT_FLOAT_EQ(b.clock.min.x, b.on_air.max.x + 8);
    EXPECT_FLOAT_EQ(b.clock.width(), 0.26f * wi);
    EXPECT_FLOAT_EQ(b.clock.height(), hi);
    EXPECT_FLOAT_EQ(b.title.min.x, b.clock.max.x + 8);
    EXPECT_FLOAT_EQ(b.title.max.x, 1590);
}

TEST(InfoPanelLayout, ValueSizes) {
    // Narrow enough that the width decides.
    const Rect box = rect(0, 0, 60, 50);
    const float four = 0.92f * 60 / (4 * 0.56f);
    struct Case {
        const char* text;
        float size;
    } cases[] = {
        {"1", four}, {"0:08", four}, {"--:--", 0.92f * 60 / (5 * 0.56f)}, {"10:07:09", 0.92f * 60 / (8 * 0.56f)},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(views::value_text_size(box, c.text), c.size) << c.text;
    EXPECT_FLOAT_EQ(views::value_text_size(rect(0, 0, 600, 50), "1:01"), 0.62f * 50);  // a wide box: the height
    EXPECT_FLOAT_EQ(views::value_text_size(rect(0, 0, 2, 2), "12:00:00"), 4.0f);  // never below 4
    EXPECT_FLOAT_EQ(views::clock_text_size(rect(0, 0, 400, 100), 110, "3:07:09pm"), std::min(55.0f, 400 / (9 * 0.56f)));
}

TEST(InfoPanelLayout, IntroBar) {
    struct Case {
        const char* name;
        std::optional<double> item, deck;
        double seconds;
        std::optional<float> fraction;
    } cases[] = {
        {"none", {}, {}, 100, std::nullopt},
        {"the deck's when the item has none", {}, 25.0, 100, 0.25f},
        {"the item's wins", 10.0, 25.0, 100, 0.1f},
        {"longer than the sound", 200.0, {}, 100, 1.0f},
        {"zero", 0.0, {}, 100, 0.0f},
        {"an empty sound", 5.0, {}, 0.0, 1.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(views::intro_fraction(c.item, c.deck, c.seconds), c.fraction) << c.name;
}

TEST(InfoPanelLayout, TitleLinesShrinkInStepsDownToSixTenths) {
    struct Case {
        const char* name;
        size_t lines;
        float height;  // available
        float factor;
    } cases[] = {
        {"fits", 3, 1000, 1.0f},
        {"one step", 2, 2 * 20 * 0.95f + 2 * 2 * 0.95f, 0.95f},
        {"stops at 0.6", 6, 10, 0.6f},
        {"no lines", 0, 0, 1.0f},
    };
    for (const auto& c : cases) {
        int layouts = 0;
        const float f = views::title_fit_factor(c.lines, c.height, 1.0f, [&](size_t, float factor) {
            ++layouts;
            return 20.0f * factor;
        });
        EXPECT_NEAR(f, c.factor, 1e-6) << c.name;
        EXPECT_LE(layouts, int(9 * c.lines)) << c.name;
    }
}

// A state on the test device inside a headless GUI whose one full-window
// host window the views draw into.
struct PanelFrame {
    FrameRig rig{FrameRigOptions{"clock_24h=true"}};
    HeadlessGui gui{ImVec2(1600, 900)};
    Rect band = rect(0, 200, 1600, 326);
    Rect bar = rect(8, 760, 1592, 820);

    void frame(bool clock_bar = false) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 900));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            views::draw_info_panel(rig.s(), band, 1.0f);
            if (clock_bar) views::draw_clock_bar(rig.s(), bar, 1.0f);
            ImGui::End();
        });
    }
    int in(ImU32 colour, Rect r) { return gui.count_vertices(colour, r.min, r.max); }
};

TEST(InfoPanelFrame, PaintsTheBandAndItsBoxesWithTheFrameTexts) {
    PanelFrame p;
    open_playlist(p.rig, playlist_of(3));
    p.rig.s().player.playout_mode = player::PlayoutMode::Manual;
    playlist::CueInfo cue;
    cue.intro = 10.0;
    put_sound(p.rig, 4, flat_sound(48000 * 2), 0, cue);
    p.rig.s().player.playlist->items[0].state = playlist::ItemState::in_player(4);
    p.rig.s().decks[4].control()->request_start(false, kNone64);
    p.rig.advance(20);
    p.frame();

    const auto boxes = views::info_panel_boxes(p.band, 1.0f);
    EXPECT_GT(p.in(views::rgb(10, 20, 150), p.band), 0);       // the band
    EXPECT_GT(p.in(views::rgb(40, 60, 170), boxes.clock), 0);  // a framed panel
    EXPECT_GT(p.in(views::rgb(60, 60, 60), boxes.on_air), 0);  // the dark well
    // Inside the intro the third value is amber, and so is the intro bar.
    EXPECT_GT(p.in(views::kAmber, boxes.values[2]), 0);
    EXPECT_GT(p.in(views::kAmber, boxes.on_air), 0);
    EXPECT_EQ(p.in(views::kAmber, boxes.values[0]), 0);
    // The frame's texts are the builder's for this state.
    EXPECT_EQ(p.rig.s().info_panel.texts, control::build_info_texts(p.rig.s()));
    EXPECT_EQ(p.rig.s().info_panel.clock_top_line, "Down  ·  test.pltxt");

    // Nothing on air: an empty well and no amber at all.
    reset_deck(p.rig.s().decks, p.rig.s().share(), 4);
    p.frame();
    EXPECT_EQ(p.in(views::kAmber, p.band), 0);
    EXPECT_EQ(p.rig.s().info_panel.texts.title, std::vector<std::string>{"Nothing on air"});
}

TEST(InfoPanelFrame, AStatusMessageIsAlertRed) {
    PanelFrame p;
    p.rig.s().set_status("Audio device opened");
    p.frame();
    const auto boxes = views::info_panel_boxes(p.band, 1.0f);
    EXPECT_GT(p.in(views::kAlertRed, boxes.clock), 0);
    p.rig.s().status_message.reset();
    p.frame();
    EXPECT_EQ(p.in(views::kAlertRed, boxes.clock), 0);
    EXPECT_GT(p.in(views::kLabelBlue, boxes.clock), 0);
}

// The status line shows how a long message begins, which says what it is
// about, and ends in "…"; hovering it shows it whole. One that fits stays
// centred.
TEST(InfoPanelFrame, AStatusTooLongForItsBoxKeepsItsBeginningAndEndsInAnEllipsis) {
    PanelFrame p;
    test::give_default_font_an_ellipsis();
    const auto box = views::info_panel_boxes(p.band, 1.0f).clock;
    p.rig.s().set_status(
        "Can't read /home/presenter/.local/share/vyr/vyr_settings.txt: File is larger than 16 MB. The file was "
        "moved to /home/presenter/.local/share/vyr/vyr_settings.txt.bak.");
    p.frame();
    const test::DrawnText red = test::drawn_text_anywhere(views::kAlertRed);
    const std::string whole = test::without_spaces(p.rig.s().info_panel.clock_top_line);
    ASSERT_TRUE(whole.starts_with("Time\u00b7Can'tread/home/presenter/"));
    ASSERT_TRUE(red.text.ends_with("\u2026")) << red.text;
    const std::string kept = red.text.substr(0, red.text.size() - 3);
    EXPECT_GT(kept.size(), 20u);
    EXPECT_TRUE(whole.starts_with(kept)) << red.text;
    EXPECT_GT(red.first_centre.x, box.min.x + 3.0f);
    EXPECT_LT(red.right, box.max.x - 3.0f);

    p.gui.mouse_at(ImVec2(red.first_centre.x + 20.0f, red.first_centre.y));
    p.frame();
    p.frame();  // a tooltip takes its size in its first frame, shows in the next
    EXPECT_EQ(test::tooltip_text(), whole);
    p.gui.mouse_away();

    p.rig.s().set_status("Saved");
    p.frame();
    const test::DrawnText fits = test::drawn_text_anywhere(views::kAlertRed);
    EXPECT_EQ(fits.text, test::without_spaces(p.rig.s().info_panel.clock_top_line));
    const float middle = 0.5f * (box.min.x + box.max.x);
    EXPECT_NEAR(middle - fits.first_centre.x, fits.right - middle, 8.0f);
}

TEST(ClockBarFrame, DateWithoutAPlaceAndNoWeatherThread) {
    PanelFrame p;
    p.rig.set_wall_clock(kRigUnixBase);
    p.frame(true);
    EXPECT_FALSE(p.rig.s().weather_started);
    EXPECT_EQ(p.rig.s().info_panel.side_text, "Monday 14 December");
    // Every text lies inside the bar, the countdown's digits amber at 09:00.
    EXPECT_GT(p.in(views::kAmber, p.bar), 0);
    EXPECT_EQ(p.in(views::kAmber, rect(0, 0, 1600, p.bar.min.y)) - p.in(views::kAmber, p.band), 0);
    EXPECT_GT(p.in(views::kLabelBlue, p.bar), 0);
    const auto& texts = p.rig.s().info_panel.clock_texts;
    EXPECT_EQ(texts[1].runs[0].text, "9 o'clock");
    EXPECT_EQ(texts[2].runs[0].text, "60:00");
    EXPECT_EQ(texts[3].runs[0].text, "09:00:00");

    // In the hour's last minute the countdown turns red.
    p.rig.set_wall_clock(kRigUnixBase + 59 * 60);
    p.frame(true);
    EXPECT_EQ(texts[2].runs[0].text, "1:00");
    EXPECT_GT(p.in(views::kCountdownRed, p.bar), 0);
    EXPECT_EQ(p.in(views::kAmber, p.bar), 0);
}

TEST(ClockBarFrame, ANarrowBarShrinksTheTextsAtMostToHalf) {
    PanelFrame p;
    p.bar = rect(8, 760, 1592, 820);
    p.frame(true);
    const float full = p.rig.s().info_panel.clock_texts[3].runs[0].size;
    EXPECT_FLOAT_EQ(full, 0.62f * 60);
    p.bar = rect(8, 760, 60, 820);
    p.frame(true);
    EXPECT_FLOAT_EQ(p.rig.s().info_panel.clock_texts[3].runs[0].size, full * 0.5f);
}

}  // namespace
}  // namespace vyr::test
