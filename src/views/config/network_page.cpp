// The Network page (the remote control's live state and its three
// settings) and the Keyboard commands page (the program's fixed keys).
#include <atomic>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app_state.h"
#include "views/config/config_sections.h"
#include "views/config/config_widgets.h"
#include "views/entry_field.h"

namespace vyr::views {

// No remote object at all reads as "Off". A remote without a counter counts as 0 clients. The
// relaxed load is enough because the number is only displayed and nothing else depends on its
// order.
std::string remote_status_text(const app::AppState& app) {
    if (!app.remote) return "Off";
    const uint64_t clients = app.remote->client_count ? app.remote->client_count->load(std::memory_order_relaxed) : 0;
    return fmt::format("{}  ·  {} connected now", app.remote->remote_status, clients);
}

void section_remote(const app::AppState& app, schedule::Settings& s) {
    config_section("Remote control (iPad / phone)", [&] {
        settings_row_label("Status");
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(remote_status_text(app).c_str());

        settings_row_label("Port");
        ImGui::SetNextItemWidth(120.0f);
        // DragScalar reads the limits through untyped pointers, so they must have exactly the type
        // named by ImGuiDataType_U16. A plain int here would compile and be misread.
        const uint16_t lo = 0, hi = 65535;
        ImGui::DragScalar("##cfg_port", ImGuiDataType_U16, &s.remote_port, 0.25f, &lo, &hi, "%u",
                          ImGuiSliderFlags_AlwaysClamp);
        ImGui::SameLine();
        ImGui::TextDisabled("0 = off · takes effect when VYR restarts");

        settings_row_label("PIN");
        ImGui::SetNextItemWidth(120.0f);
        entry_field("##cfg_pin", s.remote_pin, ImGuiInputTextFlags_Password);
        ImGui::SameLine();
        ImGui::TextDisabled("blank = no PIN");

        settings_row_label("Monitor only");
        ImGui::Checkbox("The remote shows everything but can't play, stop or change anything", &s.remote_monitor_only);
    });
}

void section_keyboard_commands() {
    // Text for display only: a row changed here alters what the page says, not what the key does.
    // Each pair is the key's label and then its effect, and the loop below draws them in this
    // order, so a further key needs just one more pair.
    static constexpr std::pair<const char*, const char*> kKeys[] = {
        {"F5 – F8", "Play / stop Ports 1–4"},
        {"Space", "Start the next playlist item"},
        {"Esc", "Back out a step: cancel selection, close the editor, clear a search, top level Button Box (never "
                "stops audio)"},
        {"Shift + Esc", "Stop everything"},
        {"Ctrl + Q", "This configuration window"},
        {"F11", "Full screen in / out"},
        {"Typing (in a folder)", "Search the folder's files"},
    };
    config_section("Keyboard commands", [&] {
        for (const auto& [key, action] : kKeys) {
            settings_row_label(key);
            ImGui::AlignTextToFramePadding();
            any_text(action);
        }
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        config_hint("Changing the keys will come later.");
    });
}

}  // namespace vyr::views
