// The frame loop's clock-driven step: the timed events, run by the frame
// loop rather than a timer thread so that their commands act on the state in
// the same place as every other change. (The daily playlist's check is a
// rule of the state: app/daily_playlist.h.)
#include <string>
#include <vector>

#include <fmt/format.h>

#include "main/frame_loop.h"
#include "player/timed_commands.h"
#include "timed/timed_check.h"
#include "timed/timed_event.h"

namespace vyr::frame {

void check_timed_events(AppState& state) {
    const timed::LocalMoment now = app::local_now(state);
    // Notes this frame's reading even when nothing may fire, so that
    // switching timed events on later runs only what falls due after that.
    const std::vector<timed::DueTrigger> due =
        timed::take_due_triggers(state.timed_check, state.timed_event_list, now, state.settings.timed_events);

    for (const timed::DueTrigger& trigger : due) {
        if (trigger.index >= state.timed_event_list.size()) continue;
        // The command runs on a copy: whatever it does to the state must not
        // pull its own text away underneath it.
        const timed::TimedEvent event = state.timed_event_list[trigger.index];
        const std::string name_part = event.serial.empty() ? std::string() : fmt::format("“{}” ", event.serial);
        // The time the trigger was due, not the moment it ran.
        app::run_timed_event(state,
                             fmt::format("Timed event {} {}at {}", trigger.index + 1, name_part,
                                         timed::format_time_of_day(trigger.time)),
                             event.command);
    }
}

}  // namespace vyr::frame
