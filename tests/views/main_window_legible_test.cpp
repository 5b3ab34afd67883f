// The main window read as a presenter reads it at the smallest window:
// every glyph of a headless frame at 1100 × 620 measured from the draw
// lists (its quad against the glyph it was baked as), and the small labels
// drawn over colours the user picks (the port's key hint, the Button Box
// tile's number) against what lies under them.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/ui_fonts.h"
#include "app/visual_text.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/drawn_glyphs.h"
#include "support/headless_gui.h"
#include "support/system_fonts.h"
#include "views/main_layout.h"
#include "views/main_window.h"
#include "views/ports/ports_strip.h"

namespace vyr::views {
namespace {

using test::colour_beneath;
using test::contrast;
using test::drawn_glyphs;
using test::DrawnGlyph;
using test::flat_sound;
using test::put_sound;
using test::Rgba;
using test::unpack;

class SmallestWindow : public ::testing::Test {
protected:
    test::FrameRig rig;
    test::HeadlessGui gui{ImVec2(1100, 620)};

    app::AppState& s() { return rig.s(); }
    // A full window: a sound in every port, one playing, a playlist.
    void fill() {
        for (size_t d = 0; d < 4; ++d) put_sound(rig, d, flat_sound(48000 * 5));
        test::open_playlist(rig, test::playlist_of(12));
        test::play_on_deck(rig, 1, 48000 * 5);
    }
    void draw() {
        for (int i = 0; i < 3; ++i) gui.frame([this] { draw_main_window(s()); });
    }
};

TEST_F(SmallestWindow, NoTextIsDrawnBelowTheLegibleSize) {
    fill();
    draw();
    const std::vector<DrawnGlyph> glyphs = drawn_glyphs();
    ASSERT_GT(glyphs.size(), 200u) << "the frame drew next to no text";
    std::string small;
    for (const DrawnGlyph& g : glyphs)
        if (g.px < app::kMinTextPx - 0.05f) {
            char utf8[5] = {};
            ImTextCharToUtf8(utf8, g.codepoint);
            small += std::string(utf8) + " (" + std::to_string(g.px) + " px at " + std::to_string(int(g.min.x)) + "," +
                     std::to_string(int(g.min.y)) + ") ";
        }
    EXPECT_TRUE(small.empty()) << small;
}

// The voice-track view's timeline ruler under its lanes: each time label
// whole (not cut by the canvas), at the size floor, and standing out from
// the black beneath it.
TEST_F(SmallestWindow, TheVoiceTrackRulerLabelsAreLegible) {
    fill();
    s().right_pane = app::PaneKind::Production;
    s().production_view.voice_mode = true;
    draw();
    const MainLayout layout =
        main_layout(Rect{ImVec2(0, 0), ImVec2(1100, 620)}, longest_port_list(s()), s().settings.clock_bar);
    // The ruler reads "-0:20.0", "-0:10.0", "0:00.0" …: its colons are the
    // only ones drawn in the pane's lower half at this view; its labels are
    // the glyphs on their line.
    const float lower = 0.5f * (layout.right_pane.min.y + layout.right_pane.max.y);
    const std::vector<DrawnGlyph> glyphs = drawn_glyphs();
    const auto colon = std::find_if(glyphs.begin(), glyphs.end(), [&](const DrawnGlyph& g) {
        return g.codepoint == ':' && contains(layout.right_pane, g.min) && g.min.y >= lower;
    });
    ASSERT_NE(colon, glyphs.end()) << "no ruler label drawn";
    int labels = 0;
    std::string faults;
    for (const DrawnGlyph& g : glyphs) {
        if (g.list != colon->list || !contains(layout.right_pane, g.min) || std::abs(g.max.y - colon->max.y) > 6.0f)
            continue;
        labels += g.codepoint == ':';
        const ImVec2 mid((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2);
        const Rgba under = colour_beneath(g.list, g.first_index, mid);
        const double c = contrast(test::over(unpack(g.colour), under), under);
        if (g.cut() || g.px < app::kMinTextPx - 0.05f || c < 4.5) {
            char utf8[5] = {};
            ImTextCharToUtf8(utf8, g.codepoint);
            faults += std::string(utf8) + (g.cut() ? " cut," : "") + " " + std::to_string(g.px) + " px, contrast " +
                      std::to_string(c) + "; ";
        }
    }
    EXPECT_GE(labels, 3) << "a ruler of 60 s shows a label every 10 s";
    EXPECT_TRUE(faults.empty()) << faults;
}

// The port's "F5"…"F8" over its key cap, on the usual grey frame and on a
// frame tinted white, yellow or black.
TEST_F(SmallestWindow, TheKeyHintsStandOutFromTheirCaps) {
    fill();
    for (const char* tint : {"", "#ffffff", "#ffff00", "#000000"}) {
        SCOPED_TRACE(std::string("tint ") + (*tint ? tint : "none"));
        for (auto& t : s().settings.port_tints) t = tint;
        draw();
        const std::vector<DrawnGlyph> glyphs = drawn_glyphs();
        for (int port = 0; port < 4; ++port) {
            const ImWchar digit = ImWchar('5' + port);
            const auto at = std::adjacent_find(glyphs.begin(), glyphs.end(), [&](const DrawnGlyph& a, const DrawnGlyph& b) {
                return a.codepoint == 'F' && b.codepoint == digit && a.list == b.list;
            });
            ASSERT_NE(at, glyphs.end()) << "no F" << char(digit) << " drawn";
            // Under the middle of the letter's box, where the cap shows through.
            const ImVec2 mid((at->min.x + at->max.x) / 2, (at->min.y + at->max.y) / 2);
            const Rgba under = colour_beneath(at->list, at->first_index, mid);
            const Rgba text = unpack(at->colour);
            EXPECT_GE(contrast(text, under), 4.5)
                << "F" << char(digit) << " text " << text.r << "," << text.g << "," << text.b << " on " << under.r
                << "," << under.g << "," << under.b;
        }
    }
}

// Each Button Box tile's number over its tile, on tiles of the colours a
// user gives them: light, mid, dark, saturated, shaded both ways, and the
// empty tile.
TEST_F(SmallestWindow, TheTileNumbersStandOutFromTheirTiles) {
    using buttonbox::Shade;
    using Colour = buttonbox::Rgba;
    fill();
    ASSERT_EQ(s().right_pane, app::PaneKind::ButtonBox);
    const struct {
        const char* name;
        bool empty;
        Colour from, to;
        Shade shade;
    } looks[] = {
        {"empty tile", true, {}, {}, Shade::Solid},
        {"the new button's shade", false, buttonbox::Button{}.colour1, buttonbox::Button{}.colour2, Shade::TopBottom},
        {"white", false, {255, 255, 255, 255}, {}, Shade::Solid},
        {"pale yellow", false, {255, 250, 190, 255}, {}, Shade::Solid},
        {"light grey", false, {200, 200, 200, 255}, {}, Shade::Solid},
        {"mid grey", false, {120, 120, 120, 255}, {}, Shade::Solid},
        {"black", false, {0, 0, 0, 255}, {}, Shade::Solid},
        {"red", false, {255, 0, 0, 255}, {}, Shade::Solid},
        {"green", false, {0, 255, 0, 255}, {}, Shade::Solid},
        {"blue", false, {0, 0, 255, 255}, {}, Shade::Solid},
        {"yellow", false, {255, 255, 0, 255}, {}, Shade::Solid},
        {"cyan", false, {0, 255, 255, 255}, {}, Shade::Solid},
        {"magenta", false, {255, 0, 255, 255}, {}, Shade::Solid},
        {"orange", false, {255, 140, 0, 255}, {}, Shade::Solid},
        {"white to black, left to right", false, {255, 255, 255, 255}, {0, 0, 0, 255}, Shade::LeftRight},
        {"white to black, top to bottom", false, {255, 255, 255, 255}, {0, 0, 0, 255}, Shade::TopBottom},
        {"black to white, top to bottom", false, {0, 0, 0, 255}, {255, 255, 255, 255}, Shade::TopBottom},
    };
    const MainLayout layout =
        main_layout(Rect{ImVec2(0, 0), ImVec2(1100, 620)}, longest_port_list(s()), s().settings.clock_bar);
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        for (buttonbox::Button& b : s().top_box.buttons) {
            b = buttonbox::Button{};
            if (look.empty) continue;
            // A caption without digits, so the pane's only digits are the numbers.
            b.kind = buttonbox::ButtonKind::Audio;
            b.path = "/sounds/jingle.wav";
            b.label = "Jingle";
            b.colour1 = look.from;
            b.colour2 = look.to;
            b.shade = look.shade;
        }
        draw();
        const std::vector<DrawnGlyph> glyphs = drawn_glyphs();
        std::vector<std::string> numbers;
        double worst = 100;
        std::string worst_at;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const DrawnGlyph& g = glyphs[i];
            if (g.codepoint < '0' || g.codepoint > '9' || !contains(layout.right_pane, g.min)) continue;
            // A digit drawn right after another and beside it goes on the same number.
            const DrawnGlyph* before = i > 0 ? &glyphs[i - 1] : nullptr;
            if (before && before->list == g.list && before->codepoint >= '0' && before->codepoint <= '9' &&
                std::abs(before->min.y - g.min.y) < 1 && std::abs(g.min.x - before->max.x) < 3 &&
                contains(layout.right_pane, before->min))
                numbers.back() += char(g.codepoint);
            else
                numbers.push_back(std::string(1, char(g.codepoint)));
            EXPECT_GE(g.px, app::kMinTextPx - 0.05f) << "tile " << numbers.back();
            const ImVec2 mid((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2);
            const Rgba under = colour_beneath(g.list, g.first_index, mid);
            // The text as it lands: laid over the tile by its own alpha.
            const Rgba text = test::over(unpack(g.colour), under);
            const double c = contrast(text, under);
            if (c < worst) {
                worst = c;
                const auto rgb = [](const Rgba& c) {
                    return std::to_string(int(c.r)) + "," + std::to_string(int(c.g)) + "," + std::to_string(int(c.b));
                };
                worst_at = "tile " + numbers.back() + ": text " + rgb(text) + " on " + rgb(under);
            }
        }
        ASSERT_EQ(numbers.size(), size_t(buttonbox::kButtonsPerBox));
        for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], std::to_string(i + 1));
        EXPECT_GE(worst, 4.5) << worst_at;
    }
}

