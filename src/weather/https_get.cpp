// One HTTPS GET whose reply is JSON: see https_get.h.
#include "weather/https_get.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace vyr::weather {

namespace {

// libcurl's global set-up has to come before its other calls. call_once makes threads that arrive
// together wait until it is done, and both the proxy check and the request go through here.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Collects one reply. too_large tells the size limit apart from other write errors after the
// transfer has failed.
struct Body {
    std::string text;
    size_t limit = 0;
    bool too_large = false;
};

// libcurl's write callback: a body past the limit ends the transfer (a
// short count makes libcurl stop with a write error).
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    // A body of exactly the limit is accepted. With a limit of 10 and 8 bytes held, 2 more fit,
    // while a piece of 3 is refused whole.
    if (body->text.size() + n > body->limit) {
        body->too_large = true;
        return 0;
    }
    body->text.append(data, n);
    return n;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    // Copied at once, because the pointer from getenv may not outlast a later change of the
    // environment. A variable set to nothing gives an empty string, not none.
    return std::string(v);
}

std::chrono::milliseconds request_limit(const std::function<std::optional<std::string>(const char*)>& getenv) {
    const std::chrono::milliseconds standard = HttpOptions{}.timeout;
    const auto text = getenv(kWeatherLimitVar);
    // Twelve digits at most, so stoll below can neither overflow nor throw.
    if (!text || text->empty() || text->size() > 12) return standard;
    // Signs, blanks and decimal points all fail here, so "-5" and "1.5" give the standard limit;
    // "0" passes and is turned down below. The unsigned char matters, as isdigit is undefined for
    // negative values.
    if (!std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); })) return standard;
    const long long ms = std::stoll(*text);
    return ms > 0 ? std::chrono::milliseconds(ms) : standard;
}

std::string ca_file_from_environment() { return environment_variable("SSL_CERT_FILE").value_or(""); }

bool is_valid_proxy(const std::string& text) {
    if (text.empty()) return false;
    std::string url = text;
    std::string scheme = "http";
    if (const auto at = text.find("://"); at != std::string::npos) {
        scheme = text.substr(0, at);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
    } else {
        url = "http://" + text;
    }
    static constexpr const char* kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
    if (std::none_of(std::begin(kSchemes), std::end(kSchemes), [&](const char* s) { return scheme == s; }))
        return false;
    init_curl_once();
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    // The flag lets the parser take schemes that this libcurl build does not support itself; the
    // list above has already limited them.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
    char* host = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return false;
    // The host text belongs to libcurl's allocator and goes back through curl_free, so the answer
    // is taken before it is released.
    const bool has_host = host[0] != '\0';
    curl_free(host);
    return has_host;
}

ProxyChoice choose_proxy(const std::function<std::optional<std::string>(const char*)>& getenv) {
    ProxyChoice choice;
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
        const auto value = getenv(name);
        if (value && is_valid_proxy(*value)) {
            choice.proxy = *value;
            break;
        }
    }
    // Presence decides here, not content, so a NO_PROXY that is set hides no_proxy.
    if (auto v = getenv("NO_PROXY")) choice.no_proxy = *v;
    else if (auto w = getenv("no_proxy")) choice.no_proxy = *w;
    return choice;
}

Result<nlohmann::json> http_get_json(const std::string& url, const HttpOptions& options) {
    init_curl_once();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return make_error("the HTTPS client could not start");
    CURL* c = easy.get();
    Body body;
    body.limit = options.max_body;
    // The handle keeps plain pointers to this buffer and to body, so both must stay in place until
    // the transfer has ended.
    char error[CURL_ERROR_SIZE] = {};
    // The proxy is chosen here rather than by libcurl so that the order of
    // the variables is ours; "" makes libcurl ignore its own look-up.
    const ProxyChoice proxy = choose_proxy(environment_variable);

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes libcurl compare the certificate's name with the host; the line above only checks who
    // issued it.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM on a background thread
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = curl_easy_perform(c);
    // Tested before the result code, because a transfer stopped by collect also ends in an error,
    // whose text would not mention the limit.
    if (body.too_large) return make_error(fmt::format("reply larger than {} bytes", options.max_body));
    // libcurl does not fill the buffer for every failure; the general text for the code then takes
    // its place.
    if (code != CURLE_OK) return make_error(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A redirect is below 400, so its body goes on to the JSON parser like that of a normal reply.
    if (status >= 400) return make_error(fmt::format("HTTP {}", status));
    try {
        return nlohmann::json::parse(body.text);
    } catch (const nlohmann::json::exception& e) {
        return make_error(fmt::format("reply is not JSON: {}", e.what()));
    }
}

}  // namespace vyr::weather
