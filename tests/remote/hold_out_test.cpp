// Keeping a tablet's way in open against clients that hold places or
// guess the PIN, over the loopback: clients come from 127.0.0.2, 127.0.0.3
// ... (all of 127.0.0.0/8 is this machine), so each stands for another
// machine on the studio network. Every loop here ends by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "remote/http_files.h"
#include "remote_client.h"

namespace vyr::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kYes = R"({"ok":true,"t":"auth"})";
constexpr const char* kNo = R"({"ok":false,"t":"auth"})";

std::string auth(const std::string& pin) { return R"({"t":"auth","pin":")" + pin + R"("})"; }

// A TCP connection to the server from `source`.
tcp::socket connect_from(asio::io_context& io, const std::string& source, uint16_t port) {
    tcp::socket s(io);
    s.open(tcp::v4());
    s.bind(tcp::endpoint(asio::ip::make_address(source), 0));
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    return s;
}

// The status line the server answers a WebSocket handshake with ("" when
// none came); `host` empty: no Host header at all.
std::string handshake_status(uint16_t port, const std::string& host, const std::string& origin) {
    asio::io_context io;
    tcp::socket s = connect_from(io, "127.0.0.1", port);
    std::string request = "GET / HTTP/1.1\r\n";
    if (!host.empty()) request += "Host: " + host + "\r\n";
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    request += "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    asio::write(s, asio::buffer(request));
    std::string reply;
    std::array<char, 1024> buf{};
    while (reply.find("\r\n") == std::string::npos) {
        boost::system::error_code ec;
        const size_t n = s.read_some(asio::buffer(buf), ec);
        reply.append(buf.data(), n);
        if (ec) break;
    }
    return reply.substr(0, reply.find("\r\n"));
}

// A page request from `source`: the reply's status line.
std::string page_status(uint16_t port, const std::string& source) {
    asio::io_context io;
    boost::system::error_code ec;
    tcp::socket s = connect_from(io, source, port);
    asio::write(s, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), ec);
    std::string reply;
    std::array<char, 4096> buf{};
    for (;;) {
        const size_t n = s.read_some(asio::buffer(buf), ec);
        reply.append(buf.data(), n);
        if (ec) break;
    }
    return reply.substr(0, reply.find("\r\n"));
}

// A tablet that comes, signs in and gets its answer.
bool tablet_signs_in(uint16_t port, const std::string& source, const std::string& pin) {
    WsClient tablet(port, "", 0, source);
    if (tablet.handshake_error) return false;
    tablet.send(auth(pin));
    const bool ok = tablet.read(3s) == std::string(kYes);
    tablet.close();
    return ok;
}

TEST(RemoteHoldOut, HostMustNameThisMachine) {
    TestServer server("");
    const std::string p = ":" + std::to_string(server.port);
    boost::system::error_code ec;
    const std::string own_name = asio::ip::host_name(ec);
    ASSERT_FALSE(ec);
    struct Case {
        std::string host;
        std::string origin;
        bool accepted;
    };
    const std::vector<Case> table = {
        {"127.0.0.1" + p, "", true},
        {"127.0.0.1" + p, "http://127.0.0.1" + p, true},
        {"localhost" + p, "http://localhost" + p, true},
        {"LocalHost" + p, "", true},
        {own_name + p, "http://" + own_name + p, true},
        // A name that only points here: its page's Origin matches its Host.
        {"evil.example" + p, "http://evil.example" + p, false},
        {"evil.example" + p, "", false},
        {"127.0.0.1.evil.example" + p, "http://127.0.0.1.evil.example" + p, false},
        {"localhost.evil.example" + p, "", false},
        {"", "", false},
        // The Host is this machine, the page is not.
        {"127.0.0.1" + p, "http://evil.example" + p, false},
    };
    for (const Case& c : table) {
        const std::string status = handshake_status(server.port, c.host, c.origin);
        EXPECT_EQ(status, c.accepted ? "HTTP/1.1 101 Switching Protocols" : "HTTP/1.1 403 Forbidden")
            << "Host '" << c.host << "' Origin '" << c.origin << "'";
    }
}

