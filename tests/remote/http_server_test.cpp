// The remote's plain-HTTP side over the loopback: which file each request
// gets, with which type, and what a hostile or slow client gets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "remote/http_files.h"
#include "remote_client.h"
#include "support/sparse_file.h"
#include "support/temp_dir.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;

// The served folder and, beside it, a secret that must never be served.
struct ServedFolder {
    TempDir dir;
    fs::path folder;

    ServedFolder() {
        folder = dir.write("remote/index.html", "<p>index</p>").parent_path();
        dir.write("remote/app.js", "let a = 1;");
        dir.write("remote/sub/index.html", "<p>sub</p>");
        fs::create_directories(folder / "bare");
        dir.write("remote/my%20file.png", "png bytes");
        dir.write("remote/APP.JS", "upper");
        dir.write("remote/noext", "n");
        dir.write("remote/.hidden", "h");
        dir.write("remote/empty.txt", "");
        dir.write("remote/style.css", "a{}");
        dir.write("secret/secret.txt", "secret");
        dir.write("secret/index.html", "secret index");
        fs::create_directory_symlink(dir / "secret", folder / "out");
        fs::create_symlink(dir / "secret" / "secret.txt", folder / "link.html");
        fs::create_directory_symlink(folder / "sub", folder / "inner");
        ::mkfifo((folder / "fifo.html").c_str(), 0600);
        // Too large to serve: all holes, so it costs the test nothing.
        sparse_file(folder / "huge.js", "let h = 1;", remote::kMaxServedFileBytes + 1);
    }
};

struct Case {
    std::vector<std::string> segments;
    std::string status;
    std::string type;
    std::string body;
    bool header_time_up = false;  // the header never ends: answered once its time is up
};

// Sends the case's segments one at a time, each once the server has read
// the one before; a header that never ends waits for the server to read
// it, then the header time passes on the remote's clock. The whole reply.
std::string exchange_on_clock(TestServer& server, const Case& c) {
    asio::io_context io;
    tcp::socket s(io);
    uint64_t before = server.clock_reads();
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port));
    for (size_t k = 0; k < c.segments.size(); ++k) {
        if (k > 0) {
            EXPECT_TRUE(server.caught_up(before)) << "the server never read " << c.segments[k - 1];
        }
        before = server.clock_reads();
        asio::write(s, asio::buffer(c.segments[k]));
    }
    if (c.header_time_up) {
        EXPECT_TRUE(server.caught_up(before)) << "the server never read the start of the request";
        server.advance(server.shared.limits.header_timeout);
    }
    return read_to_end(s);
}

std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

constexpr std::string_view kHtml = "text/html; charset=utf-8";

