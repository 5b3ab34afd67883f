// The weather thread's passes against a local HTTPS server with its own
// certificate authority: the line for a found place, the failures (place
// not found, no coordinates, forecast error, slow, oversized and non-JSON
// replies, an untrusted or misnamed certificate), the words for unknown
// codes, the coordinates shortcut, and when it fetches again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weather/https_get.h"
#include "support/eventually.h"
#include "support/tls_server.h"
#include "weather/weather.h"

namespace vyr::test {
namespace {

using weather::WeatherState;
using Reply = TlsTestServer::Reply;

// Each case builds a rig around a local TLS server, sets a place in the shared record and calls
// the worker's pass() directly, so no case waits for a thread's timer. A pass looks the place up,
// asks for its forecast and writes the line into the record; the case then reads that text, the
// error lines and the request targets the server saw. Time is a number the case moves by hand,
// which makes the refresh rules testable to the second. Two cases skip the worker and call
// http_get_json directly, to check certificates and the proxy.
constexpr uint64_t kSecond = 1'000'000'000;

// The coordinates must come back unchanged in the forecast request, so 51.5 and -0.12 here
// reappear as latitude=51.5&longitude=-0.12.
const char* kLondon = R"({"results":[{"latitude":51.5,"longitude":-0.12,"name":"London"}]})";
// 12.4 is shown rounded as 12°C and code 2 as "Partly cloudy", the line many cases below expect.
const char* kCloudy = R"({"current":{"temperature_2m":12.4,"weather_code":2}})";

// With a start position of 0, rfind can only match at the very beginning, so the rest of the
// string is not searched.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A server answering geocoding requests with `geocode` and forecasts with
// `forecast`, a worker pointed at it, and the shared record.
struct WeatherRig {
    // The handler reads both replies when a request arrives, so a case can change them between
    // passes. They are declared before the server so that they exist before it can call the
    // handler and outlive it at destruction.
    Reply geocode{200, kLondon};
    Reply forecast{200, kCloudy};
    // Runs after the forecast request has arrived and before its reply goes out, which lets a case
    // change the record in the middle of a pass. Left empty, it is skipped.
    std::function<void()> during_forecast;
    // The handler captures the rig's address, so a rig has to stay where it was built.
    TlsTestServer server{[this](const std::string& target) {
        if (starts_with(target, "/v1/search?")) return geocode;
        if (during_forecast) during_forecast();
        return forecast;
    }};
    std::shared_ptr<WeatherState> state = std::make_shared<WeatherState>();
    // In nanoseconds, and moved only by the cases. Starting at 1000 s rather than 0 keeps the
    // first reading apart from a zero time.
    uint64_t now = 1000 * kSecond;
    std::vector<std::string> errors;
    // A local server answers at once; the limit only guards against a hang.
    weather::WeatherConfig config{server.host(), server.host(), {kPatience, 1 << 20, server.ca_file()}};
    // The forecast request's own limit, when a case tries it; the place
    // is still looked up with the long one.
    std::optional<std::chrono::milliseconds> forecast_limit;
    // Declared last and so destroyed first: its callbacks use the clock, the error list, the
    // config and the forecast limit above.
    std::unique_ptr<weather::WeatherWorker> worker;

