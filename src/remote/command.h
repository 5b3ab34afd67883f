// What a remote client may ask for: one WebSocket text message holds one
// JSON command tagged by "t", either an object ({"t":"port_play","i":1})
// or an array whose first element is the tag (["port_play",1]).
//
// The reader is strict on purpose: anything it cannot read exactly (a
// duplicate key, 1.0 for an index, a second value after the first, more
// than 127 levels of nesting) is a failure, and a failed message has no
// effect at all. Ranges and pane names are the frame loop's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vyr::remote {

// The 22 commands, in the order of their tags.
enum class CommandKind : uint8_t {
    Auth,
    PortPlay,
    PortCue,
    PortEnd,
    PortFade,
    PortSeq,
    PortTap,
    PortSeek,
    PortListNext,
    PortListRemove,
    PlStart,
    PlTap,
    PlStop,
    PlFad,
    PlDone,
    PlNext,
    PlFade,
    Seek,
    ModeNext,
    BoxPress,
    CancelSelect,
    Pane,
};

inline constexpr size_t kCommandKinds = 22;

// The tag of each kind: "auth", "port_play", ... "pane".
std::string_view command_tag(CommandKind kind);

// The kind a tag names, compared exactly; none for any other text.
std::optional<CommandKind> command_tag_index(std::string_view tag);

// One command. Only the fields of its kind carry meaning; the others stay
// at their defaults.
struct Command {
    CommandKind kind = CommandKind::PlNext;
    std::string pin;   // Auth
    uint64_t i = 0;    // port index (Port 1 is 0)
    uint64_t n = 0;    // playlist row, list entry or Button Box cell
    double frac = 0;   // a position as a fraction of a sound's length
    std::string pane;  // "playlist", "buttons", "database", "production"
    bool left = false;

    bool operator==(const Command&) const = default;
};

// Deepest nesting a message may have, its own object or array counting as
// the first level.
inline constexpr size_t kMaxCommandDepth = 127;

// Reads one message. The failure text is for diagnostics only.
Result<Command> parse_command(std::string_view text);

}  // namespace vyr::remote
