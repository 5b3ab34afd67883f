// The weather thread: looks the place of `weather_place` up with a
// geocoding service, asks a forecast service for the current temperature
// and weather code, and leaves one line ("12°C · Partly cloudy · London")
// in the shared WeatherState for the clock bar.
//
//   texts ............ place encoding, coordinates typed in, weather words,
//                      the line, the two request URLs
//   WeatherWorker .... one pass of the thread, with its own memory
//   the thread ....... run_weather_thread, start_weather_thread
//
// The thread looks at the place every 5 s, fetches at once when it changed
// and again 600 s after the previous attempt, and tries a place that could
// not be located again every 60 s. It never asks for a repaint: the clock
// bar repaints on its own and shows the line at the next frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "schedule/settings.h"
#include "util/result.h"
#include "weather/https_get.h"
#include "weather/weather_state.h"

namespace vyr::weather {

// --- texts --------------------------------------------------------------------

// The place for a query: letters, digits, "-", "." and "_" stay, a space
// becomes "+", every other byte "%XX".
std::string encode_place(std::string_view place);

struct Coordinates {
    double latitude = 0;
    double longitude = 0;
};
// "51.5, -0.12": two finite numbers around the first comma, each trimmed.
std::optional<Coordinates> typed_coordinates(std::string_view place);

// The shortest plain decimal that reads back as the same value: no
// exponent, no trailing zeros, a whole number without a point.
std::string coordinate_text(double value);

// The words for a WMO weather code, or none for an unknown code.
std::optional<std::string_view> weather_words(int64_t code);

// The ASCII white space at both ends removed.
std::string_view trim_blanks(std::string_view text);

// --- the services ---------------------------------------------------------------

struct WeatherConfig {
    std::string geocode_host;   // "host" or "host:port"
    std::string forecast_host;
    HttpOptions http;
};

// The services and trust store the program uses: the hosts of the
// settings, the system's certificate authorities (or SSL_CERT_FILE's).
WeatherConfig weather_config(const schedule::Settings& settings);

// The two requests, or a text saying the host setting is not a host name
// (letters, digits, "." and "-", optionally ":" and a port).
Result<std::string> geocode_url(const std::string& host, std::string_view trimmed_place);
Result<std::string> forecast_url(const std::string& host, double latitude, double longitude);

// --- one pass -----------------------------------------------------------------------

class WeatherWorker {
public:
    using Fetch = std::function<Result<nlohmann::json>(const std::string& url)>;

    // `now_ns` is a monotonic clock; `error_line` takes one line for
    // standard error; `fetch` makes one request (http_get_json normally).
    WeatherWorker(std::shared_ptr<WeatherState> state, WeatherConfig config, std::function<uint64_t()> now_ns,
                  std::function<void(const std::string&)> error_line, Fetch fetch = {});

    // One pass: locate the place when it changed, fetch its weather when
    // it changed or the line is stale, store the line. Returns how long to
    // sleep before the next pass, in seconds: 60 after a failed location,
    // else 5.
    int pass();

private:
    struct LocatedPlace {
        std::string place;  // the untrimmed place text it was located for
        double latitude = 0;
        double longitude = 0;
        std::string name;   // empty for typed coordinates
    };

    Result<LocatedPlace> locate(const std::string& place);
    int finish_attempt();

    std::shared_ptr<WeatherState> state_;
    WeatherConfig config_;
    std::function<uint64_t()> now_ns_;
    std::function<void(const std::string&)> error_line_;
    Fetch fetch_;
    std::optional<LocatedPlace> located_;
    std::optional<uint64_t> last_fetch_;
};

// --- the thread ------------------------------------------------------------------------

// The thread body: passes and sleeps for ever.
[[noreturn]] void run_weather_thread(std::shared_ptr<WeatherState> state, WeatherConfig config);

// run_weather_thread on a new detached thread named "weather".
void start_weather_thread(std::shared_ptr<WeatherState> state, WeatherConfig config);

}  // namespace vyr::weather
