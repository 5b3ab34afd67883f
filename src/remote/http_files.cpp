#include "remote/http_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "legacy/text_decode.h"
#include "util/safe_file.h"

namespace vyr::remote {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPage =
    "<html><body style=\"font-family:sans-serif;background:#111;color:#eee\"><h2>VYR remote</h2>"
    "<p>The remote page hasn't been built yet: there's no <code>remote</code> folder next to VYR.</p>"
    "</body></html>";

bool is_space_code_point(std::string_view encoded) { return legacy::trim_unicode_space(encoded).empty(); }

// The pieces of `line` between runs of Unicode white space.
std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> pieces;
    size_t start = std::string_view::npos;
    size_t i = 0;
    while (i < line.size()) {
        char32_t cp = 0;
        const size_t n = legacy::decode_utf8_lossy(line, i, cp);
        const bool blank = is_space_code_point(line.substr(i, n));
        if (blank && start != std::string_view::npos) {
            pieces.push_back(line.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!blank && start == std::string_view::npos) {
            start = i;
        }
        i += n;
    }
    if (start != std::string_view::npos) pieces.push_back(line.substr(start));
    return pieces;
}

bool bad_part(std::string_view part) {
    if (part == "..") return true;
    for (char c : part) {
        const auto b = static_cast<unsigned char>(c);
        // A drive or stream name; NUL and control characters name nothing
        // a page needs and confuse file systems and logs alike.
        if (c == ':' || b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

// True when `inside` (canonical) lies in `root` (canonical).
bool lies_within(const fs::path& inside, const fs::path& root) {
    auto r = root.begin();
    auto i = inside.begin();
    for (; r != root.end(); ++r, ++i)
        if (i == inside.end() || *i != *r) return false;
    return true;
}

HttpReply not_found() { return {"404 Not Found", "text/plain", "Not found"}; }

}  // namespace

std::string_view builtin_not_found_page() { return kPage; }

std::string_view content_type_for(std::string_view file_name) {
    const size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file_name == "..") return "application/octet-stream";
    const std::string_view ext = file_name.substr(dot + 1);
    if (ext == "js") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "json" || ext == "webmanifest") return "application/json";
    if (ext == "woff2") return "font/woff2";
    return "application/octet-stream";
}

std::string http_response_head(std::string_view status, std::string_view content_type, size_t length) {
    return fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n",
        status, content_type, length);
}

