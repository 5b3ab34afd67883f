// One HTTPS GET whose reply is JSON, for the weather thread.
//
// Certificate and host-name checks are always on; only "https" URLs are
// fetched and redirects are not followed. The whole request is bounded in
// time and the body in size, so a stalled or hostile server costs one
// failed attempt, never a hung thread. Any thread; blocks the caller for
// at most the time-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace vyr::weather {

struct HttpOptions {
    std::chrono::milliseconds timeout{15'000};     // connecting to the body's end
    size_t max_body = size_t(10) * 1024 * 1024;    // bytes
    // A file of trusted certificate authorities in PEM form instead of the
    // system's; empty = the system's.
    std::string ca_file;
};

// The system's trust store, or the file named by SSL_CERT_FILE when that is
// set, as OpenSSL programs take it.
std::string ca_file_from_environment();

// The time limit of one request: the 15 s of HttpOptions, unless
// VYR_WEATHER_LIMIT_MS (read through `getenv`) holds a positive whole
// number of milliseconds. A test on a loaded machine sets a long one, so
// that a reply it holds back is not cut while the machine catches up.
inline constexpr const char* kWeatherLimitVar = "VYR_WEATHER_LIMIT_MS";
std::chrono::milliseconds request_limit(const std::function<std::optional<std::string>(const char*)>& getenv);

// The process environment for `getenv` above.
std::optional<std::string> environment_variable(const char* name);

// The GET of `url`: the parsed body, or a text saying why not (the client's
// own error text, "HTTP {code}" for an error status, the size limit, or the
// JSON reader's text).
Result<nlohmann::json> http_get_json(const std::string& url, const HttpOptions& options);

// --- proxy ----------------------------------------------------------------

struct ProxyChoice {
    std::string proxy;     // "" = direct
    std::string no_proxy;  // hosts reached directly, comma-separated
};

// The proxy for the weather requests: the first of ALL_PROXY, all_proxy,
// HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy that holds a valid proxy
// address (others are passed over), and NO_PROXY, else no_proxy. `getenv`
// returns a variable's value or none.
ProxyChoice choose_proxy(const std::function<std::optional<std::string>(const char*)>& getenv);

// Whether `text` is a proxy address the client can use: a URL of scheme
// http, https, socks4, socks4a, socks5 or socks5h (or none, meaning http)
// with a host.
bool is_valid_proxy(const std::string& text);

}  // namespace vyr::weather
