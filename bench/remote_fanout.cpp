// 64 signed-in clients on the loopback (eight machines' worth of tablets):
//
//   BM_SnapshotFanOut64 ........ from one snapshot's publication until all
//                                64 have it (manual timing; the 100 ms
//                                every client waits between two snapshots
//                                is not counted). The snapshot is a text of
//                                the size a busy studio's state takes
//                                (~30 KB).
//   BM_FrameWith64Clients ...... one frame of the program while a playlist
//                                plays and the 64 take every snapshot it
//                                publishes (manual timing: the frame only,
//                                one every 20 ms as the window runs them).
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "remote/remote_client.h"

namespace {

using namespace vyr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 64;

// The clients, each on its own thread, signed in and reading until stopped.
struct SignedInClients {
    std::atomic<uint64_t> received{0};
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;

    SignedInClients(uint16_t port, const std::string& pin) {
        for (int k = 0; k < kClients; ++k) {
            threads.emplace_back([this, k, port, pin] {
                // One address may hold only so many connections that have
                // not signed in yet.
                test::WsClient client(port, "", 0, "127.0.0." + std::to_string(1 + k % 8));
                client.send(R"({"t":"auth","pin":")" + pin + R"("})");
                client.read(5s);
                ++ready;
                while (!stop)
                    if (client.read(20ms)) ++received;
            });
        }
        while (ready < kClients) std::this_thread::sleep_for(1ms);
    }
    ~SignedInClients() {
        stop = true;
        for (auto& t : threads) t.join();
    }
};

void BM_SnapshotFanOut64(benchmark::State& st) {
    auto [link, shared] = remote::make_remote_cells("");
    auto bound = remote::start_remote_listener(shared, "127.0.0.1", 0);
    if (!bound.ok()) {
        st.SkipWithError(bound.error().c_str());
        return;
    }
    SignedInClients clients(bound.value(), "");
    const std::string body(30000, 'x');
    uint64_t expected = 0;
    double worst = 0;
    for (auto _ : st) {
        std::this_thread::sleep_for(110ms);  // every client may take the next one
        expected += kClients;
        const auto t0 = Clock::now();
        remote::publish_snapshot(link, "{\"t\":\"state\",\"x\":\"" + body + "\"}");
        while (clients.received.load() < expected && Clock::now() - t0 < 2s) std::this_thread::sleep_for(100us);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        worst = std::max(worst, seconds);
        st.SetIterationTime(seconds);
    }
    st.counters["worst_ms"] = worst * 1000.0;
}
BENCHMARK(BM_SnapshotFanOut64)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_FrameWith64Clients(benchmark::State& st) {
    test::FrameRig rig;
    auto& s = rig.s();
    auto pl = test::playlist_of(500);
    for (auto& item : pl.items) item.duration = 180.0;
    test::open_playlist(rig, std::move(pl));
    s.player.playout_mode = player::PlayoutMode::Auto;
    test::play_on_deck(rig, 4, 48000 * 60, 0);
    s.player.next_item = 1;
    auto [link, shared] = remote::make_remote_cells("1234");
    auto bound = remote::start_remote_listener(shared, "127.0.0.1", 0);
    if (!bound.ok()) {
        st.SkipWithError(bound.error().c_str());
        return;
    }
    s.remote = std::move(link);
    SignedInClients clients(bound.value(), "1234");
    double worst = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        rig.frame(20);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        worst = std::max(worst, seconds);
        st.SetIterationTime(seconds);
        std::this_thread::sleep_until(t0 + 20ms);
    }
    st.counters["worst_ms"] = worst * 1000.0;
    st.counters["snapshots_received"] = double(clients.received.load());
}
BENCHMARK(BM_FrameWith64Clients)->UseManualTime()->Iterations(150)->Unit(benchmark::kMillisecond);

}  // namespace