std::string request_path(std::string_view request) {
    const std::string text = legacy::sanitize_utf8(request);
    std::string_view line = text;
    if (const size_t lf = line.find('\n'); lf != std::string_view::npos) {
        line = line.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    const auto pieces = split_blanks(line);
    if (pieces.size() < 2) return "/";
    std::string_view path = pieces[1];
    if (const size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    return std::string(path);
}

HttpReply answer_http_request(const std::optional<fs::path>& folder, std::string_view path) {
    if (!folder) return {"404 Not Found", "text/html; charset=utf-8", std::string(kPage)};

    const size_t first = path.find_first_not_of('/');
    const std::string_view rest = first == std::string_view::npos ? std::string_view{} : path.substr(first);
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '/' || rest[i] == '\\') {
            if (i > start) parts.push_back(rest.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::string_view part : parts)
        if (bad_part(part)) return {"400 Bad Request", "text/plain", "Bad path"};

    fs::path file = *folder;
    for (std::string_view part : parts) file /= fs::path(std::string(part));
    std::error_code ec;
    if (parts.empty()) {
        file = *folder / "index.html";
    } else if (fs::symlink_status(file, ec).type() != fs::file_type::regular) {
        // A folder (or a link, or nothing) is served by the "index.html"
        // inside it.
        file /= "index.html";
    }

    // Links inside the folder may lead anywhere: serve only what really
    // lies in it, and only plain files (a FIFO would hang the read).
    const fs::path root = fs::canonical(*folder, ec);
    if (ec) return not_found();
    const fs::path real = fs::canonical(file, ec);
    if (ec || !lies_within(real, root) || !fs::is_regular_file(real, ec)) return not_found();

    // A page's files are small; a huge one is refused before it is read,
    // so one request cannot take the program's memory. To the tablet it is
    // a file that could not be read, like any other.
    if (const auto size = fs::file_size(real, ec); !ec && size > kMaxServedFileBytes) return not_found();
    auto bytes = read_file_bytes(real, kMaxServedFileBytes);
    if (!bytes) return not_found();
    return {"200 OK", std::string(content_type_for(file.filename().string())), std::move(*bytes)};
}

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// "host[:port]" without the scheme's default port.
std::string authority_without_default_port(std::string authority, std::string_view default_port) {
    const std::string suffix = ":" + std::string(default_port);
    if (authority.size() > suffix.size() && authority.ends_with(suffix))
        authority.resize(authority.size() - suffix.size());
    return authority;
}

}  // namespace

bool origin_allowed(std::string_view origin, std::string_view host) {
    if (origin.empty()) return true;  // not a browser, or one that sends none
    std::string o = lower_ascii(legacy::trim_unicode_space(origin));
    std::string_view port = "80";
    if (o.starts_with("http://")) {
        o.erase(0, 7);
    } else if (o.starts_with("https://")) {
        o.erase(0, 8);
        port = "443";
    } else {
        return false;  // "null" (a file or a sandbox) and anything stranger
    }
    while (!o.empty() && o.back() == '/') o.pop_back();
    const std::string h = lower_ascii(legacy::trim_unicode_space(host));
    if (o.empty() || h.empty()) return false;
    return authority_without_default_port(o, port) == authority_without_default_port(h, port);
}

bool host_names_this_machine(std::string_view host, const std::vector<std::string>& own_names) {
    std::string h = lower_ascii(legacy::trim_unicode_space(host));
    // The name without its port: "[::1]:8080" -> "::1", "studio:8080" -> "studio".
    if (h.starts_with("[")) {
        const size_t close = h.find(']');
        if (close == std::string::npos) return false;
        const std::string_view rest = std::string_view(h).substr(close + 1);
        if (!rest.empty() && !rest.starts_with(":")) return false;
        h = h.substr(1, close - 1);
    } else if (const size_t colon = h.find(':'); colon != std::string::npos) {
        if (h.find(':', colon + 1) != std::string::npos) return false;  // a bare IPv6 address is no Host
        h.resize(colon);
    }
    if (h.ends_with('.')) h.pop_back();  // "localhost." is still this machine
    if (h.empty()) return false;
    if (h == "localhost") return true;
    return std::any_of(own_names.begin(), own_names.end(),
                       [&](const std::string& name) { return !name.empty() && lower_ascii(name) == h; });
}

bool host_allowed(std::string_view request, const std::vector<std::string>& own_names) {
    size_t at = request.find('\n');  // the request line is no header
    while (at != std::string_view::npos) {
        const size_t from = at + 1;
        at = request.find('\n', from);
        std::string_view line = request.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the end of the header block
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || lower_ascii(line.substr(0, colon)) != "host") continue;
        if (!host_names_this_machine(line.substr(colon + 1), own_names)) return false;
    }
    return true;
}

HttpReply wrong_host_reply(std::string_view url) {
    std::string shown;
    for (const char c : url) {
        // Made by this program from an address and a port; escaped all the same.
        if (c == '<') shown += "&lt;";
        else if (c == '>') shown += "&gt;";
        else if (c == '&') shown += "&amp;";
        else if (c == '"') shown += "&quot;";
        else shown += c;
    }
    std::string body = fmt::format(
        "<html><body style=\"font-family:sans-serif;background:#111;color:#eee\"><h2>VYR remote</h2>"
        "<p>VYR doesn't answer to this address. Open <a style=\"color:#9cf\" href=\"{0}/\">{0}/</a> "
        "instead: the address shown at Config › Network › Status.</p></body></html>",
        shown);
    return {"403 Forbidden", "text/html; charset=utf-8", std::move(body)};
}

std::optional<fs::path> choose_remote_folder(const fs::path& working_dir, const fs::path& program_dir) {
    std::error_code ec;
    for (const fs::path& base : {working_dir, program_dir}) {
        if (base.empty()) continue;
        const fs::path folder = base / "remote";
        if (fs::is_regular_file(folder / "index.html", ec)) return folder;
    }
    return std::nullopt;
}

}  // namespace vyr::remote