TEST(RemoteHoldOut, HostNames) {
    const std::vector<std::string> own = {"Studio-PC", "192.168.1.20", "fe80::1"};
    const std::vector<std::pair<std::string, bool>> table = {
        {"studio-pc", true},          {"STUDIO-PC:8080", true},      {" studio-pc:8080 ", true},
        {"studio-pc.:8080", true},    {"192.168.1.20", true},        {"192.168.1.20:8080", true},
        {"[fe80::1]:8080", true},     {"[FE80::1]", true},           {"localhost", true},
        {"localhost.:9", true},       {"fe80::1", false},            {"[fe80::1", false},
        {"[fe80::1]x", false},        {"studio-pc.evil.example", false}, {"192.168.1.21", false},
        {"evil.example:8080", false}, {"", false},                   {":8080", false},
        {".", false},
    };
    for (const auto& [host, ours] : table) EXPECT_EQ(remote::host_names_this_machine(host, own), ours) << host;
}

// Sessions that never sign in go after the sign-in time, keep-alive pings
// answered or not; a signed-in one stays, and one that loses its sign-in
// gets the same time again.
TEST(RemoteHoldOut, SessionsThatNeverSignInAreClosed) {
    remote::RemoteLimits l;
    l.sign_in_timeout = 400ms;
    TestServer server("1234", l);
    std::vector<std::unique_ptr<WsClient>> silent;
    for (int k = 0; k < 3; ++k) {
        silent.push_back(std::make_unique<WsClient>(server.port, "", 0, "127.0.0.2"));
        ASSERT_FALSE(silent.back()->handshake_error);
    }
    WsClient member(server.port, "", 0, "127.0.0.3");
    member.send(auth("1234"));
    ASSERT_EQ(member.read(2s), kYes);
    WsClient leaver(server.port, "", 0, "127.0.0.4");
    leaver.send(auth("1234"));
    ASSERT_EQ(leaver.read(2s), kYes);
    ASSERT_TRUE(server.wait_clients(5));

    // The silent ones read (and so answer pings) until the server closes.
    const auto start = Clock::now();
    for (auto& c : silent) {
        while (Clock::now() - start < 3s && !c->read(50ms) && !c->read_error) {
        }
        EXPECT_TRUE(c->read_error) << "a session that never signed in is still open";
    }
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_TRUE(server.wait_clients(2));

    // Signed out by a wrong PIN: the time starts again.
    leaver.send(auth("0000"));
    EXPECT_EQ(leaver.read(2s), kNo);
    const auto out = Clock::now();
    while (Clock::now() - out < 3s && !leaver.read(50ms) && !leaver.read_error) {
    }
    EXPECT_TRUE(leaver.read_error);
    EXPECT_TRUE(server.wait_clients(1));

    // The signed-in member is still served.
    remote::publish_snapshot(server.link, R"({"t":"state"})");
    EXPECT_EQ(member.read(2s), R"({"t":"state"})");
}

// Every place held by sessions of one address that never sign in: a
// tablet from elsewhere still gets in, every time, taking the place of
// the oldest. Signed-in sessions keep theirs: with every place signed in,
// a newcomer is refused and nobody is dropped.
TEST(RemoteHoldOut, SignedInSessionsKeepTheirPlaces) {
    remote::RemoteLimits l;
    l.max_connections = 6;
    l.max_unsigned_per_address = 6;
    TestServer server("1234", l);
    std::vector<std::unique_ptr<WsClient>> squatters;
    for (int k = 0; k < 6; ++k) {
        squatters.push_back(std::make_unique<WsClient>(server.port, "", 0, "127.0.0.2"));
        ASSERT_FALSE(squatters.back()->handshake_error) << k;
    }
    ASSERT_TRUE(server.wait_clients(6));
    int signed_in = 0;
    for (int k = 0; k < 5; ++k) signed_in += tablet_signs_in(server.port, "127.0.0.3", "1234");
    EXPECT_EQ(signed_in, 5);
    squatters.clear();
    ASSERT_TRUE(server.wait_clients(0));

    std::vector<std::unique_ptr<WsClient>> members;
    for (int k = 0; k < 6; ++k) {
        members.push_back(std::make_unique<WsClient>(server.port, "", 0, "127.0.0." + std::to_string(3 + k)));
        members.back()->send(auth("1234"));
        ASSERT_EQ(members.back()->read(2s), kYes) << k;
    }
    WsClient newcomer(server.port, "", 0, "127.0.0.2");
    EXPECT_TRUE(newcomer.handshake_error);
    remote::publish_snapshot(server.link, R"({"t":"state"})");
    for (auto& m : members) EXPECT_EQ(m->read(2s), R"({"t":"state"})");
    EXPECT_EQ(server.clients(), 6u);
}

