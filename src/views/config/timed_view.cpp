// Sections: decisions · the header row · the table and its day charts.
// The row editor itself is timed_row.cpp.
#include "views/config/timed_view.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <imgui.h>

#include "app/visual_text.h"
#include "legacy/text_decode.h"
#include "views/paint.h"

namespace vyr::views {

using timed::TimedEvent;
using timed::TimedTrigger;

// ---- Decisions --------------------------------------------------------------------

bool blank_slot(const TimedEvent& event) {
    // Days and times play no part: a slot with ticked days but neither name nor command still
    // counts as blank.
    return legacy::trim_unicode_space(event.serial).empty() && legacy::trim_unicode_space(event.command).empty();
}

std::vector<std::size_t> visible_timed_rows(const std::vector<TimedEvent>& events, bool show_all) {
    std::vector<std::size_t> rows;
    // Sixteen is only a first allocation; the vector grows when more slots are in use.
    rows.reserve(show_all ? events.size() : 16);
    bool blank_offered = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (show_all) {
            rows.push_back(i);
        } else if (!blank_slot(events[i])) {
            rows.push_back(i);
        } else if (!blank_offered) {
            // The values are slot indices, not row positions. With slots used, blank, used, blank,
            // the result is 0, 1, 2; with used, blank, blank, used it is 0, 1, 3.
            rows.push_back(i);
            blank_offered = true;
        }
    }
    return rows;
}

std::string today_text(const std::vector<TimedTrigger>& today, const timed::LocalMoment& now) {
    // A trigger time is a whole second: strictly later than now with its
    // fraction is the same as later than now's whole second.
    const auto to_come = std::count_if(today.begin(), today.end(), [&](const TimedTrigger& t) { return t.time > now.second; });
    // Only a count of exactly 1 drops the plural: "0 events", "1 event", "2 events".
    return fmt::format("Today: {} event{}, {} still to come", today.size(), today.size() == 1 ? "" : "s", to_come);
}

std::optional<NextTrigger> next_trigger(const std::vector<TimedEvent>& events, const timed::LocalMoment& now,
                                        bool active) {
    return next_trigger(events, timed::day_triggers(events, now.date), now, active);
}

std::optional<NextTrigger> next_trigger(const std::vector<TimedEvent>& events, const std::vector<TimedTrigger>& today,
                                        const timed::LocalMoment& now, bool active) {
    if (!active) return std::nullopt;
    // The first match is returned without comparing it with the rest, so `today` has to be in
    // ascending time order.
    for (const TimedTrigger& t : today)
        if (t.time > now.second) return NextTrigger{now.date, t.time, t.index, true};
    // On a later day the first trigger is the earliest start among the
    // events that fire that day (a repeat never comes before its start),
    // the lower slot on a tie: no need to build the day's whole list.
    for (int d = 1; d <= 7; ++d) {
        // Going through sys_days carries over month and year ends: 31 December plus one day is 1
        // January.
        const std::chrono::year_month_day date{std::chrono::sys_days{now.date} + std::chrono::days{d}};
        const unsigned w = timed::weekday_index(date);
        std::optional<NextTrigger> first;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const TimedEvent& e = events[i];
            // A slot without a command is passed over even when its day is ticked, the same
            // condition chart_has_marks uses.
            if (!e.days[w] || legacy::trim_unicode_space(e.command).empty()) continue;
            // The strict comparison keeps the lower slot on a tie: if slots 2 and 5 both start at
            // 36000, slot 2 stays.
            if (!first || e.start < first->time) first = NextTrigger{date, e.start, i, false};
        }
        if (first) return first;
    }
    return std::nullopt;
}

std::string next_trigger_time_text(const NextTrigger& next) {
    // The order has to match timed::weekday_index, which numbers the days from Monday as 0.
    static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const std::string time = timed::format_time_of_day(next.time);
    if (next.today) return time;
    return fmt::format("{} {}", kDays[timed::weekday_index(next.date)], time);
}

std::optional<std::uint32_t> read_time_field(std::string_view text) {
    return timed::parse_time_of_day(legacy::trim_unicode_space(text));
}

