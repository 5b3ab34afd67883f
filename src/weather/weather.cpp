// The weather thread: see weather.h.
#include "weather/weather.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "util/clock.h"
#include "util/thread.h"

namespace vyr::weather {

namespace {

// Ten minutes, in nanoseconds to compare with the worker's clock.
constexpr uint64_t kStaleNs = 600ull * 1'000'000'000;
// The two waits pass() can ask for: the short one notices a new place soon, the long one spaces
// out attempts while no place is located.
constexpr int kPollSeconds = 5;
constexpr int kRetryLocateSeconds = 60;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::optional<double> read_number(std::string_view text) {
    text = trim_blanks(text);
    // A leading "+" reads as a sign, as people type it; from_chars takes none.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must use up the whole text, so "51.5N" is refused. from_chars also reads "inf"
    // and "nan", which the last test keeps out.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Accepts letters, digits, dots and hyphens, with an optional port of one to five digits.
// Characters such as "/", "?" and "@" are refused because they would change the meaning of the URL
// the host is put into. A second colon fails as part of the port.
bool valid_host(std::string_view host) {
    const size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return true;
}

// Both URL builders pass through here, so a bad host setting becomes an error text before any
// request is made.
Result<std::string> checked_host(const std::string& host) {
    if (!valid_host(host)) return make_error(fmt::format("\"{}\" is not a host name", host));
    return host;
}

// The line: whole degrees, the words when the code has some, the name.
std::string compose_line(double temperature, std::optional<std::string_view> words, const std::string& name) {
    // The reply can hold any finite number, and llround has no defined result outside its range,
    // hence the bounds. 21.6 with code 2 and the name Oslo gives "22°C · Partly cloudy · Oslo";
    // -0.4 gives "0°C".
    const double bounded = std::clamp(temperature, -1e6, 1e6);
    std::string line = fmt::format("{}°C", std::llround(bounded));
    if (words) line += fmt::format(" · {}", *words);
    if (!name.empty()) line += fmt::format(" · {}", name);
    return line;
}

}  // namespace

// --- texts --------------------------------------------------------------------

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Works on bytes, so each byte of a UTF-8 letter is escaped by itself: "São" becomes "S%C3%A3o"
// and "New York" becomes "New+York".
std::string encode_place(std::string_view place) {
    std::string out;
    out.reserve(place.size() * 3);
    // Unsigned, so that bytes above 127 print as two hex digits and not as negative numbers.
    for (unsigned char c : place) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_') {
            out.push_back(char(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            fmt::format_to(std::back_inserter(out), "%{:02X}", c);
        }
    }
    return out;
}

// Splits at the first comma and needs a number on both sides: "59.9, 10.7" is a position, while
// "Paris, France" and "1,2,3" are not and go on to the geocoder.
std::optional<Coordinates> typed_coordinates(std::string_view place) {
    const size_t comma = place.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto lat = read_number(place.substr(0, comma));
    const auto lon = read_number(place.substr(comma + 1));
    if (!lat || !lon) return std::nullopt;
    return Coordinates{*lat, *lon};
}

std::string coordinate_text(double value) {
    std::array<char, 512> buf{};
    // Fixed notation keeps exponents out of the URL, so 0.00001 stays "0.00001", and to_chars
    // writes a point whatever the locale. The buffer holds even the longest double in this form.
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buf.data(), end);
}

// The views point at string literals and stay valid for good. An unlisted code gives none, and the
// line then goes without words.
std::optional<std::string_view> weather_words(int64_t code) {
    switch (code) {
        case 0: return "Clear";
        case 1: return "Mostly clear";
        case 2: return "Partly cloudy";
        case 3: return "Overcast";
        case 45: case 48: return "Fog";
        case 51: case 53: case 55: return "Drizzle";
        case 56: case 57: return "Freezing drizzle";
        case 61: return "Light rain";
        case 63: return "Rain";
        case 65: return "Heavy rain";
        case 66: case 67: return "Freezing rain";
        case 71: return "Light snow";
        case 73: return "Snow";
        case 75: return "Heavy snow";
        case 77: return "Snow grains";
        case 80: case 81: return "Showers";
        case 82: return "Heavy showers";
        case 85: case 86: return "Snow showers";
        case 95: return "Thunderstorm";
        case 96: case 99: return "Thunderstorm, hail";
        default: return std::nullopt;
    }
}

// The environment is read here once; a variable changed later does not reach a worker already
// built from this configuration.
WeatherConfig weather_config(const schedule::Settings& settings) {
    WeatherConfig c;
    c.geocode_host = settings.weather_geocode_host;
    c.forecast_host = settings.weather_forecast_host;
    c.http.ca_file = ca_file_from_environment();
    c.http.timeout = request_limit(environment_variable);
    return c;
}

Result<std::string> geocode_url(const std::string& host, std::string_view trimmed_place) {
    auto h = checked_host(host);
    if (!h) return h;
    // count=1 asks for a single match, the one locate() reads.
    return fmt::format("https://{}/v1/search?name={}&count=1&language=en&format=json", *h,
                       encode_place(trimmed_place));
}

Result<std::string> forecast_url(const std::string& host, double latitude, double longitude) {
    auto h = checked_host(host);
    if (!h) return h;
    return fmt::format("https://{}/v1/forecast?latitude={}&longitude={}&current=temperature_2m,weather_code&timezone=auto",
                       *h, coordinate_text(latitude), coordinate_text(longitude));
}

// --- one pass -------------------------------------------------------------------------

WeatherWorker::WeatherWorker(std::shared_ptr<WeatherState> state, WeatherConfig config,
                             std::function<uint64_t()> now_ns, std::function<void(const std::string&)> error_line,
                             Fetch fetch)
    : state_(std::move(state)),
      config_(std::move(config)),
      now_ns_(std::move(now_ns)),
      error_line_(std::move(error_line)),
      fetch_(std::move(fetch)) {
    if (!fetch_) {
        // The options are copied into the function, so it does not depend on the worker's own
        // members.
        fetch_ = [http = config_.http](const std::string& url) { return http_get_json(url, http); };
    }
}

Result<WeatherWorker::LocatedPlace> WeatherWorker::locate(const std::string& place) {
    const std::string_view trimmed = trim_blanks(place);
    // Typed coordinates need no request. Their name stays empty, so the finished line ends without
    // one.
    if (const auto typed = typed_coordinates(trimmed)) return LocatedPlace{place, typed->latitude, typed->longitude, {}};

    const auto url = geocode_url(config_.geocode_host, trimmed);
    if (!url) return make_error(url.error());
    auto reply = fetch_(*url);
    if (!reply) return make_error(reply.error());
    const nlohmann::json& j = *reply;
    // An odd reply shape and an empty result list are reported alike, with the place as the user
    // typed it.
    const auto not_found = [&] { return make_error(fmt::format("\"{}\" not found", place)); };
    if (!j.is_object()) return not_found();
    const auto results = j.find("results");
    if (results == j.end() || !results->is_array() || results->empty()) return not_found();
    const nlohmann::json& first = (*results)[0];
    // A place without usable coordinates is not located: taking 0 for a
    // missing number would show the weather of the sea off West Africa
    // under the place's name.
    const auto number = [&](const char* key) -> std::optional<double> {
        if (!first.is_object()) return std::nullopt;
        const auto it = first.find(key);
        if (it == first.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    const auto lat = number("latitude");
    const auto lon = number("longitude");
    if (!lat || !lon) return make_error(fmt::format("\"{}\": the geocoding reply has no coordinates", place));
    std::string name = place;
    // The service's spelling replaces the typed one when there is one. Calling find on first is
    // fine here, as the coordinates above were only found if it is an object.
    if (const auto it = first.find("name"); it != first.end() && it->is_string()) name = it->get<std::string>();
    // The place is kept untrimmed because pass() compares it with the raw text in the shared
    // state.
    return LocatedPlace{place, *lat, *lon, std::move(name)};
}

// Stamps failures as well as successes. After a failed forecast the place is still located, so the
// thread polls every 5 s but fetches again only once ten minutes have passed; after a failed
// location it tries again in 60 s.
int WeatherWorker::finish_attempt() {
    last_fetch_ = now_ns_();
    return located_ ? kPollSeconds : kRetryLocateSeconds;
}

// One round of the thread: read the place, locate it if it is new, fetch the forecast, publish the
// line. Returns the seconds to wait before the next round.
int WeatherWorker::pass() {
    std::string place;
    {
        // Held just long enough to copy the place, so whoever shares this lock never waits for the
        // network.
        std::lock_guard hold(state_->lock);
        place = state_->place;
    }
    // A blank place ends the round early and leaves the shared text as it is.
    if (trim_blanks(place).empty()) return kPollSeconds;
    const bool changed = !located_ || located_->place != place;
    // With the last attempt at 1000 s, 1599 s is still fresh and 1600 s is stale. A change of
    // place does not wait for this.
    const bool stale = last_fetch_ && now_ns_() - *last_fetch_ >= kStaleNs;
    if (!changed && !stale) return kPollSeconds;

    if (changed) {
        auto found = locate(place);
        if (!found) {
            error_line_("weather: " + found.error());
            mark_weather_unavailable(*state_, place);
            // Forgetting the old position makes the next round count as changed, so it locates
            // again, and keeps the former place's coordinates from being used for the new one.
            located_.reset();
            return finish_attempt();
        }
        located_ = std::move(found).value();
    }

    const auto url = forecast_url(config_.forecast_host, located_->latitude, located_->longitude);
    // A URL that could not be built takes the same error path as a failed request.
    auto reply = url ? fetch_(*url) : Result<nlohmann::json>(make_error(url.error()));
    if (!reply) {
        error_line_("weather: " + reply.error());
        mark_weather_unavailable(*state_, place);
        return finish_attempt();
    }
    const nlohmann::json& j = *reply;
    const nlohmann::json* current = nullptr;
    if (j.is_object())
        if (const auto it = j.find("current"); it != j.end() && it->is_object()) current = &*it;
    // Points into the reply, as current does, so the reply has to live until the line has been
    // composed.
    const nlohmann::json* temperature = nullptr;
    if (current)
        if (const auto it = current->find("temperature_2m"); it != current->end() && it->is_number())
            temperature = &*it;
    // A reply without a temperature changes nothing, not even to
    // "Weather unavailable".
    if (!temperature) return finish_attempt();

    std::optional<std::string_view> words;
    if (const auto it = current->find("weather_code"); it != current->end()) {
        // The parser stores whole numbers from zero up as unsigned, so this is the usual branch. A
        // code written as 3.0 is neither kind and leaves the words out.
        if (it->is_number_unsigned()) {
            const auto code = it->get<uint64_t>();
            // The bound is tested before the conversion, so a huge value cannot wrap round into a
            // listed code.
            if (code <= 99) words = weather_words(int64_t(code));
        } else if (it->is_number_integer()) {
            const auto code = it->get<int64_t>();
            if (code >= 0 && code <= 99) words = weather_words(code);
        }
    }
    std::string line = compose_line(temperature->get<double>(), words, located_->name);
    {
        std::lock_guard hold(state_->lock);
        // A line for a place the user has left since is dropped.
        if (state_->place == place) state_->text = std::move(line);
    }
    return finish_attempt();
}

// --- the thread ----------------------------------------------------------------------------

void run_weather_thread(std::shared_ptr<WeatherState> state, WeatherConfig config) {
    WeatherWorker worker(std::move(state), std::move(config), [] { return vyr::now_ns(); },
                         [](const std::string& line) {
                             // Joined first, so the text and its line end go out in one write.
                             const std::string whole = line + "\n";
                             std::fwrite(whole.data(), 1, whole.size(), stderr);
                         });
    // Never returns. A new place is picked up after at most the wait pass() asked for, plus the
    // time of its requests.
    for (;;) {
        const int seconds = worker.pass();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
}

void start_weather_thread(std::shared_ptr<WeatherState> state, WeatherConfig config) {
    // The thread is detached and shares ownership of the state, which therefore lives as long as
    // the thread needs it. mutable allows the captured values to be moved on.
    spawn_detached("weather", [state = std::move(state), config = std::move(config)]() mutable {
        run_weather_thread(std::move(state), std::move(config));
    });
}

}  // namespace vyr::weather
