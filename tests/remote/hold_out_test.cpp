// Keeping a tablet's way in open against clients that hold places or
// guess the PIN, over the loopback: clients come from 127.0.0.2, 127.0.0.3
// ... (all of 127.0.0.0/8 is this machine), so each stands for another
// machine on the studio network. Every loop here ends by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "remote/http_files.h"
#include "remote/sign_in_file.h"
#include "remote_client.h"
#include "support/temp_dir.h"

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
    const bool ok = tablet.read(kPatience) == std::string(kYes);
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
        // The Host is this machine, the page is not.
        {"127.0.0.1" + p, "http://evil.example" + p, false},
    };
    for (const Case& c : table) {
        const std::string status = handshake_status(server.port, c.host, c.origin);
        EXPECT_EQ(status, c.accepted ? "HTTP/1.1 101 Switching Protocols" : "HTTP/1.1 403 Forbidden")
            << "Host '" << c.host << "' Origin '" << c.origin << "'";
    }
    // No Host at all is no WebSocket handshake.
    EXPECT_EQ(handshake_status(server.port, "", "").rfind("HTTP/1.1 4", 0), 0u);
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

// Sessions that never sign in go once the sign-in time has passed on the
// remote's clock (and not before), keep-alive pings answered or not; a
// signed-in one stays, and one that loses its sign-in gets the same time
// again.
TEST(RemoteHoldOut, SessionsThatNeverSignInAreClosed) {
    remote::RemoteLimits l;
    l.sign_in_timeout = 10s;
    l.fail_delay = 100ms;
    TestServer server("1234", l, std::nullopt, remote::RemoteClock::manual());
    std::vector<std::unique_ptr<WsClient>> silent;
    for (int k = 0; k < 3; ++k) {
        silent.push_back(std::make_unique<WsClient>(server.port, "", 0, "127.0.0.2"));
        ASSERT_FALSE(silent.back()->handshake_error);
    }
    WsClient member(server.port, "", 0, "127.0.0.3");
    member.send(auth("1234"));
    ASSERT_EQ(member.read(kPatience), kYes);
    WsClient leaver(server.port, "", 0, "127.0.0.4");
    leaver.send(auth("1234"));
    ASSERT_EQ(leaver.read(kPatience), kYes);
    ASSERT_TRUE(server.wait_clients(5));  // every session has started its time

    server.advance(l.sign_in_timeout - 1ms);
    for (auto& c : silent) EXPECT_EQ(c->read(100ms), std::nullopt);  // reading answers pings
    EXPECT_EQ(server.clients(), 5u);
    server.advance(1ms);
    for (auto& c : silent)
        EXPECT_TRUE(c->read_until([&] { return bool(c->read_error); }))
            << "a session that never signed in is still open";
    EXPECT_TRUE(server.wait_clients(2));

    // Signed out by a wrong PIN: the time starts again.
    leaver.send(auth("0000"));
    EXPECT_EQ(reply_on_clock(server, leaver, 100ms, 1s).text, kNo);
    server.advance(l.sign_in_timeout - 1s);
    EXPECT_EQ(leaver.read(100ms), std::nullopt);
    EXPECT_EQ(server.clients(), 2u);
    server.advance(1s);
    EXPECT_TRUE(leaver.read_until([&] { return bool(leaver.read_error); }));
    EXPECT_TRUE(server.wait_clients(1));

    // The signed-in member is still served.
    remote::publish_snapshot(server.link, R"({"t":"state"})");
    EXPECT_EQ(member.read(kPatience), R"({"t":"state"})");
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
        ASSERT_EQ(members.back()->read(kPatience), kYes) << k;
    }
    WsClient newcomer(server.port, "", 0, "127.0.0.2");
    EXPECT_TRUE(newcomer.handshake_error);
    remote::publish_snapshot(server.link, R"({"t":"state"})");
    for (auto& m : members) EXPECT_EQ(m->read(kPatience), R"({"t":"state"})");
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
    // On the remote's own clock, which stands still: what keeps the
    // tablets in is the cap per address, and a loaded machine's slow
    // handshake must not meet the header limit either.
    TestServer server("1234", l, std::nullopt, remote::RemoteClock::manual());
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::atomic<size_t> most_held{0};
    std::thread slow([&] {
        asio::io_context io;
        std::vector<tcp::socket> held;
        const auto end = Clock::now() + kPatience;  // a bound, whatever the test does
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
    // The tablets come once the slow connections hold their places and the
    // address has been told it holds enough.
    EXPECT_TRUE(eventually([&] { return most_held.load() > 0 && refused.load() > 0; }));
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

// The seconds a held-back sign-in is told to wait; 0: it was not held back.
int held_back_for(const std::optional<std::string>& reply) {
    if (!reply) return 0;
    const auto got = nlohmann::json::parse(*reply, nullptr, false);
    return got.contains("retry_in") ? got["retry_in"].get<int>() : 0;
}

// Guessing against the program's own limits, on the remote's clock, for
// three minutes from one address and then three from many (127.0.0.2 to
// 127.0.0.250, a new one for every guess). A tablet that signed in before
// reconnects every 10 s and gets in every time; a tablet new to the
// program gets in while one address guesses, and is told how long to wait
// while many do. The guesses weighed stay within what the limits allow.
TEST(RemoteHoldOut, GuessingKeepsNoTabletOut) {
    const remote::RemoteLimits l;  // the program's own
    TestServer server("2468", l, std::nullopt, remote::RemoteClock::manual());
    const std::string known = "127.0.0.251";
    ASSERT_TRUE(tablet_signs_in(server.port, known, "2468"));

    struct Guesser {
        std::unique_ptr<WsClient> client;
        bool waiting = false;
    };
    struct Tally {
        int weighed = 0;     // answered "no": the PIN was compared
        int held_back = 0;   // answered with the wait
        int tablet_in = 0;
        int tablet_tries = 0;
    };
    int next_guess = 1000;
    // Three minutes in steps of a second. Each step every guesser that has
    // its answer guesses again (a new address, when `rotate`), and every
    // ten steps the known tablet comes back.
    auto attack = [&](bool rotate, const std::function<void(int)>& at_second) {
        Tally t;
        std::vector<Guesser> guessers(rotate ? 2 : 1);
        int address = 2;
        auto open = [&](Guesser& g) {
            const std::string from = rotate ? "127.0.0." + std::to_string(address) : "127.0.0.2";
            if (rotate) address = address == 250 ? 2 : address + 1;
            if (!g.client || rotate) g.client = std::make_unique<WsClient>(server.port, "", 0, from);
        };
        for (int second = 0; second < 180; ++second) {
            for (Guesser& g : guessers) {
                if (g.waiting) {
                    const auto reply = g.client->read(5ms);
                    if (!reply && !g.client->read_error) continue;
                    g.waiting = false;
                    if (held_back_for(reply) > 0) ++t.held_back;
                    else if (reply == std::string(kNo)) ++t.weighed;
                }
                if (!g.client || rotate || g.client->read_error) g.client.reset();
                open(g);
                if (g.client->handshake_error) continue;
                g.client->send(auth(std::to_string(next_guess++)));
                g.waiting = true;
            }
            if (second % 10 == 5) {
                ++t.tablet_tries;
                t.tablet_in += tablet_signs_in(server.port, known, "2468");
            }
            at_second(second);
            server.advance(1s);
        }
        // The answers still on their way.
        for (Guesser& g : guessers) {
            if (!g.waiting) continue;
            const auto reply = reply_on_clock(server, *g.client, 500ms, 5s).text;
            if (held_back_for(reply) > 0) ++t.held_back;
            else if (reply == std::string(kNo)) ++t.weighed;
        }
        return t;
    };

    // One address: it locks only itself out.
    bool newcomer_in = false;
    const Tally one = attack(false, [&](int second) {
        if (second == 90) newcomer_in = tablet_signs_in(server.port, "127.0.0.252", "2468");
    });
    EXPECT_EQ(one.tablet_in, one.tablet_tries);
    EXPECT_TRUE(newcomer_in);
    EXPECT_GE(one.weighed, 5);
    // Five, then a minute's lockout: the 180 s and the last answers' few
    // seconds span at most four such minutes.
    EXPECT_LE(one.weighed, 20);
    EXPECT_GT(one.held_back, 0);

    // Many addresses: everyone who has not signed in waits, and is told so.
    int newcomer_wait = 0;
    const Tally many = attack(true, [&](int second) {
        if (second != 30) return;
        WsClient newcomer(server.port, "", 0, "127.0.0.253");
        newcomer.send(auth("2468"));
        newcomer_wait = held_back_for(newcomer.read(kPatience));
    });
    EXPECT_EQ(many.tablet_in, many.tablet_tries);
    EXPECT_GT(newcomer_wait, 0);
    EXPECT_LE(newcomer_wait, 60);
    EXPECT_LE(many.weighed, 40);  // ten a minute over all addresses, four minutes at most
    EXPECT_GE(many.weighed, 10);
    EXPECT_GT(many.held_back, 0);
    std::printf("one address: %d guesses weighed, %d held back; many: %d weighed, %d held back\n", one.weighed,
                one.held_back, many.weighed, many.held_back);

    // Once the guessing stops, the newcomer's wait runs out and it gets in.
    server.advance(l.all_fail_window);
    EXPECT_TRUE(tablet_signs_in(server.port, "127.0.0.253", "2468"));
}

// Guessing from many addresses (a new one for every guess, one a second)
// with the program restarted after 30 s: a second server on the same data
// folder and the same clock, the first one's guessers gone. The tablet
// that signed in before the restart gets in every time, before it and
// after it (without signing in again first), and the restart gives the
// guessers no fresh tries: no minute
// holds more than the ten weighed guesses the bound over all addresses
// allows.
TEST(RemoteHoldOut, GuessingAcrossARestart) {
    TempDir dir;
    const std::filesystem::path kept = dir / remote::kSignInFileName;
    const remote::RemoteLimits l;  // the program's own
    const auto clock = remote::RemoteClock::manual();
    auto server = std::make_unique<TestServer>("2468", l, std::nullopt, clock, kept);
    const std::string known = "127.0.0.251";
    ASSERT_TRUE(tablet_signs_in(server->port, known, "2468"));

    std::vector<std::chrono::milliseconds> weighed_at;  // on the clock, from the start
    std::chrono::milliseconds now{0};
    int held_back = 0, unanswered = 0, tablet_in = 0, tablet_tries = 0, address = 2, next_guess = 1000;
    int first_wait_after_restart = -1;
    // The tablet comes back every ten seconds from `tablet_from` on.
    auto run = [&](int seconds, int tablet_from) {
        for (int second = 0; second < seconds; ++second) {
            WsClient guesser(server->port, "", 0, "127.0.0." + std::to_string(address));
            address = address == 250 ? 2 : address + 1;
            guesser.send(auth(std::to_string(next_guess++)));
            const ClockedReply reply = reply_on_clock(*server, guesser, 250ms, 5s);
            now += reply.moved;
            if (const int wait = held_back_for(reply.text); wait > 0) {
                ++held_back;
                if (first_wait_after_restart == 0) first_wait_after_restart = wait;
            } else if (reply.text == std::string(kNo)) {
                weighed_at.push_back(now);
                if (first_wait_after_restart == 0) first_wait_after_restart = -2;
            } else {
                ++unanswered;
            }
            if (second >= tablet_from && second % 10 == 5) {
                ++tablet_tries;
                tablet_in += tablet_signs_in(server->port, known, "2468");
            }
            if (reply.moved < 1s) {
                server->advance(1s - reply.moved);
                now += 1s - reply.moved;
            }
        }
    };
    run(30, 0);
    EXPECT_EQ(tablet_in, tablet_tries);
    EXPECT_EQ(weighed_at.size(), size_t(l.all_fail_limit));

    // The restart: the program comes back on the same data folder while
    // the machine's clock goes on.
    // The tablet first comes back once the guessers have had the time to
    // use up a fresh count: it must not need a sign-in of this run.
    server = std::make_unique<TestServer>("2468", l, std::nullopt, clock, kept);
    const int tries_before = tablet_tries, in_before = tablet_in;
    first_wait_after_restart = 0;
    run(90, 15);
    std::printf("tablet in %d of %d before the restart, %d of %d after it; %zu guesses weighed, %d held back\n",
                in_before, tries_before, tablet_in - in_before, tablet_tries - tries_before, weighed_at.size(),
                held_back);
    EXPECT_EQ(tablet_in, tablet_tries);
    EXPECT_EQ(unanswered, 0);
    // The first guess after the restart waits for what is left of the
    // minute the first guesses began.
    EXPECT_GT(first_wait_after_restart, 0);
    EXPECT_LE(first_wait_after_restart, 31);
    for (size_t k = size_t(l.all_fail_limit); k < weighed_at.size(); ++k)
        EXPECT_GE(weighed_at[k] - weighed_at[k - l.all_fail_limit], l.all_fail_window) << "guess " << k;
    // And once the guessing has stopped for a minute, a newcomer gets in.
    server->advance(l.all_fail_window);
    EXPECT_TRUE(tablet_signs_in(server->port, "127.0.0.253", "2468"));
}

// 250 addresses each keep a place without signing in, half of them with a
// finished handshake and half with a header that never ends, and open
// another two seconds after one is dropped (only 64 fit: they take each
// other's places all the time). A tablet new to the program gets in
// within two tries, every time, and so does one that signed in before.
TEST(RemoteHoldOut, ManyAddressesHoldingPlaces) {
    remote::RemoteLimits l;  // the program's cap of 64
    TestServer server("1234", l);
    ASSERT_TRUE(tablet_signs_in(server.port, "127.0.0.252", "1234"));
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::thread holders([&] {
        asio::io_context io;
        struct Holder {
            std::string address;
            std::optional<tcp::socket> socket;
            Clock::time_point dropped{};
        };
        std::vector<Holder> all;
        for (int a = 2; a < 252; ++a) all.push_back({"127.0.0." + std::to_string(a), std::nullopt});
        const auto end = Clock::now() + 120s;  // a bound, whatever the test does
        while (!stop && Clock::now() < end) {
            for (size_t k = 0; k < all.size(); ++k) {
                Holder& h = all[k];
                boost::system::error_code ec;
                if (h.socket) {
                    std::array<char, 512> buf{};
                    h.socket->read_some(asio::buffer(buf), ec);
                    if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
                    if (!ec) continue;  // the handshake's answer
                    h.socket.reset();   // dropped: open another soon
                    h.dropped = Clock::now();
                }
                if (Clock::now() - h.dropped < 2s) continue;
                h.socket.emplace(io);
                h.socket->open(tcp::v4(), ec);
                if (!ec) h.socket->bind(tcp::endpoint(asio::ip::make_address(h.address), 0), ec);
                if (!ec) h.socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port), ec);
                if (ec) {
                    h.socket.reset();
                    h.dropped = Clock::now();
                    continue;
                }
                std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
                if (k % 2 == 0)
                    request += "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
                asio::write(*h.socket, asio::buffer(request), ec);
                h.socket->non_blocking(true, ec);
                ++opened;
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    // Every place taken, and the holders have opened many more than there are.
    EXPECT_TRUE(eventually(
        [&] { return server.shared.connections->open() >= l.max_connections && opened >= 400; }, 20ms));
    EXPECT_EQ(server.shared.connections->open(), l.max_connections);
    int newcomer = 0, known = 0;
    for (int k = 0; k < 5; ++k) {
        const std::string fresh = "127.0.1." + std::to_string(1 + k);  // never signed in before
        newcomer += tablet_signs_in(server.port, fresh, "1234") || tablet_signs_in(server.port, fresh, "1234");
        known += tablet_signs_in(server.port, "127.0.0.252", "1234") ||
                 tablet_signs_in(server.port, "127.0.0.252", "1234");
    }
    stop = true;
    holders.join();
    EXPECT_EQ(newcomer, 5);
    EXPECT_EQ(known, 5);
}

}  // namespace
}  // namespace vyr::test
