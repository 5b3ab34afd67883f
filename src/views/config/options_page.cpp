// The Options page: the program window and renderer, the crash restart,
// the clock and weather, the ports' Play rule, fade and tints, and the
// segue rule. Every widget edits the working copy; Save applies it.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "views/config/config_sections.h"
#include "views/config/config_widgets.h"
#include "views/ports/ports_strip.h"
#include "window/shell.h"
#include "views/entry_field.h"

namespace vyr::views {

namespace {

// One entry of the renderer list: the caption, the text stored in the settings, and an optional
// tooltip, where null means none. The value is only a view, so it must point to text that outlives
// the item, as the literals below do.
struct GraphicsItem {
    const char* shown;
    std::string_view value;
    const char* hover;
};

// The renderer choices of this system. "DirectX 12" is offered only where
// the GPU layer is DirectX; here the GPU layer is Vulkan, whose own item
// already stores its value.
std::vector<GraphicsItem> graphics_items() {
    // The order here is the order in the drop-down. With DirectX 12 there are four entries,
    // otherwise three.
    std::vector<GraphicsItem> items;
    items.push_back({"Automatic", "auto",
                     window::kHasDx12 ? "OpenGL, or DirectX 12 if that won't start" : "OpenGL, or Vulkan if that won't start"});
    if (window::kHasDx12) items.push_back({"DirectX 12", window::kGpuShortName, nullptr});
    items.push_back({"Vulkan", "vulkan", nullptr});
    items.push_back({"OpenGL only", "gl", nullptr});
    return items;
}

// Both sliders of the page leave room for their value at the right.
void slider_width() { ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 110.0f, 120.0f)); }

void port_tint_row(std::vector<std::string>& tints) {
    // Makes the indices 0 to 3 below valid, whatever length the list had in the settings. An empty
    // entry stands for the usual grey.
    pad_tints(tints);
    for (size_t n = 0; n < 4; ++n) {
        // The four ports use the same labels "##tint" and "Default"; the port number on the id
        // stack keeps them apart. The PopID at the end of the loop body must match it.
        ImGui::PushID(int(n));
        ImGui::AlignTextToFramePadding();
        ImGui::Text("Port %zu", n + 1);
        ImGui::SameLine();
        // The grey is only for display: an empty or unreadable tint is shown as 140, 140, 140, but
        // the stored text isn't changed until a colour is picked.
        const ImU32 shown = parse_hex_colour(tints[n]).value_or(IM_COL32(140, 140, 140, 255));
        float colour[3] = {float((shown >> IM_COL32_R_SHIFT) & 0xFF) / 255.0f,
                           float((shown >> IM_COL32_G_SHIFT) & 0xFF) / 255.0f,
                           float((shown >> IM_COL32_B_SHIFT) & 0xFF) / 255.0f};
        // The text is rewritten only when the picker reports a change, so merely drawing the page
        // doesn't turn a default into a fixed colour.
        if (ImGui::ColorEdit3("##tint", colour, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                                    ImGuiColorEditFlags_NoTooltip))
            tints[n] = tint_text(colour[0], colour[1], colour[2]);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Pick a tint for this port");
        ImGui::SameLine();
        ImGui::BeginDisabled(tints[n].empty());
        if (ImGui::Button("Default")) tints[n].clear();
        // ImGui doesn't report a disabled item as hovered unless asked to, so without this flag
        // the tooltip would be missing while the port has its default.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Back to the usual grey");
        ImGui::EndDisabled();
        ImGui::SameLine(0.0f, 10.0f);
        ImGui::PopID();
    }
    if (ImGui::Button("Same as Port 1")) {
        // An empty tint of Port 1 is copied too, which puts all ports back to the default. The
        // loop runs over the whole list, including entries beyond the fourth if there are any.
        const std::string first = tints[0];
        for (std::string& t : tints) t = first;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Give all four ports Port 1's colour");
}

}  // namespace

// --- decisions ----------------------------------------------------------------------

std::string graphics_closed_text(const std::string& graphics) {
    // "vulkan" gives "Vulkan". "auto", and a value that has no entry on this system, both end at
    // "Automatic"; the setting itself isn't changed by that.
    for (const GraphicsItem& item : graphics_items())
        if (graphics == item.value && std::string_view(item.shown) != "Automatic") return item.shown;
    return "Automatic";
}

// Any other value, an empty or unknown one included, reads as "Fade out".
std::string when_playing_closed_text(const std::string& when_playing) {
    if (when_playing == "restart") return "Restart";
    if (when_playing == "stop") return "Stop instantly";
    return "Fade out";
}

std::string tint_text(float r, float g, float b) {
    // Clamping first keeps each part within two hex digits. For example 1.0, 0.5 and 0.0 become
    // 255, 128 (127.5 rounded up) and 0, so the text is "#ff8000".
    const auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return fmt::format("#{:02x}{:02x}{:02x}", byte(r), byte(g), byte(b));
}

void pad_tints(std::vector<std::string>& tints) {
    // Only grows the list, with empty entries; a longer one isn't cut.
    if (tints.size() < 4) tints.resize(4);
}

