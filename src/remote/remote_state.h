// The state snapshot every signed-in remote client receives: mode, panes,
// the info panel's texts, the playlist deck on air, the four ports, a
// window of at most 42 playlist items and the Button Box page on show.
//
// Built afresh on the user-interface thread, at most every 100 ms and only
// while a client is connected; it only reads the state. The text is
// compact JSON with the keys of every object in sorted order; a number
// that is not finite is written as null.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/app_state.h"

namespace vyr::remote {

inline constexpr size_t kPlaylistWindow = 42;

// The snapshot as the text sent to clients (invalid UTF-8 in a title is
// replaced, never an exception).
std::string remote_state_text(const app::AppState& state);

// The same snapshot as a JSON value.
nlohmann::json build_remote_state(const app::AppState& state);

}  // namespace vyr::remote
