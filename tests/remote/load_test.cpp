// 64 signed-in clients while a playlist plays in real time: each snapshot
// reaches every reading client within 150 ms of its publication, the frame
// keeps within its 20 ms, the 65th connection is refused, and one client
// that stops reading holds up nobody. Bounded: about three seconds of
// frames on the loopback.
#include <gtest/gtest.h>

#include <map>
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

    // Publication times by version, written by this thread.
    std::mutex lock;
    std::map<uint64_t, Clock::time_point> published;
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
            seen[k].signed_in = client.read(5s) == std::string(R"({"ok":true,"t":"auth"})");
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
                seen[k].got.emplace_back(std::stoull(text->substr(v + 4)), at);
            }
        });
    }
    const auto until = Clock::now() + 20s;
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

    // Three seconds of 20 ms frames; each publication is tagged with its
    // version so the clients can tell which one they got.
    Clock::duration longest_frame{};
    uint64_t last_version = remote_link.state_version->load();
    for (int f = 0; f < 150; ++f) {
        const auto start = Clock::now();
        rig.frame(20);
        if (remote_link.state_version->load() != last_version) {
            // Tag the published text with its version (the frame's own text
            // is otherwise the same from one publication to the next).
            last_version = remote_link.state_version->load();
            auto text = remote_link.state_snapshot->get();
            std::string tagged = *text;
            tagged.insert(tagged.size() - 1, ",\"v\":" + std::to_string(last_version));
            remote_link.state_snapshot->put(std::make_shared<const std::string>(std::move(tagged)));
            std::lock_guard g(lock);
            published[last_version] = Clock::now();
        }
        const auto took = Clock::now() - start;
        longest_frame = std::max(longest_frame, took);
        std::this_thread::sleep_until(start + 20ms);
    }
    stop = true;
    for (auto& t : threads) t.join();

    EXPECT_LT(longest_frame, 20ms);
    ASSERT_GE(published.size(), 25u);
    std::chrono::milliseconds worst{0};
    for (int k = 0; k < kClients - 1; ++k) {
        size_t on_time = 0;
        for (const auto& [v, at] : seen[k].got) {
            const auto it = published.find(v);
            if (it == published.end()) continue;
            const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(at - it->second);
            worst = std::max(worst, late);
            if (late <= 150ms) ++on_time;
        }
        // Every snapshot a client got came in time, and it got nearly all.
        EXPECT_EQ(on_time, seen[k].got.size()) << "client " << k;
        EXPECT_GE(seen[k].got.size(), published.size() * 8 / 10) << "client " << k;
    }
    std::printf("longest frame %.2f ms, latest snapshot %lld ms after its publication\n",
                std::chrono::duration<double, std::milli>(longest_frame).count(), (long long)worst.count());
}

}  // namespace
}  // namespace vyr::test