std::string append_picker_command(std::string command, std::string_view entry) {
    const std::string_view trimmed = legacy::trim_unicode_space(command);
    // The test comes before either append, because growing `command` may move the characters
    // `trimmed` looks at. "AUTO_ON" with "AUTO_OFF" picked becomes "AUTO_ON;AUTO_OFF"; a blank
    // command gets no separator.
    if (!trimmed.empty() && trimmed.back() != ';') command += ';';
    command += entry;
    return command;
}

float chart_x(float left, float width, std::uint32_t t) {
    // On a strip 248 wide starting at 0, 240 points are usable, so noon falls at 4 + 120 = 124.
    return left + 4.0f + (width - 8.0f) * float(t) / float(timed::kSecondsPerDay);
}

bool chart_has_marks(const TimedEvent& event) {
    return !legacy::trim_unicode_space(event.command).empty() &&
           std::any_of(event.days.begin(), event.days.end(), [](bool d) { return d; });
}

bool fires_on(const TimedEvent& event, std::chrono::year_month_day date) {
    return event.days[timed::weekday_index(date)];
}

// ---- The header row ------------------------------------------------------------------

void timed_header_row(bool& timed_events, const std::vector<TimedTrigger>& today, const timed::LocalMoment& now,
                      const timed::TimedEditor& editor) {
    ImFont* bold = font_for({FontFamily::Bold, 13.0f});
    // The font can be null, so each push and its pop hang on the same test and the font stack
    // stays balanced.
    if (bold) ImGui::PushFont(bold);
    ImGui::Checkbox("Timed triggers active", &timed_events);
    if (bold) ImGui::PopFont();
    ImGui::SameLine(0.0f, 16.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(today_text(today, now).c_str());
    ImGui::SameLine(0.0f, 16.0f);
    // Worked out after the check box is drawn, so a click on it changes this text in the same
    // frame.
    const std::optional<NextTrigger> next = next_trigger(editor.events, today, now, timed_events);
    if (!next) {
        ImGui::TextDisabled("Next: none");
        // Nothing is pushed at this point, so leaving early needs no pops.
        return;
    }
    if (bold) ImGui::PushFont(bold);
    ImGui::PushStyleColor(ImGuiCol_Text, kAmber);
    ImGui::TextUnformatted(fmt::format("Next: {}", next_trigger_time_text(*next)).c_str());
    ImGui::PopStyleColor();
    if (bold) ImGui::PopFont();
    ImGui::SameLine();
    // `today` is handed in apart from the events, so the index is checked against the slots there
    // are now. The conditional yields a temporary string, which the const reference keeps alive
    // until the function ends.
    const std::string& name = next->index < editor.events.size() ? editor.events[next->index].serial : std::string();
    // The name goes through "%s" so that a percent sign in it is printed, not read as a format.
    // Slots are shown counting from 1.
    ImGui::TextDisabled("%s", app::visual_cstr(fmt::format("{} {}", next->index + 1, name)));
}

// ---- The table and its day charts ------------------------------------------------------

namespace {

constexpr float kRowHeight = 22.0f;
constexpr float kStripHeight = 16.0f;
constexpr float kRowGap = 4.0f;

// A caption centred in a box of exactly the given size.
void header_cell(const char* caption, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(caption);
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (width - size.x) * 0.5f, at.y + (kRowHeight - size.y) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), caption);
    // Text added to the draw list does not move the cursor; the dummy item claims the box, and
    // SameLine puts the next cell beside it.
    ImGui::Dummy(ImVec2(width, kRowHeight));
    ImGui::SameLine();
}

void timed_table_header() {
    // SameLine takes its gap from this horizontal spacing, so the columns stand 4 points apart;
    // the vertical spacing is left as the style has it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
    ImFont* bold = font_for({FontFamily::Bold, 11.0f});
    if (bold) ImGui::PushFont(bold);
    header_cell("Nm", 26.0f);
    header_cell("Name", 150.0f);
    for (const char* d : {"M", "T", "W", "T", "F", "S", "S"}) header_cell(d, 20.0f);
    header_cell("Start", 80.0f);
    header_cell("Every", 58.0f);
    header_cell("End", 80.0f);
    // Measured once the other cells are placed, so it sees only the width still free: 500 left
    // gives 416, while 200 left gives the minimum of 160.
    header_cell("Command", std::max(160.0f, ImGui::GetContentRegionAvail().x - 84.0f));
    // The last header_cell leaves the cursor on the same line; this ends the row.
    ImGui::NewLine();
    if (bold) ImGui::PopFont();
    ImGui::PopStyleVar();
}