// --- sections --------------------------------------------------------------------------

void section_window(schedule::Settings& s, const NowDiagnostics& now) {
    config_section("Window", [&] {
        settings_row_label("Full screen");
        ImGui::Checkbox("Open VYR full screen (F11 switches in and out)", &s.fullscreen);

        settings_row_label("Graphics");
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::BeginCombo("##cfg_graphics", graphics_closed_text(s.graphics).c_str())) {
            for (const GraphicsItem& item : graphics_items()) {
                // The mark follows the stored value. With a value that isn't in the list no entry
                // is marked, although the closed box reads "Automatic".
                if (ImGui::Selectable(item.shown, s.graphics == item.value)) s.graphics = std::string(item.value);
                if (item.hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", item.hover);
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        ImGui::Checkbox("V-sync (easier on the graphics card)", &s.vsync);
        config_hint(window::kHasDx12 ? "Automatic: OpenGL (copes best with driver resets and Remote Desktop), else "
                                       "DirectX 12. Takes effect when VYR restarts."
                                     : "Automatic: OpenGL (copes best with driver resets and Remote Desktop), else "
                                       "Vulkan. Takes effect when VYR restarts.");
        // Shows what is running now, from the diagnostics, and not the choice above it, which
        // counts only after a restart. Without a detail the separator is left out as well.
        const std::string now_line = now.graphics_detail.empty()
                                         ? fmt::format("Now: {}", now.graphics_name)
                                         : fmt::format("Now: {} · {}", now.graphics_name, now.graphics_detail);
        config_hint(now_line.c_str());

        settings_row_label("After a crash");
        ImGui::Checkbox("Start VYR again by itself and carry on where it was: same playlist, the item on air picks "
                        "up where it would be by now",
                        &s.restart_on_crash);
        config_hint("Also after a power cut, if VYR starts with the system within 15 minutes. It stops trying "
                    "after 3 restarts in 10 minutes.");

        settings_row_label("Clock");
        ImGui::Checkbox("24-hour time (16:37:40 instead of 4:37:40pm)", &s.clock_24h);
        settings_row_label("Clock bar");
        ImGui::Checkbox("Bar above the buttons: weather · time in words (\"20 minutes past 3\") · countdown to the "
                        "hour · 24-hour clock",
                        &s.clock_bar);

        settings_row_label("Weather for");
        ImGui::SetNextItemWidth(260.0f);
        entry_field("##cfg_weather", "e.g. Norwich (blank = show the date)", s.weather_place);
        ImGui::SameLine();
        ImGui::TextDisabled("a town, or \"lat, lon\" · from Open-Meteo, every 10 minutes");
    });
}

void section_ports(schedule::Settings& s) {
    config_section("Ports", [&] {
        settings_row_label("Play pressed while playing");
        ImGui::SetNextItemWidth(220.0f);
        if (ImGui::BeginCombo("##cfg_when_playing", when_playing_closed_text(s.when_playing).c_str())) {
            const std::pair<const char*, const char*> items[] = {
                {"Fade out", "fade"}, {"Stop instantly", "stop"}, {"Restart", "restart"}};
            for (const auto& [shown, value] : items)
                if (ImGui::Selectable(shown, s.when_playing == value)) s.when_playing = value;
            ImGui::EndCombo();
        }

        settings_row_label("Fade time");
        slider_width();
        // The limit comes before the cast because a large unsigned value, such as 4,000,000,000,
        // doesn't fit an int and would turn negative.
        int fade = int(std::min<uint32_t>(s.fade_ms, 1'000'000));
        // On the logarithmic scale the middle of the slider is about 1000 ms, which leaves fine
        // steps for short fades. The setting is written only on a change, so a stored value
        // outside 100 to 10000 stays until the slider is moved.
        if (ImGui::SliderInt("##cfg_fade", &fade, 100, 10000, "%d ms",
                             ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp))
            s.fade_ms = uint32_t(std::clamp(fade, 100, 10000));

        settings_row_label("Colour");
        port_tint_row(s.port_tints);
        config_hint("A tint on the port's frame and buttons, e.g. to match the desk channel. Default is the usual grey.");
    });
}

void section_segues(schedule::Settings& s) {
    config_section("Segues", [&] {
        settings_row_label("Next point (no .VYR out point)");
        slider_width();
        // Rounding infinity or not-a-number to an integer has no defined result, so such a value
        // starts the slider at -20. A stored -17.6 is shown as -18 but keeps its fraction until
        // the slider is moved.
        int db = int(std::lround(std::isfinite(s.next_db) ? s.next_db : -20.0f));
        if (ImGui::SliderInt("##cfg_next_db", &db, -40, -3, "%d dB", ImGuiSliderFlags_AlwaysClamp))
            s.next_db = float(std::clamp(db, -40, -3));
        config_hint("The next item fires where the level last falls below this.");
        settings_row_label("Leading silence");
        ImGui::Checkbox("Skip it when a .VYR file has no Auto Start Point", &s.skip_lead_in);
    });
}

}  // namespace vyr::views
