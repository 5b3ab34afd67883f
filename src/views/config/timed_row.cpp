// One row of the timed-events table: the widgets that edit one slot in
// place, each in a box of a fixed size so the rows line up with the column
// header, the command picker and "Run".
#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "app/visual_text.h"
#include "legacy/text_decode.h"
#include "views/config/timed_view.h"
#include "views/paint.h"
#include "views/entry_field.h"

namespace vyr::views {

namespace {

constexpr float kRowHeight = 22.0f;

// Frame padding that makes a one-line field `height` tall.
void push_height(float height) {
    const float pad = std::max(0.0f, (height - ImGui::GetFontSize()) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad));
}

// Runs `widget` centred in a box of exactly width × height, then moves on
// along the row.
template <class F>
void boxed(float width, float height, float widget_height, F widget) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max(0.0f, (height - widget_height) * 0.5f)));
    widget();
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, height));
    ImGui::SameLine();
}

void command_picker(std::optional<TimedRequest>& cell, std::size_t index, std::string& command) {
    for (const PickerEntry& entry : kCommandPickerEntries) {
        const std::string caption = fmt::format("{}   {}", entry.command, entry.description);
        if (!ImGui::Button(caption.c_str())) continue;
        if (entry.command == kCommandPickerEntries[0].command) {
            // The path comes from a file dialog; the command changes only
            // once one is chosen.
            TimedRequest r;
            r.kind = TimedRequest::Kind::PickPlaylist;
            r.row = unsigned(index);
            cell = std::move(r);
        } else {
            command = append_picker_command(std::move(command), entry.command);
        }
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace

void time_field(const char* id, std::string& text, std::uint32_t& time, bool enabled) {
    const std::optional<std::uint32_t> read = read_time_field(text);
    if (!enabled) ImGui::BeginDisabled();
    if (!read) ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
    ImGui::SetNextItemWidth(80.0f);
    push_height(kRowHeight);
    entry_field(id, text);
    ImGui::PopStyleVar();
    if (!read) ImGui::PopStyleColor();
    if (!enabled) ImGui::EndDisabled();
    // Read again: the frame's typing is in the text now.
    if (const std::optional<std::uint32_t> now_read = read_time_field(text)) {
        time = *now_read;
        if (ImGui::IsItemDeactivated()) text = timed::format_time_of_day(*now_read);
    }
}

void timed_events_view(std::size_t index, timed::TimedEvent& event, timed::TimedRowTexts& texts,
                       std::optional<TimedRequest>& request) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));

    // 1: the slot's number.
    {
        const std::string number = fmt::format("{:02}", index + 1);
        ImFont* mono = font_for({FontFamily::Monospace, 13.0f});
        if (mono) ImGui::PushFont(mono);
        const ImVec2 size = ImGui::CalcTextSize(number.c_str());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (26.0f - size.x) * 0.5f, at.y + (kRowHeight - size.y) * 0.5f),
                                            ImGui::GetColorU32(ImGuiCol_Text), number.c_str());
        if (mono) ImGui::PopFont();
        ImGui::Dummy(ImVec2(26.0f, kRowHeight));
        ImGui::SameLine();
    }

    // 2: the name.
    ImGui::SetNextItemWidth(150.0f);
    push_height(kRowHeight);
    entry_field("##name", "name", event.serial);
    ImGui::PopStyleVar();
    ImGui::SameLine();

    // 3-9: the weekdays, Monday first.
    for (int d = 0; d < 7; ++d) {
        ImGui::PushID(d);
        const float square = 20.0f;
        boxed(20.0f, kRowHeight, square, [&] {
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(std::max(0.0f, (square - ImGui::GetFontSize()) * 0.5f),
                                                                   std::max(0.0f, (square - ImGui::GetFontSize()) * 0.5f)));
            bool on = event.days[std::size_t(d)];
            if (ImGui::Checkbox("##day", &on)) event.days[std::size_t(d)] = on;
            ImGui::PopStyleVar();
        });
        ImGui::PopID();
    }

    // 10-12: start, repeat, end.
    time_field("##start", texts.start_text, event.start, true);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(58.0f);
    push_height(kRowHeight);
    const std::uint32_t lo = 0, hi = 1440;
    ImGui::DragScalar("##every", ImGuiDataType_U32, &event.every, 0.2f, &lo, &hi, "%u m", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopStyleVar();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Repeat every this many minutes (0 = once)");
    ImGui::SameLine();
    time_field("##end", texts.end_text, event.end, event.every != 0);
    ImGui::SameLine();

    // 13: the command line.
    const float width = std::max(160.0f, ImGui::GetContentRegionAvail().x - 84.0f);
    boxed(width, kRowHeight, 20.0f, [&] {
        ImGui::SetNextItemWidth(width);
        push_height(20.0f);
        entry_field("##command", "e.g. LOAD_PLAYLIST/C:\\Playlists\\mon.log;AUTO_ON", event.command);
        ImGui::PopStyleVar();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", event.command.empty() ? "The command" : app::visual_cstr(event.command));
    });

    // 14: the command picker.
    if (ImGui::Button(" + ")) ImGui::OpenPopup("##pick");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Add a command");
    if (ImGui::BeginPopup("##pick")) {
        command_picker(request, index, event.command);
        ImGui::EndPopup();
    }
    ImGui::SameLine();

    // 15: Run, with the command exactly as typed.
    const bool runnable = !legacy::trim_unicode_space(event.command).empty();
    if (!runnable) ImGui::BeginDisabled();
    if (ImGui::Button("Run")) {
        TimedRequest r;
        r.kind = TimedRequest::Kind::RunNow;
        r.command = event.command;
        request = std::move(r);
    }
    if (!runnable) ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Run this command now");

    ImGui::PopStyleVar();
}

}  // namespace vyr::views