void day_chart_strip(const TimedEvent& event, const timed::LocalMoment& now) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Position and free width are read before this item, since it moves the cursor on below the
    // strip.
    ImGui::Dummy(ImVec2(width, kStripHeight));  // hovered at most, never clicked
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float left = at.x, top = at.y, bottom = at.y + kStripHeight;
    draw->AddRectFilled(at, ImVec2(left + width, bottom), IM_COL32(0, 0, 0, 255), 2.0f);
    ImFont* font = ImGui::GetFont();
    constexpr float kLabelSize = 9.0f;
    // Both ends of the day get a label, so there are 25 of them, 0 and 24 included.
    for (int h = 0; h <= 24; ++h) {
        char label[4];
        // format_to_n writes no terminator. Its limit of three characters leaves the fourth for
        // the null set next.
        const auto end = fmt::format_to_n(label, sizeof label - 1, "{}", h);
        *end.out = '\0';
        const ImVec2 size = font->CalcTextSizeA(kLabelSize, FLT_MAX, 0.0f, label);
        const float x = chart_x(left, width, std::uint32_t(h) * 3600);
        draw->AddText(font, kLabelSize, ImVec2(x - size.x * 0.5f, (top + bottom) * 0.5f - size.y * 0.5f),
                      h >= 6 && h <= 18 ? kDayHour : kNightHour, label);
    }
    if (!chart_has_marks(event)) return;
    const ImU32 colour = fires_on(event, now.date) ? kAmber : kMarkGrey;
    // Marks are drawn after the hour figures and so lie over them. Each is two points wide,
    // centred on its time, and stops one point short of the strip's top and bottom.
    for (std::uint32_t t : timed::repeat_times(event)) {
        const float x = chart_x(left, width, t);
        draw->AddRectFilled(ImVec2(x - 1.0f, top + 1.0f), ImVec2(x + 1.0f, bottom - 1.0f), colour);
    }
}

}  // namespace

void timed_day_chart(std::vector<std::size_t> rows, timed::TimedEditor& editor, const timed::LocalMoment& now,
                     std::optional<TimedRequest>& request) {
    timed_table_header();
    ImGui::Separator();
    // The texts are indexed by slot below, so there must be one for every event before the loop
    // starts. The list only grows here; existing texts are kept.
    if (editor.row_texts.size() < editor.events.size()) {
        editor.row_texts.resize(editor.events.size());
    }

    // Every slot takes the same height (the clipper measures the first),
    // so only the rows in view are drawn.
    ImGuiListClipper clipper;
    clipper.Begin(int(rows.size()));
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            // `r` is a position among the visible rows and `slot` the event behind it: with rows
            // {0, 3}, r = 1 edits slot 3.
            const std::size_t slot = rows[std::size_t(r)];
            if (slot >= editor.events.size()) continue;
            timed::TimedEvent& event = editor.events[slot];
            // The row edits the event in place, so a copy from before is the only way to tell an
            // edit afterwards. `changed` is only ever set here, never cleared.
            const timed::TimedEvent before = event;
            std::optional<TimedRequest> cell;
            // Using the slot rather than the row position keeps a widget's ID with its event when
            // rows above it appear or vanish.
            ImGui::PushID(int(slot));
            timed_events_view(slot, event, editor.row_texts[slot], cell);
            day_chart_strip(event, now);
            ImGui::Dummy(ImVec2(0.0f, kRowGap));
            ImGui::PopID();
            if (event != before) editor.changed = true;
            // A row without a wish leaves `request` as it was; if several rows had one in the same
            // frame, the last drawn would win.
            if (cell) request = std::move(cell);
        }
    }
    clipper.End();
}

}  // namespace vyr::views
