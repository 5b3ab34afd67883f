// WebSocket sessions over the loopback with a Beast client: the PIN rule
// and its throttle, commands forwarded only once signed in, snapshot
// pacing, ping and close, the Origin check, and a client that stops
// reading.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "remote_client.h"

namespace vyr::test {
namespace {

constexpr const char* kYes = R"({"ok":true,"t":"auth"})";
constexpr const char* kNo = R"({"ok":false,"t":"auth"})";

std::string auth(const std::string& pin) { return R"({"t":"auth","pin":")" + pin + R"("})"; }

remote::RemoteLimits quick_limits() {
    remote::RemoteLimits l;
    l.fail_delay = 1ms;
    l.fail_delay_max = 5ms;
    l.lockout_after = 1000;
    return l;
}

// The next `n` commands the frame loop finds in its channel (fewer only
// when they have not come within a generous ceiling).
std::vector<remote::Command> next_commands(TestServer& server, size_t n) {
    std::vector<remote::Command> got;
    eventually(
        [&] {
            for (auto& c : server.link.command_rx.drain()) got.push_back(std::move(c));
            return got.size() >= n;
        },
        5ms);
    return got;
}

TEST(RemoteSession, PinRule) {
    struct Case {
        std::string stored;
        std::string offered;
        bool ok;
    };
    const std::vector<Case> table = {
        {"1234", "1234", true},
        {"1234", " 1234\\n\\r", true},
        {"1234", "\\u00a01234\\u2003", true},  // Unicode blanks around it count as blanks
        {"1234", "12345", false},
        {"1234", "123", false},
        {"1234", "", false},
        {"1234", "1 234", false},
        {"", "anything", true},
        {"", "", true},
        {" 1234 ", "1234", false},    // only the offered PIN is trimmed
        {" 1234 ", " 1234 ", false},
    };
    for (const Case& c : table) {
        TestServer server(c.stored, quick_limits());
        WsClient client(server.port);
        ASSERT_FALSE(client.handshake_error) << client.handshake_error.message();
        client.send(auth(c.offered));
        EXPECT_EQ(client.read(kPatience), c.ok ? kYes : kNo) << "stored '" << c.stored << "' offered '" << c.offered << "'";
    }
}

TEST(RemoteSession, CommandsOnlyOnceSignedIn) {
    TestServer server("1234", quick_limits());
    // Shared with the listener, which outlives the test.
    auto repaints = std::make_shared<std::atomic<int>>(0);
    server.shared.repaint = [repaints] { ++*repaints; };
    // The listener already holds its copy: start another one with the hook.
    auto bound = remote::start_remote_listener(server.shared, "127.0.0.1", 0);
    ASSERT_TRUE(bound.ok());
    WsClient client(bound.value());
    ASSERT_FALSE(client.handshake_error);
    EXPECT_TRUE(server.wait_clients(1));

    // Before a sign-in: dropped (the first command forwarded is the one
    // sent after it, and commands keep their order).
    client.send(R"({"t":"port_play","i":3})");
    client.send(R"({"t":"pl_next"})", true);  // binary: ignored, also later
    EXPECT_EQ(client.read(100ms), std::nullopt);  // nothing at all before a sign-in

    client.send(auth("1234"));
    EXPECT_EQ(client.read(kPatience), kYes);
    client.send(R"({"t":"port_play","i":1})");
    client.send("not json");
    client.send(R"({"t":"pl_next"})", true);
    client.send(R"(["port_seek",2,0.5])");
    const auto got = next_commands(server, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, remote::CommandKind::PortPlay);
    EXPECT_EQ(got[0].i, 1u);
    EXPECT_EQ(got[1].kind, remote::CommandKind::PortSeek);
    eventually([&] { return repaints->load() >= 2; }, 5ms);
    EXPECT_EQ(repaints->load(), 2);
    EXPECT_EQ(client.read(50ms), std::nullopt);  // commands get no reply

    // A failed sign-in withdraws the first.
    client.send(auth("0000"));
    EXPECT_EQ(client.read(kPatience), kNo);
    client.send(R"({"t":"port_play","i":2})");
    client.send(auth("1234"));
    EXPECT_EQ(client.read(kPatience), kYes);
    client.send(R"({"t":"port_play","i":0})");
    const auto after = next_commands(server, 1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].i, 0u);
    EXPECT_TRUE(server.link.command_rx.drain().empty());
}

// At most one snapshot every 100 ms on the remote's clock, the newest,
// never the same version twice.
TEST(RemoteSession, SnapshotPacingAndVersion) {
    TestServer server("", quick_limits(), std::nullopt, remote::RemoteClock::manual());
    WsClient client(server.port);
    ASSERT_FALSE(client.handshake_error);
    EXPECT_TRUE(server.wait_clients(1));
    client.send(auth(""));
    EXPECT_EQ(client.read(kPatience), kYes);
    // Nothing published yet: nothing is sent.
    EXPECT_EQ(client.read(150ms), std::nullopt);

    remote::publish_snapshot(server.link, R"({"t":"state","v":1})");
    EXPECT_EQ(client.read(kPatience), R"({"t":"state","v":1})");
    remote::publish_snapshot(server.link, R"({"t":"state","v":2})");
    remote::publish_snapshot(server.link, R"({"t":"state","v":3})");
    // The clock stands: the next may not go yet; it goes once 100 ms have
    // passed on the clock since the last one went (the server notes that
    // time once the send is done, so the clock moved at least that much).
    EXPECT_EQ(client.read(200ms), std::nullopt);
    const ClockedReply next = reply_on_clock(server, client, 10ms, 1s);
    EXPECT_EQ(next.text, R"({"t":"state","v":3})");  // the newest, once
    EXPECT_GE(next.moved, 100ms);
    // The same version is never sent again.
    server.advance(1s);
    EXPECT_EQ(client.read(300ms), std::nullopt);

    // A new sign-in sends the current snapshot again at once.
    client.send(auth("x"));
    EXPECT_EQ(client.read(kPatience), kYes);
    EXPECT_EQ(reply_on_clock(server, client, 10ms, 1s).text, R"({"t":"state","v":3})");

    // Signed out, no more snapshots.
    TestServer locked("1234", quick_limits());
    WsClient other(locked.port);
    other.send(auth("1234"));
    EXPECT_EQ(other.read(kPatience), kYes);
    other.send(auth("9"));
    EXPECT_EQ(other.read(kPatience), kNo);
    remote::publish_snapshot(locked.link, "{\"v\":1}");
    EXPECT_EQ(other.read(300ms), std::nullopt);
}

TEST(RemoteSession, PingCloseAndCount) {
    TestServer server("", quick_limits());
    {
        WsClient client(server.port);
        ASSERT_FALSE(client.handshake_error);
        EXPECT_TRUE(server.wait_clients(1));
        client.ping("hello");
        client.read_until([&] { return !client.pongs.empty(); });
        ASSERT_EQ(client.pongs.size(), 1u);
        EXPECT_EQ(client.pongs[0], "hello");
        EXPECT_FALSE(client.close());  // the server answers the close
        EXPECT_TRUE(server.wait_clients(0));
    }
    {
        WsClient a(server.port), b(server.port);
        EXPECT_TRUE(server.wait_clients(2));
        a.drop();  // gone without a closing handshake
        EXPECT_TRUE(server.wait_clients(1));
    }
    EXPECT_TRUE(server.wait_clients(0));
}

TEST(RemoteSession, OriginMustMatchHost) {
    TestServer server("", quick_limits());
    WsClient foreign(server.port, "http://evil.example");
    EXPECT_TRUE(foreign.handshake_error);
    WsClient same(server.port, "http://127.0.0.1:" + std::to_string(server.port));
    EXPECT_FALSE(same.handshake_error);
    EXPECT_TRUE(server.wait_clients(1));  // the refused one never counted
    // The refusal is a plain "403 Forbidden".
    const ParsedReply r = parse_reply(http_exchange(
        server.port, {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Origin: http://evil.example\r\n\r\n"}));
    EXPECT_EQ(r.status, "403 Forbidden");
}

// The handshake's header in two segments, the second sent once the server
// has read the first: on the remote's own clock, which stands, so a loaded
// machine's pause between them never meets the header limit.
TEST(RemoteSession, HandshakeTokensAnyCaseAndSplit) {
    TestServer server("", quick_limits(), std::nullopt, remote::RemoteClock::manual());
    asio::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port));
    const std::string pad = "X-Pad: " + std::string(3000, 'p') + "\r\n";
    const uint64_t before = server.clock_reads();
    asio::write(s, asio::buffer("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n" + pad + "cOnNeCtIoN: keep-alive, UPGRADE\r\n"));
    ASSERT_TRUE(server.caught_up(before));
    asio::write(s, asio::buffer(std::string("UpGrAdE: WebSocket\r\nSec-WebSocket-Version: 13\r\n"
                                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")));
    std::string reply;
    std::array<char, 1024> buf{};
    while (reply.find("\r\n\r\n") == std::string::npos) {
        boost::system::error_code ec;
        const size_t n = s.read_some(asio::buffer(buf), ec);
        reply.append(buf.data(), n);
        if (ec) break;
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 101", 0), 0u) << reply;
    EXPECT_TRUE(server.wait_clients(1));
}

// Wrong PINs are answered later with every one in a row, on the
// remote's clock; then the address is held back: even the right PIN is
// not weighed, the answer says so at once with the wait, and those tries
// count as no failure (they neither fill the bound over all addresses nor
// close the connection), so the right PIN gets in once the lockout is over.
TEST(RemoteSession, FailedSignInsSlowDownAndLockOut) {
    remote::RemoteLimits l;
    l.fail_delay = 1000ms;
    l.fail_delay_max = 4000ms;
    l.lockout_after = 3;
    l.lockout = 60s;
    l.all_fail_limit = 10;
    l.all_fail_window = 600s;
    l.connection_fail_limit = 10;
    TestServer server("1234", l, std::nullopt, remote::RemoteClock::manual());
    WsClient client(server.port);
    ASSERT_FALSE(client.handshake_error);
    std::chrono::milliseconds spent{0};
    for (const auto least : {1000ms, 2000ms, 4000ms}) {
        client.send(auth("0000"));
        const ClockedReply r = reply_on_clock(server, client, 100ms, 10s);
        EXPECT_EQ(r.text, kNo);
        EXPECT_GE(r.moved, least);  // never sooner, on the clock
        spent += r.moved;
    }
    // Locked out: the answer comes at once, clock standing, with the wait.
    for (int k = 0; k < 12; ++k) {
        client.send(auth("1234"));
        const auto reply = client.read(kPatience);
        ASSERT_TRUE(reply.has_value()) << k;
        const auto got = nlohmann::json::parse(*reply);
        EXPECT_EQ(got["ok"], false);
        EXPECT_EQ(got["t"], "auth");
        const int wait = got["retry_in"].get<int>();
        EXPECT_GT(wait, 0);
        EXPECT_LE(wait, 60);
        EXPECT_GE(wait, 60 - std::chrono::duration_cast<std::chrono::seconds>(spent).count() - 1);
    }
    // The same address on a new connection is held back too.
    WsClient second(server.port);
    second.send(auth("1234"));
    EXPECT_NE(second.read(kPatience).value_or("").find("retry_in"), std::string::npos);
    server.advance(60s);
    second.send(auth("1234"));
    EXPECT_EQ(second.read(kPatience), kYes);
    client.send(auth("1234"));
    EXPECT_EQ(client.read(kPatience), kYes);
}

TEST(RemoteSession, TooManyFailuresCloseTheConnection) {
    remote::RemoteLimits l = quick_limits();
    l.connection_fail_limit = 3;
    TestServer server("1234", l);
    WsClient client(server.port);
    for (int k = 0; k < 3; ++k) {
        client.send(auth("0"));
        EXPECT_EQ(client.read(kPatience), kNo);
    }
    EXPECT_TRUE(server.wait_clients(0));
}

TEST(RemoteSession, PinChangeSignsEveryoneOut) {
    TestServer server("1234", quick_limits());
    WsClient a(server.port), b(server.port);
    a.send(auth("1234"));
    b.send(auth("1234"));
    EXPECT_EQ(a.read(kPatience), kYes);
    EXPECT_EQ(b.read(kPatience), kYes);
    EXPECT_FALSE(remote::set_remote_pin(server.link, " 1234 "));  // trimmed: no change
    EXPECT_TRUE(remote::set_remote_pin(server.link, " 9999\t"));
    EXPECT_EQ(server.link.pin_cell->get(), "9999");
    EXPECT_EQ(a.read(kPatience), kNo);
    EXPECT_EQ(b.read(kPatience), kNo);
    remote::publish_snapshot(server.link, "{\"v\":1}");
    EXPECT_EQ(a.read(300ms), std::nullopt);
    a.send(auth("9999"));
    EXPECT_EQ(a.read(kPatience), kYes);
    EXPECT_EQ(a.read(kPatience), "{\"v\":1}");
}

// The state stops changing while its last change is held back: it came
// while a large snapshot was still on its way to a slow reader, or inside
// the spacing after that send. Once the send drains and the spacing has
// passed on the clock, the newest goes out, once, and nothing older does.
TEST(RemoteSession, NewestArrivesAfterTheChangesStop) {
    struct Case {
        const char* name;
        bool last_inside_spacing;  // else the last change comes while the send is on its way
    };
    for (const Case c : {Case{"while a send is on its way", false}, Case{"inside the spacing", true}}) {
        SCOPED_TRACE(c.name);
        remote::RemoteLimits l = quick_limits();
        l.send_timeout = 1h;  // the clock moves on while the reader is slow
        TestServer server("", l, std::nullopt, remote::RemoteClock::manual());
        // A small window: the large snapshot cannot sit in the buffers
        // whole (Beast's client takes messages of up to 16 MiB).
        WsClient client(server.port, "", 4096);
        ASSERT_FALSE(client.handshake_error);
        client.send(auth(""));
        EXPECT_EQ(client.read(kPatience), kYes);

        std::string big(12 << 20, 'x');
        big[0] = 'a';
        remote::publish_snapshot(server.link, big);
        // The large send has begun; the clock stands still from here on.
        ASSERT_TRUE(eventually([&] { return client.bytes_waiting() > 0; }, 5ms));
        remote::publish_snapshot(server.link, R"({"t":"state","v":2})");
        // The session's ticks read the clock: some have looked since.
        const uint64_t reads = server.shared.clock->reads();
        ASSERT_TRUE(eventually([&] { return server.shared.clock->reads() >= reads + 8; }, 5ms));
        const auto first = client.read(kPatience);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->size(), big.size());
        EXPECT_EQ(first->front(), 'a');
        // The clock has not moved since that send: this is inside the spacing.
        if (c.last_inside_spacing) remote::publish_snapshot(server.link, R"({"t":"state","v":3})");

        const ClockedReply next = reply_on_clock(server, client, 10ms, 1s);
        EXPECT_EQ(next.text, c.last_inside_spacing ? R"({"t":"state","v":3})" : R"({"t":"state","v":2})");
        EXPECT_GE(next.moved, l.snapshot_spacing);
        server.advance(1s);
        EXPECT_EQ(client.read(300ms), std::nullopt);  // neither again nor an older one
    }
}

// One client stops reading while snapshots keep coming: the others get
// each one, and the stalled one is dropped once a send to it has not
// finished within the send limit on the remote's clock (not before).
TEST(RemoteSession, StalledClientHoldsUpNobody) {
    remote::RemoteLimits l = quick_limits();
    l.send_timeout = 20s;
    TestServer server("", l, std::nullopt, remote::RemoteClock::manual());
    WsClient stalled(server.port), reader(server.port);
    stalled.shrink_receive_buffer();
    stalled.send(auth(""));
    reader.send(auth(""));
    EXPECT_EQ(stalled.read(kPatience), kYes);
    EXPECT_EQ(reader.read(kPatience), kYes);
    ASSERT_TRUE(server.wait_clients(2));
    // Large snapshots fill the stalled client's buffers within a few sends.
    std::string big(1 << 20, 'x');
    for (int k = 0; k < 20; ++k) {
        big[0] = char('a' + k % 26);
        remote::publish_snapshot(server.link, big);
        // At most 10 s of clock over the loop: far from the send limit.
        const auto got = reply_on_clock(server, reader, 20ms, 500ms).text;
        ASSERT_TRUE(got.has_value()) << k;
        EXPECT_EQ((*got)[0], big[0]) << k;
    }
    EXPECT_EQ(server.clients(), 2u);  // the clock has not reached the send limit
    server.advance(l.send_timeout);
    EXPECT_TRUE(server.wait_clients(1));
    // The reader is still served.
    remote::publish_snapshot(server.link, "{\"v\":1}");
    EXPECT_EQ(reply_on_clock(server, reader, 20ms, 500ms).text, "{\"v\":1}");
}

}  // namespace
}  // namespace vyr::test