TEST(RemoteHttp, RequestsToTheServedFolder) {
    ServedFolder served;
    // The header limit on the remote's own clock, which moves only when a
    // request that never ends has been read: a loaded machine's slow
    // segments never meet it, and the cut never comes early.
    TestServer server("", {}, served.folder, remote::RemoteClock::manual());
    const std::string pad = "X-Pad: " + std::string(6000, 'p') + "\r\n";
    const std::vector<Case> table = {
        {{get("/app.js?v=3")}, "200 OK", "text/javascript; charset=utf-8", "let a = 1;"},
        {{get("/")}, "200 OK", std::string(kHtml), "<p>index</p>"},
        {{get("///")}, "200 OK", std::string(kHtml), "<p>index</p>"},
        {{get("/?x=1")}, "200 OK", std::string(kHtml), "<p>index</p>"},
        {{get("/#top")}, "200 OK", std::string(kHtml), "<p>index</p>"},
        {{get("/style.css")}, "200 OK", "text/css; charset=utf-8", "a{}"},
        {{get("/favicon.ico")}, "404 Not Found", "text/plain", "Not found"},
        {{get("/sub")}, "200 OK", std::string(kHtml), "<p>sub</p>"},
        {{get("/sub/")}, "200 OK", std::string(kHtml), "<p>sub</p>"},
        {{get("/inner/")}, "200 OK", std::string(kHtml), "<p>sub</p>"},  // a link that stays inside
        {{get("/bare")}, "404 Not Found", "text/plain", "Not found"},
        {{get("/../x")}, "400 Bad Request", "text/plain", "Bad path"},
        {{get("/sub\\..\\..\\secret\\secret.txt")}, "400 Bad Request", "text/plain", "Bad path"},
        {{get("/C:/x")}, "400 Bad Request", "text/plain", "Bad path"},
        {{"GET /a\x01" "b HTTP/1.1\r\n\r\n"}, "400 Bad Request", "text/plain", "Bad path"},
        {{get("/out/secret.txt")}, "404 Not Found", "text/plain", "Not found"},
        {{get("/out")}, "404 Not Found", "text/plain", "Not found"},
        {{get("/link.html")}, "404 Not Found", "text/plain", "Not found"},
        {{get("/fifo.html")}, "404 Not Found", "text/plain", "Not found"},
        // Over the size limit: refused unread, as a file that can't be read.
        {{get("/huge.js")}, "404 Not Found", "text/plain", "Not found"},
        {{get("/APP.JS")}, "200 OK", "application/octet-stream", "upper"},
        {{get("/my%20file.png")}, "200 OK", "image/png", "png bytes"},
        {{get("/noext")}, "200 OK", "application/octet-stream", "n"},
        {{get("/.hidden")}, "200 OK", "application/octet-stream", "h"},
        {{get("/empty.txt")}, "200 OK", "application/octet-stream", ""},
        {{"GET\r\n\r\n"}, "200 OK", std::string(kHtml), "<p>index</p>"},
        {{"HEAD /app.js HTTP/1.1\r\n\r\n"}, "200 OK", "text/javascript; charset=utf-8", "let a = 1;"},
        // The request in two segments, the path in the second.
        {{"GET /ap", "p.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, "200 OK", "text/javascript; charset=utf-8", "let a = 1;"},
        {{"GET /app.js HTTP/1.1\r\nHo", "st: 127.0.0.1\r\n\r\n"}, "200 OK", "text/javascript; charset=utf-8", "let a = 1;"},
        // Long headers are read whole; the path still comes from the first line.
        {{"GET /app.js HTTP/1.1\r\n" + pad + "\r\n"}, "200 OK", "text/javascript; charset=utf-8", "let a = 1;"},
        // "Upgrade: websocket" alone, without the Connection token, is no handshake.
        {{"GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n\r\n"}, "200 OK",
         "text/javascript; charset=utf-8", "let a = 1;"},
        // A silent client gets the reply for "/" once the header time is up.
        {{}, "200 OK", std::string(kHtml), "<p>index</p>", true},
        // A request line that never ends is answered once the time is up.
        {{"GET /app.js"}, "200 OK", "text/javascript; charset=utf-8", "let a = 1;", true},
    };
    for (const Case& c : table) {
        const std::string label = c.segments.empty() ? "(nothing)" : c.segments[0];
        const ParsedReply r = parse_reply(exchange_on_clock(server, c));
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.content_type, c.type) << label;
        EXPECT_EQ(r.body, c.body) << label;
        EXPECT_EQ(r.content_length, std::to_string(c.body.size())) << label;
    }
}

TEST(RemoteHttp, ExactHeaderBlock) {
    ServedFolder served;
    TestServer server("", {}, served.folder);
    EXPECT_EQ(http_exchange(server.port, {get("/app.js")}),
              "HTTP/1.1 200 OK\r\nContent-Type: text/javascript; charset=utf-8\r\nContent-Length: 10\r\n"
              "Cache-Control: no-cache\r\nConnection: close\r\n\r\nlet a = 1;");
}

TEST(RemoteHttp, WithoutServedFolderEveryRequestGetsTheBuiltInPage) {
    TestServer server("", {}, std::nullopt);
    for (const std::string path : {"/", "/app.js", "/../x"}) {
        const ParsedReply r = parse_reply(http_exchange(server.port, {get(path)}));
        EXPECT_EQ(r.status, "404 Not Found") << path;
        EXPECT_EQ(r.content_type, kHtml) << path;
        EXPECT_EQ(r.content_length, "199") << path;
        EXPECT_EQ(r.body, remote::builtin_not_found_page()) << path;
    }
}

// A client that asks for a large file and leaves at once: the write to the
// closed peer fails quietly (no SIGPIPE ends the process) and the server
// serves the next client.
TEST(RemoteHttp, ClientGoneBeforeTheReply) {
    ServedFolder served;
    served.dir.write("remote/big.bin", std::string(8 << 20, 'b'));
    TestServer server("", {}, served.folder);
    for (int k = 0; k < 3; ++k) {
        asio::io_context io;
        tcp::socket s(io);
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port));
        asio::write(s, asio::buffer(get("/big.bin")));
        s.set_option(asio::socket_base::linger(true, 0));  // reset, not a clean close
        s.close();
    }
    EXPECT_EQ(parse_reply(http_exchange(server.port, {get("/app.js")})).status, "200 OK");
}

