// The remote's plain-HTTP side without sockets: which file a request names
// in the served folder, its content type, the reply's exact header block
// and the built-in page for a program without a "remote" folder.
//
// A request can never name anything outside the served folder: ".." and
// ":" parts, control characters and paths that a symbolic link would lead
// out of the folder are refused. Pure functions apart from reading the
// served file; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::remote {

// The largest file the page's folder may serve; a larger one is answered
// as a file that could not be read ("404 Not Found", "Not found").
inline constexpr std::size_t kMaxServedFileBytes = std::size_t{16} << 20;

// Served when no folder "remote" with an "index.html" was found.
std::string_view builtin_not_found_page();

// "text/javascript; charset=utf-8" for "app.js", ...; extensions compare
// exactly, and anything unknown is "application/octet-stream".
std::string_view content_type_for(std::string_view file_name);

// The header block of every reply: status, type, length, no caching, and
// the connection closes after it.
std::string http_response_head(std::string_view status, std::string_view content_type, size_t length);

// The path a request asks for: the second blank-separated piece of its
// first line, cut before "?" or "#"; "/" when there is none. `request` is
// the raw bytes received (invalid UTF-8 is replaced first).
std::string request_path(std::string_view request);

struct HttpReply {
    std::string status;        // "200 OK", "400 Bad Request", "404 Not Found", "403 Forbidden"
    std::string content_type;
    std::string body;

    bool operator==(const HttpReply&) const = default;
};

// The whole answer to one plain request for `path` (as request_path gives
// it) from `folder` (none: the built-in page for every path).
HttpReply answer_http_request(const std::optional<std::filesystem::path>& folder, std::string_view path);

// A WebSocket handshake's Origin, when the browser sent one, must name the
// host the request was sent to: a page from anywhere else may not drive
// playout through a browser on the studio network. Scheme and letter case
// aside, "http://h:80" and "h" are the same host.
bool origin_allowed(std::string_view origin, std::string_view host);

// A WebSocket handshake's Host must name this machine: "localhost", or one
// of `own_names` (its addresses and its host name), letter case and port
// aside. A page served under a name that merely points here (a name whose
// owner turns it to this machine's address) may not drive playout, whose
// Origin would match that Host.
bool host_names_this_machine(std::string_view host, const std::vector<std::string>& own_names);

// Whether a request (its raw header block) may be served, page and
// WebSocket alike: every Host header it carries must name this machine
// (host_names_this_machine). A request without one is no browser's, which
// always sends it, and is served as before.
bool host_allowed(std::string_view request, const std::vector<std::string>& own_names);

// The answer to a request whose Host is not this machine: "403 Forbidden"
// with a page that gives the address to open instead (`url`, as shown at
// Config › Network › Status).
HttpReply wrong_host_reply(std::string_view url);

// The served folder chosen at start: "remote" under the working folder
// when it holds "index.html", else "remote" beside the program, else none.
std::optional<std::filesystem::path> choose_remote_folder(const std::filesystem::path& working_dir,
                                                          const std::filesystem::path& program_dir);

}  // namespace vyr::remote
