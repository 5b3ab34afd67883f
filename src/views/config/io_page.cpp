// The Input/Output page: the output stream's buffer and rate, a device for
// each player, the production editor's preview and recording devices, and
// the live figures of the running outputs.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/visual_text.h"
#include "legacy/text_decode.h"
#include "views/config/config_sections.h"
#include "views/config/config_widgets.h"

namespace vyr::views {

namespace {

// An exact comparison: a device name differing in case or by a space does not count as present.
bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// A settings list shorter than the output keys is allowed here: a missing entry reads as empty,
// which means the main output.
std::string entry_of(const std::vector<std::string>& list, size_t i) { return i < list.size() ? list[i] : std::string(); }

// The device an output entry plays on: the main output opens on the
// system's default device, and "(system default)" names that device too.
std::string resolved_device(const std::string& entry, const std::optional<std::string>& default_output) {
    const std::string name(legacy::trim_unicode_space(entry));
    // With "Speakers" as the default, a blank entry, the system default entry and "Speakers"
    // itself all give "=Speakers" and so compare equal. With no default known the first two give a
    // bare "=", which no named device can equal.
    if (name.empty() || name == kSystemDefault) return default_output ? "=" + *default_output : std::string("=");
    return "=" + name;
}

// A choice box item: selected only when the field holds exactly its value.
void choice(const char* shown, const std::string& value, std::string& field) {
    // The shown text and the stored value are separate: "Main output" is displayed while an empty
    // string is stored. A pick is written to the field at once.
    if (ImGui::Selectable(app::visual_text(shown).data(), field == value)) field = value;
}

void output_device_row(size_t i, std::vector<std::string>& outputs, const std::vector<std::string>& devices,
                       const NowDiagnostics& now) {
    // Grows a short list so that index `i` exists, with new entries empty, that is, on the main
    // output. It must come before the reference below, which a resize could leave dangling. A
    // longer list is not cut.
    if (outputs.size() < schedule::kOutputKeyCount) outputs.resize(schedule::kOutputKeyCount);
    std::string& entry = outputs[i];
    settings_row_label(std::string(schedule::kOutputKeys[i].label).c_str());
    ImGui::SetNextItemWidth(320.0f);
    const std::string id = fmt::format("##cfg_out_{}", i);
    // The closed box shows the stored name even when no such device is listed, so the setting of
    // an unplugged card stays visible and is kept until another is picked.
    if (ImGui::BeginCombo(id.c_str(), entry.empty() ? "Main output" : entry.c_str())) {
        choice("Main output", std::string(), entry);
        for (size_t d = 0; d < devices.size(); ++d) {
            // The index keeps the items' IDs apart when two devices carry the same name.
            ImGui::PushID(int(d));
            choice(devices[d].c_str(), devices[d], entry);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Worked out after the box, so the mark already belongs to a device picked in this frame.
    switch (output_mark(entry, devices, now.missing_devices)) {
        case OutputMark::NotFound:
            ImGui::SameLine();
            coloured_text(255, 110, 110, "not found: playing on the main output");
            break;
        case OutputMark::NotConnected:
            ImGui::SameLine();
            coloured_text(255, 170, 80, "not connected now");
            break;
        case OutputMark::None:
            break;
    }
}

// A row of the "Now" section: the label, then the value as plain text.
void now_row(const char* label, const std::string& value) {
    settings_row_label(label);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(app::visual_cstr(value));
}

}  // namespace

// --- decisions ----------------------------------------------------------------------

OutputMark output_mark(const std::string& entry, const std::vector<std::string>& devices,
                       const std::vector<std::string>& missing) {
    if (entry.empty()) return OutputMark::None;
    // Tested before the device list: an entry in both lists is NotFound, so a card that is listed
    // again still shows as not found for as long as `missing` names it.
    if (contains(missing, entry)) return OutputMark::NotFound;
    if (entry == kSystemDefault || contains(devices, entry)) return OutputMark::None;
    // Reached by a named device that is in neither list. Empty entries and the system default have
    // returned before this, so they are never marked as not connected.
    return OutputMark::NotConnected;
}

bool flip_flop_on(const std::vector<std::string>& outputs, const std::optional<std::string>& default_output) {
    const size_t a = schedule::index_of(schedule::OutputKey::PlA);
    const size_t b = schedule::index_of(schedule::OutputKey::PlB);
    // Compares devices and not the stored texts. With "Speakers" as the default, a blank entry
    // against "USB" is on, while a blank entry against "Speakers" is off, since both play on the
    // same card. Two blank entries are off whether or not the default is known.
    return resolved_device(entry_of(outputs, a), default_output) != resolved_device(entry_of(outputs, b), default_output);
}

std::string rate_closed_text(const std::optional<uint32_t>& rate) {
    // Any stored rate is shown as it is, also one the list does not offer: 96000 reads "96000 Hz".
    return rate ? fmt::format("{} Hz", *rate) : std::string("Automatic");
}

// --- sections --------------------------------------------------------------------------

void section_audio_output(schedule::Settings& s) {
    config_section("Audio output", [&] {
        settings_row_label("Buffer");
        // Automatic is the absence of a number, not a number of its own. The checkbox works on
        // this local copy, and the setting changes only on a click.
        bool automatic = !s.audio_buffer;
        if (ImGui::Checkbox("Automatic", &automatic)) {
            // Every untick starts again at 1024: a number typed earlier is
            // not kept once the setting went back to automatic.
            if (automatic) s.audio_buffer.reset();
            else s.audio_buffer = 1024;
        }
        // Read again after the checkbox, so the number field appears or goes in the same frame as
        // the click.
        if (s.audio_buffer) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(160.0f);
            // The drag edits a copy that is stored only when the widget reports a change, so just
            // showing the page does not alter a stored number outside 64 to 16384.
            uint32_t frames = *s.audio_buffer;
            const uint32_t lo = 64, hi = 16384;
            // The speed of 0.25 means four pixels of drag for one frame, so 40 pixels change the
            // buffer by 10. AlwaysClamp holds the limits for a typed number as well, which a drag
            // field otherwise lets through.
            if (ImGui::DragScalar("##cfg_buffer", ImGuiDataType_U32, &frames, 0.25f, &lo, &hi, "%u frames",
                                  ImGuiSliderFlags_AlwaysClamp))
                s.audio_buffer = std::clamp(frames, lo, hi);
        }

        settings_row_label("Sample rate");
        ImGui::SetNextItemWidth(160.0f);
        if (ImGui::BeginCombo("##cfg_rate", rate_closed_text(s.audio_rate).c_str())) {
            if (ImGui::Selectable("Automatic", !s.audio_rate)) s.audio_rate.reset();
            for (uint32_t rate : {44100u, 48000u}) {
                const std::string shown = fmt::format("{} Hz", rate);
                // An empty optional equals no rate, so under Automatic neither number is
                // highlighted. A stored rate other than these two highlights no item at all,
                // though the closed box still shows it.
                if (ImGui::Selectable(shown.c_str(), s.audio_rate == rate)) s.audio_rate = rate;
            }
            ImGui::EndCombo();
        }
        config_hint("Buffer and rate take effect when VYR restarts.");
    });
}

void section_outputs(schedule::Settings& s, const std::vector<std::string>& devices,
                     const std::optional<std::string>& default_output, const NowDiagnostics& now) {
    config_section("Outputs", [&] {
        ImGui::TextDisabled("Each player can go to its own sound card (a desk channel each). "
                            "Main output = the system default.");
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        // Walks the fixed set of output keys and not the stored list, so every player has its row
        // even when the settings hold fewer entries.
        for (size_t i = 0; i < schedule::kOutputKeyCount; ++i) {
            ImGui::PushID(int(i));
            output_device_row(i, s.outputs, devices, now);
            ImGui::PopID();
        }
        settings_row_label("Flip-flop");
        ImGui::AlignTextToFramePadding();
        // Evaluated after the rows, so a change of either fader's device shows here at once,
        // although playback follows only after a restart.
        if (flip_flop_on(s.outputs, default_output)) {
            coloured_text(144, 238, 144, "On");
            ImGui::SameLine();
            ImGui::TextDisabled("playlist items alternate fader 1 and 2 (Fad arrow: blue 1, yellow 2)");
        } else {
            ImGui::TextUnformatted("Off");
            ImGui::SameLine();
            ImGui::TextDisabled("give Playlist fader 1 and 2 different outputs to alternate them");
        }
        config_hint("So the presenter can talk over the end of one item while the next comes in hard.");
        config_hint("Outputs take effect when VYR restarts.");
    });
}

void section_production_devices(schedule::Settings& s, const std::vector<std::string>& outputs,
                                const std::vector<std::string>& inputs) {
    config_section("Production editor", [&] {
        settings_row_label("Preview output");
        ImGui::SetNextItemWidth(320.0f);
        // Empty means Off here, unlike the outputs, where it means the main output, and the
        // recording input, where it means the system default. The default must therefore be stored
        // under its own text, as the second choice does.
        if (ImGui::BeginCombo("##cfg_preview", s.preview_device.empty() ? "Off" : s.preview_device.c_str())) {
            choice("Off", std::string(), s.preview_device);
            choice(kSystemDefault, kSystemDefault, s.preview_device);
            for (size_t d = 0; d < outputs.size(); ++d) {
                ImGui::PushID(int(d));
                choice(outputs[d].c_str(), outputs[d], s.preview_device);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        // Tested after the box, so the warning appears in the frame in which the system default is
        // picked.
        if (s.preview_device == kSystemDefault)
            coloured_text(255, 190, 60, "The system default is usually the on-air output: previews would go to air.");
        config_hint("Headphones or a second sound card, so editing never goes to air.");

        settings_row_label("Recording input");
        ImGui::SetNextItemWidth(320.0f);
        if (ImGui::BeginCombo("##cfg_record", s.record_device.empty() ? kSystemDefault : s.record_device.c_str())) {
            // The default is stored as an empty string, so this box never writes the
            // kSystemDefault text itself.
            choice(kSystemDefault, std::string(), s.record_device);
            for (size_t d = 0; d < inputs.size(); ++d) {
                ImGui::PushID(int(d));
                choice(inputs[d].c_str(), inputs[d], s.record_device);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        config_hint("Recordings are saved in the Record Path, or the Prod Path if that is blank (Paths tab).");
    });
}

void section_now(const NowDiagnostics& now) {
    // Only reads `now`. The callback, reopen and card rows are left out when they have nothing to
    // tell; the others are always drawn.
    config_section("Now", [&] {
        settings_row_label("Output");
        ImGui::AlignTextToFramePadding();
        if (now.outputs_failed) coloured_text(255, 0, 0, now.main_text);
        else ImGui::TextUnformatted(app::visual_cstr(now.main_text));
        if (now.callback_text) now_row("Audio callback", *now.callback_text);
        if (now.reopen_count != 0) {
            settings_row_label("Device reopened");
            ImGui::AlignTextToFramePadding();
            coloured_text(255, 160, 40, fmt::format("{} time(s)", now.reopen_count));
        }
        now_row("Start latency", now.latency_text);
        // Entry 0 is skipped, so three open outputs give two rows here. Counting up from 1 also
        // covers an empty list, for which the loop does not run.
        for (size_t i = 1; i < now.open_outputs.size(); ++i)
            now_row("Also open", fmt::format("{} · {}", now.open_outputs[i].first, now.open_outputs[i].second));
        now_row("Graphics", now.graphics_name);
        if (!now.graphics_detail.empty()) now_row("Card and driver", now.graphics_detail);
    });
}

}  // namespace vyr::views