    WeatherRig() {
        // The worker gets its clock, its error output and its fetch function from the rig. The
        // fetch function still makes a real HTTPS request, but can shorten the limit for a single
        // URL.
        worker = std::make_unique<weather::WeatherWorker>(
            state, config, [this] { return now; }, [this](const std::string& line) { errors.push_back(line); },
            [this](const std::string& url) {
                // A copy, so that a shortened limit applies to this request and leaves the rig's
                // config alone.
                weather::HttpOptions http = config.http;
                if (forecast_limit && url.find("/v1/forecast?") != std::string::npos) http.timeout = *forecast_limit;
                return weather::http_get_json(url, http);
            });
    }
    // Clears the text only when the place really changes, so setting the same place again keeps
    // its line. Both fields change under one lock, so a reader taking that lock can't see the new
    // place with the old line.
    void place(const std::string& p) {
        std::lock_guard hold(state->lock);
        if (state->place != p) {
            state->place = p;
            state->text.reset();
        }
    }
    // Returns a copy made under the lock; nullopt means no line has been written since the place
    // was set.
    std::optional<std::string> text() {
        std::lock_guard hold(state->lock);
        return state->text;
    }
    std::vector<std::string> targets() { return server.targets(); }
    // Counts requests by the start of their target. Prefixes include the "?", so only the exact
    // path matches; each comparison adds 0 or 1.
    size_t count(const char* prefix) {
        size_t n = 0;
        for (const auto& t : targets()) n += starts_with(t, prefix);
        return n;
    }
};

TEST(WeatherThread, FoundPlaceGivesTheLine) {
    WeatherRig r;
    r.place("London");
    // The result is the wait before the next pass: 5 normally, 60 when the place could not be
    // located.
    EXPECT_EQ(r.worker->pass(), 5);
    EXPECT_EQ(r.text(), "12°C · Partly cloudy · London");
    // Comparing the whole list checks the order, the exact queries and that there was no third
    // request.
    EXPECT_EQ(r.targets(),
              (std::vector<std::string>{
                  "/v1/search?name=London&count=1&language=en&format=json",
                  "/v1/forecast?latitude=51.5&longitude=-0.12&current=temperature_2m,weather_code&timezone=auto"}));
    EXPECT_TRUE(r.errors.empty());
}

TEST(WeatherThread, LineByForecastReply) {
    // A code without words drops its part together with the separator, giving "7°C · London". Only
    // a whole number counts as a code, so 3.0 and "3" are treated like an unknown one. A
    // temperature of -0.4 rounds to zero and must not appear as "-0".
    struct Case {
        const char* name;
        const char* forecast;
        std::optional<std::string> line;
    } cases[] = {
        {"rounded", R"({"current":{"temperature_2m":-3.6,"weather_code":71}})", "-4°C · Light snow · London"},
        {"no minus zero", R"({"current":{"temperature_2m":-0.4,"weather_code":0}})", "0°C · Clear · London"},
        {"unknown code", R"({"current":{"temperature_2m":7,"weather_code":4}})", "7°C · London"},
        {"code past 99", R"({"current":{"temperature_2m":7,"weather_code":100}})", "7°C · London"},
        {"negative code", R"({"current":{"temperature_2m":7,"weather_code":-1}})", "7°C · London"},
        {"code with a point", R"({"current":{"temperature_2m":7,"weather_code":3.0}})", "7°C · London"},
        {"code as text", R"({"current":{"temperature_2m":7,"weather_code":"3"}})", "7°C · London"},
        {"no code", R"({"current":{"temperature_2m":7}})", "7°C · London"},
        // Without a temperature nothing is written, not even a failure.
        {"no temperature", R"({"current":{"weather_code":3}})", std::nullopt},
        {"temperature as text", R"({"current":{"temperature_2m":"7"}})", std::nullopt},
        {"no current", R"({"hourly":{}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row: with a shared one, the second row would fall inside the refresh
        // interval and keep the first row's line.
        WeatherRig r;
        r.forecast.body = c.forecast;
        r.place("London");
        r.worker->pass();
        EXPECT_EQ(r.text(), c.line);
        EXPECT_TRUE(r.errors.empty());
    }
}

// Every failure shows "Weather unavailable" (nothing was shown yet), writes
// one line to standard error and leaves the thread running.
TEST(WeatherThread, FailuresAreReportedAndRetried) {
    // A failure while locating ends the pass before any forecast request, hence 60 and 0; a
    // forecast failure gives 5 and 1. The oversized body is 2097152 spaces and "{}", which is
    // still valid JSON, so only the limit of 1048576 bytes can reject it.
    struct Case {
        const char* name;
        Reply geocode;
        Reply forecast;
        const char* error;        // the start of the standard-error line
        int sleep;                // 60 after a failed location
        size_t forecasts;         // requests made to the forecast service
        std::chrono::milliseconds timeout{0};  // the forecast request's limit, when not the rig's
    } cases[] = {
        {"empty results", {200, R"({"results":[]})"}, {200, kCloudy}, "weather: \"London\" not found", 60, 0},
        {"no results member", {200, R"({"generationtime_ms":0.5})"}, {200, kCloudy}, "weather: \"London\" not found",
         60, 0},
        {"missing coordinates", {200, R"({"results":[{"name":"London"}]})"}, {200, kCloudy},
         "weather: \"London\": the geocoding reply has no coordinates", 60, 0},
        {"coordinates as text", {200, R"({"results":[{"latitude":"51.5","longitude":-0.12}]})"}, {200, kCloudy},
         "weather: \"London\": the geocoding reply has no coordinates", 60, 0},
        {"geocoding not JSON", {200, "<html>busy</html>"}, {200, kCloudy}, "weather: reply is not JSON", 60, 0},
        {"geocoding error status", {500, "{}"}, {200, kCloudy}, "weather: HTTP 500", 60, 0},
        {"forecast error", {200, kLondon}, {400, R"({"error":true,"reason":"Latitude must be in range"})"},
         "weather: HTTP 400", 5, 1},
        {"forecast not JSON", {200, kLondon}, {200, "Service Unavailable"}, "weather: reply is not JSON", 5, 1},
        {"forecast too large", {200, kLondon}, {200, std::string(2 << 20, ' ') + "{}"},
         "weather: reply larger than 1048576 bytes", 5, 1},
        // Held back until the server closes: only the client's limit ends it.
        {"forecast too slow", {200, kLondon}, {200, kCloudy, std::chrono::hours(1)},
         "weather: Operation timed out", 5, 1, std::chrono::milliseconds(3000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WeatherRig r;
        r.geocode = c.geocode;
        r.forecast = c.forecast;
        // Zero keeps the rig's long limit. The slow row sets 3000 ms for the forecast alone, so
        // its lookup can't time out by mistake.
        if (c.timeout.count() > 0) r.forecast_limit = c.timeout;
        r.place("London");
        EXPECT_EQ(r.worker->pass(), c.sleep);
        EXPECT_EQ(r.text(), "Weather unavailable");
        // Stops the case here if the count is wrong, because the next line reads the first entry.
        ASSERT_EQ(r.errors.size(), 1u);
        // Only the start is compared, as the transfer library may add details such as elapsed time
        // after it.
        EXPECT_TRUE(starts_with(r.errors[0], c.error)) << r.errors[0];
        EXPECT_EQ(r.count("/v1/forecast?"), c.forecasts);
    }
}

TEST(WeatherThread, CertificateChecksStayOn) {
    struct Case {
        const char* name;
        bool trust_test_authority;
        std::string host;  // "" = the server's address
    } cases[] = {
        {"an authority the client does not trust", false, ""},
        {"a certificate for another host", true, "localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server([](const std::string&) { return Reply{200, kCloudy}; }, "wrong.example");
        weather::HttpOptions options;
        options.timeout = kPatience;
        // Without this file the client has no reason to accept the test authority. With it the
        // authority is accepted, which leaves the host name as the ground for refusal.
        if (c.trust_test_authority) options.ca_file = server.ca_file();
        // server.host() already carries the port, while a bare name such as "localhost" needs it
        // appended.
        const std::string host = c.host.empty() ? server.host() : c.host + ":" + std::to_string(server.port());
        const auto got = weather::http_get_json("https://" + host + "/v1/forecast?x=1", options);
        ASSERT_FALSE(got.ok());
        // The wording comes from the TLS side and may vary, so only the presence of a reason is
        // checked.
        EXPECT_FALSE(got.error().empty());
    }
}

// Two numbers around a comma, with a blank allowed after it, go straight into the forecast query.
// No lookup means no name, so the line ends after the weather words.
TEST(WeatherThread, CoordinatesShortcutMakesNoGeocodingRequest) {
    WeatherRig r;
    r.forecast.body = R"({"current":{"temperature_2m":14.2,"weather_code":3}})";
    r.place("51.5, -0.12");
    EXPECT_EQ(r.worker->pass(), 5);
    EXPECT_EQ(r.text(), "14°C · Overcast");
    EXPECT_EQ(r.targets(),
              std::vector<std::string>{
                  "/v1/forecast?latitude=51.5&longitude=-0.12&current=temperature_2m,weather_code&timezone=auto"});
}

// One half that is not a number makes the whole text a name to search for, with its comma escaped
// as %2C.
TEST(WeatherThread, NotCoordinatesIsGeocodedAsText) {
    WeatherRig r;
    r.place("51.5,abc");
    r.worker->pass();
    ASSERT_FALSE(r.targets().empty());
    EXPECT_EQ(r.targets()[0], "/v1/search?name=51.5%2Cabc&count=1&language=en&format=json");
}

// Blanks are trimmed for the search but kept in the line, which is why the expected text has two
// spaces before Paris and one after.
TEST(WeatherThread, ANameMissingFromTheReplyIsThePlaceAsTyped) {
    WeatherRig r;
    r.geocode.body = R"({"results":[{"latitude":48.85,"longitude":2.35}]})";
    r.place(" Paris ");
    r.worker->pass();
    EXPECT_EQ(r.targets()[0], "/v1/search?name=Paris&count=1&language=en&format=json");
    EXPECT_EQ(r.text(), "12°C · Partly cloudy ·  Paris ");
}

// Nothing to look up is not a failure: the wait stays 5 and no text is written.
TEST(WeatherThread, BlankPlaceFetchesNothing) {
    WeatherRig r;
    for (const char* place : {"", "   ", "\t"}) {
        r.place(place);
        EXPECT_EQ(r.worker->pass(), 5);
    }
    EXPECT_TRUE(r.targets().empty());
    EXPECT_EQ(r.text(), std::nullopt);
}

TEST(WeatherThread, RefreshesAfterSixHundredSecondsWithoutLocatingAgain) {
    WeatherRig r;
    r.place("London");
    r.worker->pass();
    r.forecast.body = R"({"current":{"temperature_2m":9,"weather_code":61}})";
    // The first fetch was at 1000 s, so this is 1599 s, one second short of the interval; the next
    // step reaches exactly 600 s and must fetch.
    r.now += 599 * kSecond;
    EXPECT_EQ(r.worker->pass(), 5);
    EXPECT_EQ(r.count("/v1/forecast?"), 1u);
    r.now += kSecond;
    EXPECT_EQ(r.worker->pass(), 5);
    EXPECT_EQ(r.count("/v1/forecast?"), 2u);
    // The coordinates found in the first pass are reused, so refreshing costs one request rather
    // than two.
    EXPECT_EQ(r.count("/v1/search?"), 1u);
    EXPECT_EQ(r.text(), "9°C · Light rain · London");
}

// The interval runs from the last attempt, not the last success: the refresh fails at 1600 s,
// nothing is sent at 2199 s and the third forecast goes out at 2200 s.
TEST(WeatherThread, AFailedRefreshKeepsTheLineAndWaitsAnother600Seconds) {
    WeatherRig r;
    r.place("London");
    r.worker->pass();
    r.forecast = Reply{500, "{}"};
    r.now += 600 * kSecond;
    EXPECT_EQ(r.worker->pass(), 5);
    EXPECT_EQ(r.text(), "12°C · Partly cloudy · London");
    EXPECT_EQ(r.errors, std::vector<std::string>{"weather: HTTP 500"});
    r.forecast = Reply{200, kCloudy};
    r.now += 599 * kSecond;
    r.worker->pass();
    EXPECT_EQ(r.count("/v1/forecast?"), 2u);
    r.now += kSecond;
    r.worker->pass();
    EXPECT_EQ(r.count("/v1/forecast?"), 3u);
    EXPECT_EQ(r.count("/v1/search?"), 1u);
}

// A failed lookup does not start the 600 s interval, so the pass 60 s later searches again.
TEST(WeatherThread, AFailedLocationIsTriedAgainAtTheNextPass) {
    WeatherRig r;
    r.geocode.body = R"({"results":[]})";
    r.place("Nowhere");
    EXPECT_EQ(r.worker->pass(), 60);
    EXPECT_EQ(r.errors, std::vector<std::string>{"weather: \"Nowhere\" not found"});
    r.geocode.body = R"({"results":[{"latitude":1,"longitude":2,"name":"Somewhere"}]})";
    r.now += 60 * kSecond;
    EXPECT_EQ(r.worker->pass(), 5);
    EXPECT_EQ(r.count("/v1/search?"), 2u);
    // The first good line replaces "Weather unavailable".
    EXPECT_EQ(r.text(), "12°C · Partly cloudy · Somewhere");
    EXPECT_EQ(r.targets().back(),
              "/v1/forecast?latitude=1&longitude=2&current=temperature_2m,weather_code&timezone=auto");
}

// Only 5 s have passed, so a second search shows that a new place overrides both the interval and
// the stored coordinates.
TEST(WeatherThread, AChangedPlaceIsFetchedAtOnce) {
    WeatherRig r;
    r.place("London");
    r.worker->pass();
    r.place("Paris");
    r.geocode.body = R"({"results":[{"latitude":48.85,"longitude":2.35,"name":"Paris"}]})";
    r.now += 5 * kSecond;
    r.worker->pass();
    EXPECT_EQ(r.count("/v1/search?"), 2u);
    EXPECT_EQ(r.text(), "12°C · Partly cloudy · Paris");
}

TEST(WeatherThread, ALineForAPlaceLeftMeanwhileIsDropped) {
    WeatherRig r;
    r.place("London");
    // The hook takes the record's lock while the worker waits for this reply, so the worker must
    // not hold that lock during a request.
    r.during_forecast = [&] { r.place("Paris"); };
    r.worker->pass();
    EXPECT_EQ(r.text(), std::nullopt);  // the clock bar shows "Weather…" for Paris
    r.during_forecast = nullptr;
    r.now += 5 * kSecond;
    r.worker->pass();
    // The dropped result must not count as a fetch for Paris: the next pass, 5 s later, searches
    // for it.
    EXPECT_EQ(r.count("/v1/search?"), 2u);
}

// The error belongs to London, so "Weather unavailable" must not appear under Paris, whose text
// was just cleared.
TEST(WeatherThread, AFailureForAPlaceLeftMeanwhileChangesNothing) {
    WeatherRig r;
    r.place("London");
    r.forecast = Reply{500, "{}"};
    r.during_forecast = [&] { r.place("Paris"); };
    r.worker->pass();
    EXPECT_EQ(r.text(), std::nullopt);
}

// The proxy from the environment is used: a proxy that does not answer
// fails the request, unless NO_PROXY names the host.
TEST(WeatherThread, ProxyFromTheEnvironment) {
    // Takes the proxy variables out of the environment for this case and puts them back on
    // destruction, also when an assertion ends the case early. Both spellings are covered, since
    // either could redirect the requests.
    struct Saved {
        std::map<std::string, std::optional<std::string>> vars;
        Saved() {
            for (const char* n : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                                  "NO_PROXY", "no_proxy"}) {
                const char* v = std::getenv(n);
                // The value is copied before the variable is unset, because getenv's pointer may
                // not stay valid afterwards. nullopt records that it was not set, which differs
                // from being set to nothing.
                vars[n] = v ? std::optional<std::string>(v) : std::nullopt;
                ::unsetenv(n);
            }
        }
        ~Saved() {
            for (const auto& [n, v] : vars) {
                if (v) ::setenv(n.c_str(), v->c_str(), 1);
                else ::unsetenv(n.c_str());
            }
        }
    } saved;
    TlsTestServer server([](const std::string&) { return Reply{200, kCloudy}; });
    weather::HttpOptions options;
    options.timeout = kPatience;
    options.ca_file = server.ca_file();
    const std::string url = "https://" + server.host() + "/v1/forecast?x=1";

    ::setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);  // nothing listens there
    // NO_PROXY was cleared above, so the request has to go through the dead proxy even though the
    // server itself would answer.
    EXPECT_FALSE(weather::http_get_json(url, options).ok());
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    // HTTPS_PROXY is still set and the URL and options are the same, so the exemption alone makes
    // this succeed.
    EXPECT_TRUE(weather::http_get_json(url, options).ok());
}

}  // namespace
}  // namespace vyr::test