// One address opening slow connections (a byte at a time, again as soon
// as one is cut) holds no more than its share, and a tablet from another
// address loads the page and signs in on every try.
TEST(RemoteHoldOut, SlowHeadersFromOneAddress) {
    remote::RemoteLimits l;
    l.max_connections = 8;
    l.max_unsigned_per_address = 3;
    l.header_timeout = 300ms;
    TestServer server("1234", l);
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::atomic<size_t> most_held{0};
    std::thread slow([&] {
        asio::io_context io;
        std::vector<tcp::socket> held;
        const auto end = Clock::now() + 15s;  // a bound, whatever the test does
        while (!stop && Clock::now() < end) {
            // Up to 12 connections; a refused or cut one is opened again.
            while (held.size() < 12) {
                held.push_back(connect_from(io, "127.0.0.2", server.port));
                held.back().non_blocking(true);
            }
            for (auto it = held.begin(); it != held.end();) {
                boost::system::error_code ec;
                it->write_some(asio::buffer("G", 1), ec);
                std::array<char, 256> buf{};
                const size_t n = ec ? 0 : it->read_some(asio::buffer(buf), ec);
                const std::string got(buf.data(), n);
                if (got.find("503") != std::string::npos) ++refused;
                if (n > 0 || (ec && ec != asio::error::would_block && ec != asio::error::try_again))
                    it = held.erase(it);
                else
                    ++it;
            }
            most_held = std::max(most_held.load(), server.shared.connections->unsigned_from("127.0.0.2"));
            std::this_thread::sleep_for(30ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    int pages = 0, sign_ins = 0;
    for (int k = 0; k < 10; ++k) {
        pages += page_status(server.port, "127.0.0.3") == "HTTP/1.1 404 Not Found";  // no folder: the built-in page
        sign_ins += tablet_signs_in(server.port, "127.0.0.3", "1234");
    }
    stop = true;
    slow.join();
    EXPECT_EQ(pages, 10);
    EXPECT_EQ(sign_ins, 10);
    EXPECT_LE(most_held.load(), 3u);
    EXPECT_GT(refused.load(), 0);
}

// Six addresses guessing, each below its own lockout: once the failures
// from all of them reach the bound, a seventh address is refused even
// with the right PIN, until the failures are older than the window.
TEST(RemoteHoldOut, GuessesFromManyAddresses) {
    remote::RemoteLimits l;
    l.fail_delay = 1ms;
    l.fail_delay_max = 5ms;
    l.lockout_after = 5;
    l.all_fail_limit = 10;
    l.all_fail_window = 1500ms;
    TestServer server("1234", l);
    std::vector<std::unique_ptr<WsClient>> guessers;
    int refused = 0;
    for (int a = 0; a < 6; ++a) {
        guessers.push_back(std::make_unique<WsClient>(server.port, "", 0, "127.0.0." + std::to_string(2 + a)));
        for (int k = 0; k < 4; ++k) {
            guessers.back()->send(auth(std::to_string(1000 + 10 * a + k)));
            refused += guessers.back()->read(2s) == std::string(kNo);
        }
    }
    EXPECT_EQ(refused, 24);
    const auto locked_at = Clock::now();
    WsClient tablet(server.port, "", 0, "127.0.0.9");
    tablet.send(auth("1234"));
    EXPECT_EQ(tablet.read(2s), kNo);
    // Once the window has passed, the right PIN signs in again.
    std::this_thread::sleep_until(locked_at + 1700ms);
    tablet.send(auth("1234"));
    EXPECT_EQ(tablet.read(2s), kYes);
}

}  // namespace
}  // namespace vyr::test
