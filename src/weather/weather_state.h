// The weather line shared by the clock bar (user-interface thread) and the
// weather thread: the place the user asked for and the latest line for it.
//
// Both fields sit behind one lock that each side holds only to compare or
// copy a short text; no request is ever made while it is held.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace vyr::weather {

inline constexpr const char* kUnavailableText = "Weather unavailable";

struct WeatherState {
    std::mutex lock;
    std::string place;                // the `weather_place` setting as the clock bar last copied it
    std::optional<std::string> text;  // the line for `place`; none while nothing is known for it
};

// After a failed attempt for `place`: shows "Weather unavailable" only
// when the place is still the one asked for and no line is shown for it,
// so a line already on screen survives a failed refresh.
inline void mark_weather_unavailable(WeatherState& state, const std::string& place) {
    std::lock_guard hold(state.lock);
    if (state.place == place && !state.text) state.text = kUnavailableText;
}

}  // namespace vyr::weather