// Titles that run right to left, in playlist rows drawn with the system's
// fonts: each is drawn in the order a reader reads it when the glyphs go
// down left to right, Arabic letters in their joined forms, and every glyph
// is one the atlas holds (never the missing-glyph mark).
TEST_F(SmallestWindow, RightToLeftTitlesAreDrawnJoinedInReadingOrder) {
    test::SystemFonts fonts;
    ASSERT_TRUE(fonts.installed()) << "no scalable system font";
    struct Case {
        const char* what;
        std::string title;
        std::u32string drawn;  // left to right, spaces left out
    };
    const Case cases[] = {
        // سلام فيروز: the second word on the left, each joined: feh
        // initial, yeh medial, reh final, waw and zain alone; seen initial,
        // lam-alef as one final glyph, meem alone.
        {"Arabic", "سلام فيروز", U"\uFEAF\uFEED\uFEAE\uFEF4\uFED3\uFEE1\uFEFC\uFEB3"},
        {"Hebrew", "שלום עולם", U"םלועםולש"},
    };
    auto pl = test::playlist_of(12);
    for (size_t i = 0; i < std::size(cases); ++i) pl.items[i].title = cases[i].title;
    // Far too long for its column: it begins at its right end, so it is cut
    // at its end with "…" rather than clipped at its beginning.
    std::string longest = "ראשון";
    for (int i = 0; i < 30; ++i) longest += " מילה";
    pl.items[std::size(cases)].title = longest + " אחרון";
    for (size_t d = 0; d < 4; ++d) put_sound(rig, d, flat_sound(48000 * 5));
    test::open_playlist(rig, std::move(pl));
    // As the program runs: new characters are baked between frames.
    for (int i = 0; i < 4; ++i) {
        gui.frame([this] { draw_main_window(s()); });
        fonts.between_frames();
    }
    gui.frame([this] { draw_main_window(s()); });
    const std::vector<DrawnGlyph> glyphs = drawn_glyphs();
    std::map<const ImDrawList*, std::u32string> by_list;
    for (const DrawnGlyph& g : glyphs)
        if (g.codepoint != ' ') by_list[g.list] += char32_t(g.codepoint);
    for (const Case& c : cases) {
        bool found = false;
        for (const auto& [list, text] : by_list) found = found || text.find(c.drawn) != std::u32string::npos;
        EXPECT_TRUE(found) << c.what << ": the title is not drawn joined in reading order";
    }
    // Read left to right: the mark, the words kept, the first word last.
    bool beginning = false, end = false;
    for (const auto& [list, text] : by_list) {
        const size_t first = text.find(U"ןושאר");
        beginning = beginning || (first != std::u32string::npos && first > 0 && text.rfind(U'…', first) != std::u32string::npos &&
                                  text.find(U"הלימ") < first);
        end = end || text.find(U"ןורחא") != std::u32string::npos;
    }
    EXPECT_TRUE(beginning) << "the long title's first word and the cut mark";
    EXPECT_FALSE(end) << "the long title's last word is what was cut";
    for (const DrawnGlyph& g : glyphs) EXPECT_NE(g.codepoint, 0xFFFD) << "a glyph fell back to the missing mark";
}

}  // namespace
}  // namespace vyr::views
