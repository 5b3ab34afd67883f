// 64 signed-in clients while a playlist plays: every reading client gets
// the snapshots in the order they were published, never one twice, and
// ends with the newest; the 65th connection is refused, and one client
// that stops reading holds up nobody. What it costs (the frame's time,
// how late a snapshot arrives) is measured in bench/remote_fanout.cpp.
// Bounded: 150 frames on the loopback.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "remote_client.h"

namespace vyr::test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(RemoteLoad, SixtyFourClientsWhileAPlaylistPlays) {
    FrameRig rig;
    auto& s = rig.s();
    auto pl = playlist_of(500);
    for (size_t i = 0; i < pl.items.size(); ++i) pl.items[i].duration = 180.0;
    open_playlist(rig, std::move(pl));
    s.player.playout_mode = player::PlayoutMode::Auto;
    play_on_deck(rig, 4, 48000 * 60, 0);
    s.player.next_item = 1;

    auto [link, shared] = remote::make_remote_cells("1234");
    auto bound = remote::start_remote_listener(shared, "127.0.0.1", 0);
    ASSERT_TRUE(bound.ok()) << bound.error();
    const uint16_t port = bound.value();
    s.remote = std::move(link);
    auto& remote_link = *s.remote;

    // What each client got, guarded by `lock`.
    std::mutex lock;
    struct Seen {
        std::vector<std::pair<uint64_t, Clock::time_point>> got;
        bool signed_in = false;
    };
    constexpr int kClients = 64;
    std::vector<Seen> seen(kClients);
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kClients; ++k) {
        threads.emplace_back([&, k] {
            const bool reads = k != kClients - 1;  // the last one never reads again
            // Eight machines' worth of tablets: one address may hold only
            // so many connections that have not signed in yet.
            WsClient client(port, "", reads ? 0 : 4096, "127.0.0." + std::to_string(1 + k % 8));
            if (client.handshake_error) return;
            client.send(R"({"t":"auth","pin":"1234"})");
            seen[k].signed_in = client.read(kPatience) == std::string(R"({"ok":true,"t":"auth"})");
            ++ready;
            while (!stop) {
                if (!reads) {
                    std::this_thread::sleep_for(10ms);
                    continue;
                }
                auto text = client.read(50ms);
                if (!text) continue;
                const auto at = Clock::now();
                const size_t v = text->find("\"v\":");
                if (v == std::string::npos) continue;
                std::lock_guard g(lock);
                seen[k].got.emplace_back(std::stoull(text->substr(v + 4)), at);
            }
        });
    }
    const auto until = Clock::now() + kPatience;
    while (ready < kClients && Clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(ready.load(), kClients);
    ASSERT_TRUE([&] {
        for (auto& x : seen)
            if (!x.signed_in) return false;
        return true;
    }());
    EXPECT_EQ(remote_link.client_count->load(), uint64_t(kClients));

    // The 65th is refused at once and cleanly.
    {
        WsClient extra(port);
        EXPECT_TRUE(extra.handshake_error);
    }

    // 150 frames of 20 ms. Each frame's publication is published again
    // tagged with its version, so the clients can tell which one they got
    // (the frame's own text is otherwise the same from one publication to
    // the next). The tag goes out as a publication of its own: a text
    // swapped in under a version already out would reach only the
    // sessions that had not yet looked, and a slow frame between the two
    // would leave others with the untagged text as their newest. The
    // untagged ones are skipped by the clients.
    uint64_t last_version = remote_link.state_version->load();
    size_t publications = 0;
    for (int f = 0; f < 150; ++f) {
        const auto start = Clock::now();
        rig.frame(20);
        if (remote_link.state_version->load() != last_version) {
            std::string tagged = *remote_link.state_snapshot->get();
            last_version = remote_link.state_version->load() + 1;
            tagged.insert(tagged.size() - 1, ",\"v\":" + std::to_string(last_version));
            remote::publish_snapshot(remote_link, std::move(tagged));
            ASSERT_EQ(remote_link.state_version->load(), last_version);
            ++publications;
        }
        std::this_thread::sleep_until(start + 20ms);
    }
    ASSERT_GE(publications, 2u);
    // Every reading client ends with the newest, however long it takes.
    const auto has_newest = [&](int k) {
        std::lock_guard g(lock);
        return !seen[k].got.empty() && seen[k].got.back().first == last_version;
    };
    for (int k = 0; k < kClients - 1; ++k) {
        eventually([&] { return has_newest(k); }, 10ms);
        EXPECT_TRUE(has_newest(k)) << "client " << k;
    }
    stop = true;
    for (auto& t : threads) t.join();

    for (int k = 0; k < kClients - 1; ++k) {
        // In the order published, each at most once.
        for (size_t n = 1; n < seen[k].got.size(); ++n)
            EXPECT_LT(seen[k].got[n - 1].first, seen[k].got[n].first) << "client " << k;
    }
}

}  // namespace
}  // namespace vyr::test
