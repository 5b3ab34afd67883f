// What a click in the ports strip asks for. The strip never changes a deck
// while it is being drawn: every press becomes a PortAction, and the main
// window applies the frame's queue once all four ports are drawn, in the
// order pushed, so a later action sees what an earlier one did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

enum class PortActionKind : uint64_t {
    Play = 0,
    End = 1,
    Cue = 2,
    Seq = 3,
    Fade = 4,
    LoadFiles = 5,
    Eject = 6,
    Tap = 7,
    ListNext = 8,
    ListRemove = 9,
};

struct PortAction {
    PortActionKind kind = PortActionKind::Play;
    uint64_t port = 0;   // 0..3, also the port's deck
    uint64_t index = 0;  // a list row: ListNext and ListRemove only
    bool operator==(const PortAction&) const = default;
};

using PortActions = std::vector<PortAction>;

// Applies the queue in order. Actions for a port outside 0..3 are ignored
// (they can only come from a mistake).
//   Play        Play on the port's deck (fade, stop or restart when playing)
//   End, Eject  a prepared next goes back to the list; the port then takes
//               its next entry without starting it, or is emptied
//   Cue         on a deck with a sound: stop (a playing one comes back READY,
//               not ENDED) and clear ENDED
//   Seq         toggles the port's sequence flag
//   Fade        on a deck with a sound: fade out over fade_ms (at least 1 ms)
//   LoadFiles   opens the audio file dialog "port{n}" for several files
//   Tap         the held selection goes onto the port's list
//   ListNext    list row `index` moves to the top
//   ListRemove  list row `index` is removed
// User-interface thread.
void apply_port_actions(app::AppState& state, const PortActions& actions);

}  // namespace vyr::views
