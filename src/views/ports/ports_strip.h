// The ports strip: the four port frames side by side, each with its
// output label and, in the band below, the box of the port's coming list
// entries. This prepares what each frame is given (artist, the port that
// plays after it, tint) and turns clicks in the list boxes into actions.
//
//   decisions ........ parse_hex_colour, artist_of, following_port,
//                      output_label, list row texts
//   drawing .......... draw_ports_strip
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "views/main_layout.h"
#include "views/ports/port_actions.h"

namespace vyr::views {

// "#rrggbb" (trimmed, any number of leading "#") as an opaque colour; none
// for anything but exactly six hexadecimal digits.
std::optional<ImU32> parse_hex_colour(std::string_view text);

// The value of the first companion line whose key is "artist" in any
// letter case; none when that value is empty or there is no such line.
std::optional<std::string> artist_of(const std::optional<playlist::CueInfo>& cue);

// The port that plays after `port`: the port itself when it has a prepared
// next or queued entries, else the first of the following ports (round
// the four) that is not ENDED and holds a sound or a load; else none.
std::optional<size_t> following_port(const app::AppState& state, size_t port);

// "→ {}" with the port's output device shortened (the text before " (",
// trimmed, at most 24 characters with "…" when cut); empty for a port on
// the main output.
std::string output_label(const schedule::Settings& settings, size_t port);

// The longest list among the four ports (prepared next included).
size_t longest_port_list(const app::AppState& state);

// Draws the four frames, output labels and list boxes into the strip,
// pushing the frame's actions. Inside the main window's ImGui window.
void draw_ports_strip(app::AppState& state, const MainLayout& layout, PortActions& actions);

}  // namespace vyr::views
