// The rules behind the sign-in limits and the connection places, without
// sockets: who is held back and for how long, and whose place a newcomer
// takes when every place is taken.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "remote/remote_shared.h"

namespace vyr::remote {
namespace {

using namespace std::chrono_literals;
using Time = RemoteClock::time_point;

RemoteLimits limits() {
    RemoteLimits l;
    l.lockout_after = 3;
    l.lockout = 60s;
    l.all_fail_limit = 4;
    l.all_fail_window = 60s;
    return l;
}

const Time t0 = Time(24h);

TEST(RemoteSignInLimits, WhoIsHeldBack) {
    AuthThrottle throttle(limits());
    const uint64_t pin = 1;
    // A tablet signs in; one address fails twice, below its lockout.
    throttle.note_success("10.0.0.9", pin);
    throttle.note_failure("10.0.0.2", t0);
    throttle.note_failure("10.0.0.2", t0 + 1s);
    EXPECT_EQ(throttle.held_back("10.0.0.2", pin, t0 + 2s), 0ms);
    EXPECT_EQ(throttle.held_back("10.0.0.3", pin, t0 + 2s), 0ms);
    // Its third: it alone is locked, for the lockout's length.
    throttle.note_failure("10.0.0.2", t0 + 2s);
    EXPECT_EQ(throttle.held_back("10.0.0.2", pin, t0 + 2s), 60000ms);
    EXPECT_EQ(throttle.held_back("10.0.0.2", pin, t0 + 2500ms), 59500ms);
    EXPECT_EQ(throttle.held_back("10.0.0.3", pin, t0 + 3s), 0ms);
    // A fourth failure anywhere fills the bound over all addresses: every
    // address that has not signed in waits until the oldest is a window
    // old; the tablet that has signed in does not.
    throttle.note_failure("10.0.0.4", t0 + 10s);
    EXPECT_EQ(throttle.held_back("10.0.0.3", pin, t0 + 20s), 40000ms);
    EXPECT_EQ(throttle.held_back("10.0.0.4", pin, t0 + 20s), 40000ms);
    EXPECT_EQ(throttle.held_back("10.0.0.9", pin, t0 + 20s), 0ms);
    EXPECT_EQ(throttle.held_back("10.0.0.3", pin, t0 + 60s), 0ms);
    // A new PIN: the old one's sign-in no longer counts.
    EXPECT_TRUE(throttle.knows("10.0.0.9", pin));
    EXPECT_FALSE(throttle.knows("10.0.0.9", pin + 1));
    EXPECT_EQ(throttle.held_back("10.0.0.9", pin + 1, t0 + 20s), 40000ms);
    // The tablet's own failures hold it back as anyone's.
    for (int k = 0; k < 3; ++k) throttle.note_failure("10.0.0.9", t0 + 100s);
    EXPECT_EQ(throttle.held_back("10.0.0.9", pin, t0 + 100s), 60000ms);
    // Its right PIN (after the lockout) forgets its failures.
    throttle.note_success("10.0.0.9", pin);
    EXPECT_EQ(throttle.held_back("10.0.0.9", pin, t0 + 101s), 0ms);
}

// Tries that arrive together (each connection has its own thread) are
// weighed no more often than the limits allow: from one address, up to its
// lockout; from many, up to the bound over all addresses.
TEST(RemoteSignInLimits, TriesArrivingTogether) {
    for (const bool many : {false, true}) {
        AuthThrottle throttle(limits());
        std::atomic<int> weighed{0}, held{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int k = 0; k < 32; ++k) {
            threads.emplace_back([&, k] {
                const std::string address = many ? "10.0.1." + std::to_string(k) : "10.0.0.2";
                while (!go) std::this_thread::yield();
                for (int n = 0; n < 4; ++n) {
                    const auto v = throttle.judge(address, 1, false, t0);
                    (v.kind == AuthThrottle::Verdict::HeldBack ? held : weighed)++;
                }
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        EXPECT_EQ(weighed.load(), many ? 4 : 3) << many;  // the bound over all; the lockout
        EXPECT_EQ(held.load(), 128 - weighed.load()) << many;
    }
    // The right PIN is weighed too, and held back alike.
    AuthThrottle throttle(limits());
    for (int k = 0; k < 3; ++k) throttle.judge("10.0.0.2", 1, false, t0);
    EXPECT_EQ(throttle.judge("10.0.0.2", 1, true, t0).kind, AuthThrottle::Verdict::HeldBack);
    EXPECT_EQ(throttle.judge("10.0.0.3", 1, true, t0).kind, AuthThrottle::Verdict::Yes);
    EXPECT_EQ(throttle.judge("10.0.0.2", 1, true, t0 + 60s).kind, AuthThrottle::Verdict::Yes);
}

TEST(RemoteSignInLimits, DelayDoublesUpToItsCeiling) {
    RemoteLimits l;
    l.fail_delay = 250ms;
    l.fail_delay_max = 4000ms;
    const AuthThrottle throttle(l);
    const std::vector<std::pair<uint32_t, std::chrono::milliseconds>> table = {
        {0, 0ms}, {1, 250ms}, {2, 500ms}, {3, 1000ms}, {4, 2000ms}, {5, 4000ms}, {6, 4000ms}, {100, 4000ms}};
    for (const auto& [failures, delay] : table) EXPECT_EQ(throttle.delay_for(failures), delay) << failures;
}

struct Held {
    std::shared_ptr<ConnectionTable::Ticket> ticket;
    std::shared_ptr<bool> stopped = std::make_shared<bool>(false);
};

Held admit(ConnectionTable& table, const std::string& address, bool known = false) {
    Held h;
    h.ticket = table.admit(address, known);
    if (h.ticket) EXPECT_TRUE(h.ticket->set_stop([s = h.stopped] { *s = true; }));
    return h;
}

// With every place taken, a newcomer from any address takes the place of
// the oldest connection that has not signed in, one of an address that
// signed in before only when no other is left; signed-in ones keep theirs.
TEST(RemoteSignInLimits, WhoseConnectionMakesRoom) {
    RemoteLimits l;
    l.max_connections = 4;
    l.max_unsigned_per_address = 2;
    ConnectionTable table(l);
    Held a = admit(table, "10.0.0.2");
    Held tablet = admit(table, "10.0.0.9", true);  // unsigned, but its address signed in before
    Held b = admit(table, "10.0.0.3");
    Held c = admit(table, "10.0.0.4");
    ASSERT_EQ(table.open(), 4u);

    // One place per address each: still the oldest goes.
    Held d = admit(table, "10.0.0.5");
    ASSERT_TRUE(d.ticket);
    EXPECT_TRUE(*a.stopped);
    EXPECT_FALSE(*tablet.stopped);
    EXPECT_FALSE(a.ticket->set_stop([] {}));  // it ends where it stands
    table.release(a.ticket);                  // its thread gives the (gone) place back: no effect
    EXPECT_EQ(table.open(), 4u);

    Held e = admit(table, "10.0.0.6");
    EXPECT_TRUE(*b.stopped);
    table.set_signed_in(c.ticket, true);
    Held f = admit(table, "10.0.0.7");
    EXPECT_FALSE(*c.stopped);
    EXPECT_TRUE(*d.stopped);  // past the signed-in one, to the next oldest unsigned

    // Left: the tablet's, then the newest two. Those two sign in: the
    // tablet's connection is the only unsigned one and makes room.
    table.set_signed_in(e.ticket, true);
    table.set_signed_in(f.ticket, true);
    Held g = admit(table, "10.0.0.8");
    EXPECT_TRUE(*tablet.stopped);
    // Now every place but g's is signed in; g signs in too: no room at all.
    table.set_signed_in(g.ticket, true);
    EXPECT_FALSE(table.admit("10.0.0.10", false));
    EXPECT_EQ(table.open(), 4u);

    // One address may hold only so many places without signing in.
    ConnectionTable small(l);
    EXPECT_TRUE(small.admit("10.0.0.2", false));
    EXPECT_TRUE(small.admit("10.0.0.2", false));
    EXPECT_FALSE(small.admit("10.0.0.2", false));
    EXPECT_TRUE(small.admit("10.0.0.3", false));
}

}  // namespace
}  // namespace vyr::remote
