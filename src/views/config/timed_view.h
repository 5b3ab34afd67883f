// The timed-events table of the configuration window: the header row with
// today's counts and the next trigger, the column header, one editable row
// per visible slot and each slot's day chart strip.
//
//   decisions ..... plain functions the table's drawing follows (tested
//                   without a GUI): visible rows, counts, the next trigger,
//                   the time fields, the command picker, the chart's marks
//   drawing ....... timed_header_row, timed_day_chart, timed_events_view
//
// Everything is worked out afresh every frame from the editor's working
// copy: an edit shows in its row's chart in the same frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "timed/day_triggers.h"
#include "timed/timed_check.h"
#include "timed/timed_editor.h"
#include "timed/timed_event.h"
#include "views/config/config_requests.h"
#include "views/paint.h"  // kAmber

namespace vyr::views {

// ---- Decisions --------------------------------------------------------------------

// A slot whose name and command are both blank (Unicode white space).
bool blank_slot(const timed::TimedEvent& event);

// The slots the table shows, in order: all with `show_all`; otherwise the
// used ones and the first blank one, so there is always one row to fill.
std::vector<std::size_t> visible_timed_rows(const std::vector<timed::TimedEvent>& events, bool show_all);

// "Today: {} event{}, {} still to come": every trigger of today, and those
// strictly later than now (a trigger in the current second has come).
std::string today_text(const std::vector<timed::TimedTrigger>& today, const timed::LocalMoment& now);

// The first trigger after now, today or on one of the seven days after it;
// none when the triggers are switched off or nothing fires in that week.
struct NextTrigger {
    std::chrono::year_month_day date;
    std::uint32_t time = 0;
    std::size_t index = 0;
    bool today = false;
};
std::optional<NextTrigger> next_trigger(const std::vector<timed::TimedEvent>& events, const timed::LocalMoment& now,
                                        bool active);
// The same with today's triggers already worked out (the page has them).
std::optional<NextTrigger> next_trigger(const std::vector<timed::TimedEvent>& events,
                                        const std::vector<timed::TimedTrigger>& today, const timed::LocalMoment& now,
                                        bool active);

// "%H:%M:%S" today, "%a %H:%M:%S" on a later day.
std::string next_trigger_time_text(const NextTrigger& next);

// A time field's text read as a time of day: trimmed, "%H:%M:%S" or
// "%H:%M"; none while it does not read (the field is red then).
std::optional<std::uint32_t> read_time_field(std::string_view text);

// The command picker's entries: command text and description.
struct PickerEntry {
    std::string_view command;
    std::string_view description;
};
inline constexpr PickerEntry kCommandPickerEntries[] = {
    {"LOAD_PLAYLIST/", "Load a playlist (the item on air carries on)"},
    {"AUTO_ON", "Auto"},
    {"AUTO_OFF", "Live Assist"},
    {"PLAY_DECK/1", "Play / stop a port"},
};

// `command` with a picked entry appended: a ";" first when the command is
// not blank and does not already end in one (trailing blanks aside).
std::string append_picker_command(std::string command, std::string_view entry);

// The x of second `t` of the day on a strip from `left`, `width` wide: 4
// points of margin at each end.
float chart_x(float left, float width, std::uint32_t t);

// Whether a slot's strip shows marks (a command and a ticked day), and
// whether they fire on `date`'s weekday (amber) or not (grey).
bool chart_has_marks(const timed::TimedEvent& event);
bool fires_on(const timed::TimedEvent& event, std::chrono::year_month_day date);

// ---- Colours ------------------------------------------------------------------------

inline constexpr ImU32 kMarkGrey = IM_COL32(110, 110, 110, 255);
inline constexpr ImU32 kDayHour = IM_COL32(200, 90, 80, 255);
inline constexpr ImU32 kNightHour = IM_COL32(70, 110, 200, 255);
inline constexpr ImU32 kStatusGreen = IM_COL32(144, 238, 144, 255);
inline constexpr ImU32 kErrorRed = IM_COL32(255, 110, 110, 255);

// ---- Drawing ------------------------------------------------------------------------

// The check box "Timed triggers active", today's counts and the next trigger.
void timed_header_row(bool& timed_events, const std::vector<timed::TimedTrigger>& today,
                      const timed::LocalMoment& now, const timed::TimedEditor& editor);

// The column header, then for every visible slot its row and day chart;
// a slot edited by its row marks the editor changed. Only the rows inside
// the scroll area's view are drawn. A row's wish goes into `request`.
void timed_day_chart(std::vector<std::size_t> rows, timed::TimedEditor& editor, const timed::LocalMoment& now,
                     std::optional<TimedRequest>& request);

// One slot's row, editing the slot and its two time texts in place.
void timed_events_view(std::size_t index, timed::TimedEvent& event, timed::TimedRowTexts& texts,
                       std::optional<TimedRequest>& request);

// One time field: red while the text does not read; a readable text sets
// the time at once and is rewritten "%H:%M:%S" when the field is left.
void time_field(const char* id, std::string& text, std::uint32_t& time, bool enabled);

}  // namespace vyr::views