// Every place taken by connections that have not sent a whole request: a
// newcomer takes the oldest one's place and is served. Every place signed
// in: a newcomer is told "503" and closed, until a place comes back.
TEST(RemoteHttp, ConnectionCap) {
    ServedFolder served;
    remote::RemoteLimits limits;
    limits.max_connections = 3;
    TestServer server("", limits, served.folder);
    asio::io_context io;
    std::vector<tcp::socket> idle;
    for (int k = 0; k < 3; ++k) {
        idle.emplace_back(io);
        idle.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port));
        // Each idle connection is counted once the listener has taken it.
        eventually([&] { return server.shared.connections->open() >= size_t(k + 1); }, 5ms);
    }
    ASSERT_EQ(server.shared.connections->open(), 3u);
    EXPECT_EQ(parse_reply(http_exchange(server.port, {get("/app.js")})).status, "200 OK");
    // The oldest was closed for it (the end of its stream, no reply).
    std::array<char, 64> buf{};
    boost::system::error_code ec;
    EXPECT_EQ(idle[0].read_some(asio::buffer(buf), ec), 0u);
    EXPECT_TRUE(ec);
    idle.clear();

    std::vector<std::unique_ptr<WsClient>> members;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(server.wait_clients(k));
        members.push_back(std::make_unique<WsClient>(server.port));
        ASSERT_FALSE(members.back()->handshake_error) << k;
        members.back()->send(R"({"t":"auth","pin":""})");
        ASSERT_EQ(members.back()->read(kPatience), R"({"ok":true,"t":"auth"})");
    }
    const ParsedReply refused = parse_reply(http_exchange(server.port, {get("/app.js")}));
    EXPECT_EQ(refused.status, "503 Service Unavailable");
    EXPECT_EQ(refused.body, "Too many connections");
    // The places come back as the connections end.
    members.front()->close();
    std::string status;
    eventually(
        [&] {
            status = parse_reply(http_exchange(server.port, {get("/app.js")})).status;
            return status == "200 OK";
        },
        20ms);
    EXPECT_EQ(status, "200 OK");
}

