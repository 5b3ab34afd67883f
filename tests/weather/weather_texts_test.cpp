// The weather thread's texts: the place as a query, coordinates typed in,
// coordinates in the forecast URL, the weather words, the host settings
// and the proxy taken from the environment.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "weather/https_get.h"
#include "weather/weather.h"

namespace vyr::weather {
namespace {

// A space becomes a plus, ASCII letters, digits, dot, hyphen and underscore stay as they are, and
// other characters are written as one %XX per UTF-8 byte with upper-case hex. So "ã", two bytes in
// UTF-8, becomes %C3%A3, and even "~" is escaped.
TEST(WeatherTexts, PlaceEncoding) {
    struct Case {
        const char* place;
        const char* query;
    } cases[] = {
        {"London", "London"},
        {"São Paulo", "S%C3%A3o+Paulo"},
        {"51.5,abc", "51.5%2Cabc"},
        {"a-b.c_d~e", "a-b.c_d%7Ee"},
        {"x&count=99#", "x%26count%3D99%23"},  // cannot add query keys of its own
        {"Ÿ/\n", "%C5%B8%2F%0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_place(c.place), c.query) << c.place;
}

// The whole text must be two finite numbers around a single comma, with spaces and a leading plus
// allowed. Anything else gives no value, so "London, UK" is not mistaken for a position.
TEST(WeatherTexts, TypedCoordinates) {
    struct Case {
        const char* place;
        std::optional<std::pair<double, double>> at;
    } cases[] = {
        {"51.5, -0.12", std::pair(51.5, -0.12)},
        {" 10 ,20 ", std::pair(10.0, 20.0)},
        {"+1.5,-2e1", std::pair(1.5, -20.0)},
        {"51.5,abc", std::nullopt},
        {"51.5", std::nullopt},
        {",5", std::nullopt},
        {"5,", std::nullopt},
        {"1,2,3", std::nullopt},  // "2,3" is no number
        {"nan,5", std::nullopt},
        {"inf,5", std::nullopt},
        {"London, UK", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = typed_coordinates(c.place);
        // This has to be an ASSERT: if only one side held a value, the lines below would read the
        // other side's empty optional.
        ASSERT_EQ(got.has_value(), c.at.has_value()) << c.place;
        if (got) {
            // Exact equality is intended, since the parsed text must give the same double as the
            // literal; "-2e1" gives exactly -20.
            EXPECT_EQ(got->latitude, c.at->first) << c.place;
            EXPECT_EQ(got->longitude, c.at->second) << c.place;
        }
    }
}

// The text carries just enough digits to identify the double and never an exponent: 1e-7 is
// spelled out as 0.0000001, while 0.1 + 0.2 needs 17 significant digits because it is not the same
// double as 0.3.
TEST(WeatherTexts, CoordinatesAreShortestPlainDecimals) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {51.5, "51.5"}, {-0.12, "-0.12"}, {10.0, "10"}, {0.0, "0"}, {1e-7, "0.0000001"},
        {0.1 + 0.2, "0.30000000000000004"}, {-33.8688, "-33.8688"}, {180.0, "180"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coordinate_text(c.value), c.text);
        // Reading the text back must give the identical double, so putting a coordinate in a URL
        // loses nothing.
        EXPECT_EQ(std::stod(coordinate_text(c.value)), c.value);
    }
}

TEST(WeatherTexts, WeatherWordsForEveryCode) {
    std::map<int64_t, std::string> expected = {
        {0, "Clear"},           {1, "Mostly clear"},    {2, "Partly cloudy"},      {3, "Overcast"},
        {45, "Fog"},            {48, "Fog"},            {51, "Drizzle"},           {53, "Drizzle"},
        {55, "Drizzle"},        {56, "Freezing drizzle"}, {57, "Freezing drizzle"}, {61, "Light rain"},
        {63, "Rain"},           {65, "Heavy rain"},     {66, "Freezing rain"},     {67, "Freezing rain"},
        {71, "Light snow"},     {73, "Snow"},           {75, "Heavy snow"},        {77, "Snow grains"},
        {80, "Showers"},        {81, "Showers"},        {82, "Heavy showers"},     {85, "Snow showers"},
        {86, "Snow showers"},   {95, "Thunderstorm"},   {96, "Thunderstorm, hail"}, {99, "Thunderstorm, hail"},
    };
    // The range runs past both ends of the table and through its gaps, so codes such as -2, 4 and
    // 100 must give no words instead of a neighbour's.
    for (int64_t code = -2; code <= 101; ++code) {
        const auto words = weather_words(code);
        const auto it = expected.find(code);
        if (it == expected.end()) {
            EXPECT_FALSE(words.has_value()) << code;
        } else {
            // Stops before the dereference below when a listed code has no words.
            ASSERT_TRUE(words.has_value()) << code;
            EXPECT_EQ(*words, it->second) << code;
        }
    }
}

TEST(WeatherTexts, RequestUrls) {
    EXPECT_EQ(geocode_url("geocoding-api.open-meteo.com", "São Paulo").value(),
              "https://geocoding-api.open-meteo.com/v1/search?name=S%C3%A3o+Paulo&count=1&language=en&format=json");
    // A numeric address with a port is accepted as host, and the coordinates appear in the same
    // shortest form that coordinate_text gives.
    EXPECT_EQ(forecast_url("127.0.0.1:8443", 51.5, -0.12).value(),
              "https://127.0.0.1:8443/v1/forecast?latitude=51.5&longitude=-0.12"
              "&current=temperature_2m,weather_code&timezone=auto");
    // A host setting cannot turn the request into another URL.
    for (const char* host : {"", "evil.example/path?", "user@host", "host:port", "host:123456", "a b", ":443"}) {
        // Both builders take the host as an argument, so each must refuse it. A port has to be
        // numeric and not too long, which rules out "host:port" and "host:123456", and ":443" has
        // no name before the colon.
        EXPECT_FALSE(geocode_url(host, "x").ok()) << host;
        EXPECT_FALSE(forecast_url(host, 1, 2).ok()) << host;
    }
}

TEST(WeatherProxy, FirstValidVariableInOrder) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Env env;
        const char* proxy;
        const char* no_proxy;
    } cases[] = {
        {"nothing set: direct", {}, "", ""},
        {"ALL_PROXY first", {{"ALL_PROXY", "http://a:1"}, {"https_proxy", "http://b:2"}}, "http://a:1", ""},
        {"an invalid one is passed over", {{"ALL_PROXY", "ftp://a:1"}, {"all_proxy", ""}, {"HTTPS_PROXY", "b:3128"}},
         "b:3128", ""},
        {"socks from HTTP_PROXY", {{"HTTP_PROXY", "socks5h://c:1080"}}, "socks5h://c:1080", ""},
        {"lower-case last", {{"http_proxy", "http://d:8080"}}, "http://d:8080", ""},
        {"a URL without a host is invalid", {{"https_proxy", "http://"}, {"http_proxy", "http://e:1"}}, "http://e:1",
         ""},
        {"NO_PROXY before no_proxy", {{"NO_PROXY", "localhost,127.0.0.1"}, {"no_proxy", "x"}}, "",
         "localhost,127.0.0.1"},
        {"no_proxy alone", {{"no_proxy", "studio.lan"}}, "", "studio.lan"},
    };
    for (const auto& c : cases) {
        // The lookup reads the row's map, so the result does not depend on the variables of the
        // machine running the test. A missing name gives nullopt, while a name set to "" gives an
        // empty string, which keeps unset and empty apart.
        const ProxyChoice got = choose_proxy([&](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        EXPECT_EQ(got.proxy, c.proxy) << c.name;
        EXPECT_EQ(got.no_proxy, c.no_proxy) << c.name;
    }
}

// The request limit stays the program's 15 s unless the variable holds a
// positive whole number of milliseconds.
TEST(WeatherRequest, LimitFromTheEnvironment) {
    // The whole value must be digits, so a leading space or a trailing letter brings back the
    // default. The twenty nines exceed a 64-bit integer and must also fall back, not wrap or
    // clamp.
    const std::vector<std::pair<std::optional<std::string>, long long>> table = {
        {std::nullopt, 15'000}, {"600000", 600'000}, {"1", 1},        {"", 15'000},
        {"0", 15'000},          {"-5", 15'000},      {"12x", 15'000}, {" 90", 15'000},
        {"1.5", 15'000},        {"99999999999999999999", 15'000},
    };
    for (const auto& [value, ms] : table) {
        // Only the expected variable name gets the value; if request_limit asked for another, the
        // "600000" and "1" rows would fail.
        const auto got = request_limit([&](const char* name) -> std::optional<std::string> {
            return std::string_view(name) == kWeatherLimitVar ? value : std::nullopt;
        });
        EXPECT_EQ(got.count(), ms) << value.value_or("(unset)");
    }
}

}  // namespace
}  // namespace vyr::weather
