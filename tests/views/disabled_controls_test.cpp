// Enabled and disabled controls told apart at a glance. Each kind of
// control the views dim is drawn alone in a headless frame with the
// program's look, enabled and then disabled, and its label is read back as
// it lands on what lies beneath (and under any cover laid over it): enabled
// it reads well, disabled it is plainly different from enabled, and still
// there to be read. The buttons of the production and voice-track views,
// drawn by the toolkit and painted by the views side by side, are also
// told apart across kinds: no enabled one reads like a disabled other.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/new_app.h"
#include "support/drawn_glyphs.h"
#include "support/headless_gui.h"
#include "views/paint.h"
#include "views/production/view_helpers.h"

namespace vyr::test {
namespace {

struct Landed {
    Rgba ink, ground;
};

// The last glyph `letter` of the last frame (a shadow goes first), as
// seen: its ink over what lies beneath, then whatever was laid over both
// after it.
std::optional<Landed> landed(ImWchar letter) {
    const std::vector<DrawnGlyph> glyphs = drawn_glyphs();
    for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it) {
        const DrawnGlyph& g = *it;
        if (g.codepoint != letter) continue;
        const ImVec2 mid((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2);
        const Rgba beneath = colour_beneath(g.list, g.first_index, mid);
        const int after = g.first_index + 6;
        return Landed{lay_shapes(g.list, after, INT_MAX, mid, over(unpack(g.colour), beneath)),
                      lay_shapes(g.list, after, INT_MAX, mid, beneath)};
    }
    return std::nullopt;
}

std::string rgb_text(const Rgba& c) {
    return std::to_string(int(c.r)) + "," + std::to_string(int(c.g)) + "," + std::to_string(int(c.b));
}

TEST(DisabledControls, EveryKindIsToldApartAtAGlanceAndStillReads) {
    HeadlessGui gui(ImVec2(800, 300));
    app::apply_dark_look(ImGui::GetStyle());
    const views::Rect cell{ImVec2(40, 40), ImVec2(240, 80)};
    bool flag = true;
    int number = 12;
    std::string text = "Jingles";
    using Draw = std::function<void(bool enabled)>;
    // A voice-track transport button as its row paints it: the tone button,
    // then the cover when it is disabled.
    const auto transport = [&](const char* label, bool on) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        views::paint_tone_button(draw, cell, label, 18.0f, views::Tone(views::ToneKind::Grey), false, false, 1.0f);
        if (!on) views::cover_tone_button(draw, cell, 1.0f);
    };
    const struct {
        const char* name;
        ImWchar letter;      // a letter of its label
        bool among_painted;  // a button of the production and voice-track views, beside painted ones
        Draw draw;
    } controls[] = {
        {"button (SAVE to playlist)", 'S', true,
         [&](bool on) { views::button_in_rect("save", cell, on, "SAVE to playlist"); }},
        // EDIT, the tab that is not current: disabled while a take records.
        {"EDIT / VOICE tab", 'D', true,
         [&](bool on) { views::edit_voice_tabs(cell, true, on, 1.0f); }},
        {"voice-track transport (PLAY LINK)", 'K', true, [&](bool on) { transport("PLAY LINK", on); }},
        // The production transport senses and paints in one call, within
        // the disabled area, then takes the same cover.
        {"production transport (STOP)", 'T', true,
         [&](bool on) {
             ImGui::BeginDisabled(!on);
             views::tone_button(cell, "STOP", 20.0f, views::Tone(views::ToneKind::Grey), 1.0f);
             ImGui::EndDisabled();
             if (!on) views::cover_tone_button(ImGui::GetWindowDrawList(), cell, 1.0f);
         }},
        {"check box", 'S', false,
         [&](bool on) {
             ImGui::BeginDisabled(!on);
             ImGui::Checkbox("Show all", &flag);
             ImGui::EndDisabled();
         }},
        {"choice", 'O', false,
         [&](bool on) {
             ImGui::BeginDisabled(!on);
             ImGui::RadioButton("On button", true);
             ImGui::EndDisabled();
         }},
        {"menu entry", 'D', false, [&](bool on) { ImGui::MenuItem("Delete", nullptr, false, on); }},
        {"text field", 'J', false,
         [&](bool on) {
             ImGui::BeginDisabled(!on);
             ImGui::SetNextItemWidth(200);
             ImGui::InputText("##field", text.data(), text.size() + 1, ImGuiInputTextFlags_ReadOnly);
             ImGui::EndDisabled();
         }},
        {"number field", '1', false,
         [&](bool on) {
             ImGui::BeginDisabled(!on);
             ImGui::SetNextItemWidth(80);
             ImGui::DragInt("##number", &number, 0.25f, 1, 48);
             ImGui::EndDisabled();
         }},
    };
    struct Seen {
        std::string name;
        Landed enabled, disabled;
    };
    std::vector<Seen> among_painted;
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        std::optional<Landed> state[2];
        for (const bool on : {true, false}) {
            gui.mouse_away();
            gui.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(800, 300));
                ImGui::Begin("controls", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                ImGui::SetCursorScreenPos(cell.min);
                c.draw(on);
                ImGui::End();
            });
            state[on] = landed(c.letter);
            ASSERT_TRUE(state[on]) << "no label drawn " << (on ? "enabled" : "disabled");
        }
        const Landed& enabled = *state[1];
        const Landed& disabled = *state[0];
        const std::string seen = "enabled " + rgb_text(enabled.ink) + " on " + rgb_text(enabled.ground) +
                                 ", disabled " + rgb_text(disabled.ink) + " on " + rgb_text(disabled.ground);
        EXPECT_GE(contrast(enabled.ink, enabled.ground), 3.0) << "enabled, it reads: " << seen;
        EXPECT_GE(contrast(enabled.ink, disabled.ink), 2.5) << "the two states apart at a glance: " << seen;
        EXPECT_GE(contrast(disabled.ink, disabled.ground), 1.5) << "disabled, it still reads: " << seen;
        if (c.among_painted) among_painted.push_back({c.name, enabled, disabled});
    }
    // The buttons of one view side by side: an enabled one of any kind is
    // told from a disabled one of any other kind as readily as from itself
    // disabled (an enabled SAVE once read like the disabled PLAY LINK beside
    // it).
    for (const Seen& on : among_painted)
        for (const Seen& off : among_painted)
            EXPECT_GE(contrast(on.enabled.ink, off.disabled.ink), 2.5)
                << on.name << " enabled (" << rgb_text(on.enabled.ink) << ") beside " << off.name << " disabled ("
                << rgb_text(off.disabled.ink) << ")";
}

}  // namespace
}  // namespace vyr::test
