// The production pane's small shared pieces: labels, weighted rows, tabs
// and status texts.
#include "views/production/view_helpers.h"

#include <gtest/gtest.h>

#include "support/headless_gui.h"

namespace vyr::views {
namespace {

TEST(ProductionHelpers, ShortLabels) {
    // A bracketed tail goes, blanks are trimmed, and a longer name keeps 24 characters plus the
    // mark. They are counted as characters, not bytes, so accented letters do not shorten the
    // label.
    const std::pair<std::string, std::string> cases[] = {
        {"Speakers (USB Audio Device)", "Speakers"},
        {"An output name thirty chars ok", "An output name thirty ch…"},
        {"Exactly twenty-four char", "Exactly twenty-four char"},
        {"    (blank)", ""},
        {"  Phones  ", "Phones"},
        {"Écouteurs très très très longs", "Écouteurs très très très…"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(short_label(in), out) << in;
}

TEST(ProductionHelpers, SplitRowCells) {
    // The numbers fit gaps of 8: 400 - 24 leaves 376 for nine weights, 41.78 each. Widths are
    // rounded down to 41 and 250, lefts to the nearest pixel from the unrounded sum: 49.78, 99.56
    // and 149.33.
    const auto cells = split_row_cells(ImVec2(100, 20), 400, 24, {1, 1, 1, 6}, 1.0f);
    ASSERT_EQ(cells.size(), 4u);
    const float lefts[] = {0, 50, 100, 149};
    const float widths[] = {41, 41, 41, 250};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(cells[i].min.x - 100, lefts[i]) << i;
        EXPECT_FLOAT_EQ(cells[i].width(), widths[i]) << i;
        EXPECT_FLOAT_EQ(cells[i].height(), 24) << i;
    }
}

TEST(ProductionHelpers, StatusTexts) {
    // The blink repeats every second, so 1.1 reads like 0.1.
    EXPECT_STREQ(rec_label(0.2), "● REC");
    EXPECT_STREQ(rec_label(0.7), "   REC");
    EXPECT_STREQ(rec_label(1.1), "● REC");
    std::vector<int16_t> s(2 * 44100 * 10, 0);
    auto e = editor::new_audio_edit(std::nullopt, "take.wav", engine::SharedArray<int16_t>::copy_of(s), s.size(), 2,
                                    44100);
    EXPECT_EQ(loaded_name_text(e), "take.wav");
    EXPECT_EQ(loaded_lengths_text(e), "0:10.0 → 0:10.0 · 44100 Hz · 2 ch");
    // Zones count frames, while the length passed above counts the samples of both channels. 22050
    // frames are half a second, so 10.0 becomes 9.5.
    e.exclude_zones = {{0, 44100 / 2}};
    e.dirty = true;
    EXPECT_EQ(loaded_name_text(e), "take.wav •");
    EXPECT_EQ(loaded_lengths_text(e), "0:10.0 → 0:09.5 · 44100 Hz · 2 ch");
}

TEST(ProductionHelpers, TabsSwitchOnlyWhenAllowed) {
    test::HeadlessGui gui({800, 600});
    const Rect rect{ImVec2(10, 10), ImVec2(210, 34)};
    auto frame = [&](bool can_switch) {
        // A click spans several frames, so the result is gathered over them. The tabs call must
        // stand before the ||, or it would be skipped once this is true.
        bool switched = false;
        auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration);
            switched = edit_voice_tabs(rect, false, can_switch, 1.0f) || switched;
            ImGui::End();
        };
        gui.frame_at(ImVec2(180, 20), false, body);  // the pointer arrives before the press
        gui.click(ImVec2(180, 20), body);
        return switched;
    };
    EXPECT_TRUE(frame(true));   // VOICE clicked while EDIT is current
    EXPECT_FALSE(frame(false));
}

}  // namespace
}  // namespace vyr::views
