// One port's frame in the ports strip: title and key hint, the Play
// button, the display (title line, state word, SEQ, remaining time), the
// level meter, End / Cue / Seq / Fade and the waveform box with seeking.
// The frame changes nothing itself: its presses become PortActions.
//
//   PortFrameInput ........ what the main window hands over
//   PortFacts, PortLook ... what the deck says and what the frame shows,
//                           as plain functions
//   PortFrameGeometry ..... where each element goes
//   draw_port_frame ....... painting and sensing
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "engine/deck.h"
#include "views/paint.h"
#include "views/ports/port_actions.h"

namespace vyr::views {

struct PortFrameInput {
    std::optional<std::string> artist;
    Rect rect;
    float scale = 1.0f;
    size_t port = 0;
    const engine::Deck* deck = nullptr;
    bool seq = false;
    std::optional<size_t> seq_target;  // the port that plays after this one
    bool is_next = false;              // the sequence will start this port next
    bool selection_held = false;
    float list_height = 0.0f;
    std::optional<ImU32> tint;
    // Drawn over the frame's list band once the frame is painted, before
    // the frame senses its own click (the port list box: its rows lie in
    // front of the frame).
    std::function<void()> over_frame;
};

// What the deck says, read once per frame.
struct PortFacts {
    bool has_sound = false;
    bool loading = false;
    bool ended = false;
    bool playing = false;
    bool fading = false;
    std::optional<std::string> error;
    std::optional<std::string> loading_text;  // the file being loaded
    std::string file_stem;                     // the loaded file's name less its extension
    uint64_t frames = 0;
    uint64_t position = 0;
    uint32_t rate = 0;
    float meter = 0.0f;
};
PortFacts port_facts(const engine::Deck& deck);

// A file name less its extension: everything before its last "." unless
// that "." leads the name; ".." and a path without a file name stay whole.
std::string file_stem_for_title(const std::string& path_text);

// What the frame shows and which presses act.
struct PortLook {
    Tone base;    // Tint or Grey
    Tone button;  // base, or Dim while not usable
    Tone play, end, cue, seq, fade;
    std::string title_line;
    ImU32 title_colour = 0;
    std::string state_word;
    ImU32 state_colour = 0;
    bool seq_mark = false;
    std::optional<std::string> remaining;  // "m:ss", with a sound
    std::string seq_target_text;           // "1".."4", or "X"
    ImU32 seq_target_colour = 0;
    bool play_acts = false, end_acts = false, cue_acts = false, fade_acts = false;
    bool waveform_dimmed = false;
};
PortLook port_look(const PortFacts& facts, const PortFrameInput& in);

struct PortFrameGeometry {
    float title_y = 0.0f;
    Rect play, display, meter, wave_box;
    std::array<Rect, 4> buttons;  // End, Cue, Seq, Fade
};
PortFrameGeometry port_frame_geometry(Rect frame, float scale, float list_height);

// Paints the frame and pushes its presses onto `actions` (with the port's
// right-click menu: LoadFiles, Eject). Inside the main window's ImGui
// window.
void draw_port_frame(const PortFrameInput& in, PortActions& actions);

}  // namespace vyr::views