// A tablet that reached the program by a name the program does not know
// as its own is told, page and WebSocket alike, which address to open:
// never a page whose WebSocket would then be refused.
TEST(RemoteHttp, WrongHostIsToldWhereToGo) {
    ServedFolder served;
    TestServer server("", {}, served.folder);
    const std::string p = std::to_string(server.port);
    const std::string url = remote::remote_url(server.port);
    const std::string upgrade = "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    for (const std::string& extra : {std::string(), upgrade}) {
        const ParsedReply r =
            parse_reply(http_exchange(server.port, {"GET / HTTP/1.1\r\nHost: studio.example:" + p + "\r\n" + extra + "\r\n"}));
        EXPECT_EQ(r.status, "403 Forbidden") << extra;
        EXPECT_EQ(r.content_type, kHtml) << extra;
        EXPECT_NE(r.body.find("href=\"" + url + "/\""), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("Config › Network › Status"), std::string::npos) << r.body;
        EXPECT_EQ(r.body, remote::wrong_host_reply(url).body);
    }
    // The page at the address the program knows, and its WebSocket.
    EXPECT_EQ(parse_reply(http_exchange(server.port, {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n"})).status,
              "200 OK");
    WsClient socket(server.port);
    EXPECT_FALSE(socket.handshake_error);
}

TEST(RemoteHttp, HostRule) {
    const std::vector<std::string> own = {"studio-pc", "192.168.1.20"};
    const std::vector<std::pair<std::string, bool>> table = {
        {"GET / HTTP/1.1\r\nHost: studio-pc:8080\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nhOsT:192.168.1.20\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: tablets.example\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: \r\n\r\n", false},
        // Two Hosts: both must be this machine.
        {"GET / HTTP/1.1\r\nHost: studio-pc\r\nHost: tablets.example\r\n\r\n", false},
        // No Host at all: no browser's request, served as before.
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET\r\n\r\n", true},
        {"", true},
        // Only the header block counts, and only a header named Host.
        {"GET / HTTP/1.1\r\nX-Host: tablets.example\r\n\r\nHost: tablets.example\r\n", true},
        {"GET /Host: HTTP/1.1\r\n\r\n", true},
        // Line feeds alone end lines too.
        {"GET / HTTP/1.1\nHost: tablets.example\n\n", false},
    };
    for (const auto& [request, allowed] : table) EXPECT_EQ(remote::host_allowed(request, own), allowed) << request;
}

TEST(RemoteHttp, ContentTypes) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"a.js", "text/javascript; charset=utf-8"}, {"a.css", "text/css; charset=utf-8"},
        {"a.svg", "image/svg+xml"},                 {"a.png", "image/png"},
        {"a.ico", "image/x-icon"},                  {"a.html", "text/html; charset=utf-8"},
        {"a.json", "application/json"},             {"a.webmanifest", "application/json"},
        {"a.woff2", "font/woff2"},                  {"a.HTML", "application/octet-stream"},
        {"noext", "application/octet-stream"},      {".js", "application/octet-stream"},
        {"..", "application/octet-stream"},         {"a.b.js", "text/javascript; charset=utf-8"},
    };
    for (const auto& [name, type] : table) EXPECT_EQ(remote::content_type_for(name), type) << name;
    EXPECT_EQ(remote::builtin_not_found_page().size(), 199u);
}

TEST(RemoteHttp, OriginRule) {
    const std::vector<std::tuple<std::string, std::string, bool>> table = {
        {"", "anything", true},
        {"http://studio:8080", "studio:8080", true},
        {"http://STUDIO:8080/", "studio:8080", true},
        {"http://studio", "studio:80", true},
        {"https://studio", "studio:443", true},
        {"http://studio:8080", "studio:8081", false},
        {"http://evil.example", "studio:8080", false},
        {"null", "studio:8080", false},
        {"file://", "studio:8080", false},
        {"http://studio:8080", "", false},
    };
    for (const auto& [origin, host, allowed] : table)
        EXPECT_EQ(remote::origin_allowed(origin, host), allowed) << origin << " / " << host;
}

TEST(RemoteHttp, FolderChoice) {
    TempDir work, program;
    EXPECT_EQ(remote::choose_remote_folder(work.path(), program.path()), std::nullopt);
    program.write("remote/index.html", "p");
    EXPECT_EQ(remote::choose_remote_folder(work.path(), program.path()), program / "remote");
    work.write("remote/other.html", "w");  // no index.html: not this one
    EXPECT_EQ(remote::choose_remote_folder(work.path(), program.path()), program / "remote");
    work.write("remote/index.html", "w");
    EXPECT_EQ(remote::choose_remote_folder(work.path(), program.path()), work / "remote");
}

}  // namespace
}  // namespace vyr::test
