// From one snapshot's publication until all 64 signed-in clients on the
// loopback have it: the time each iteration measures (manual timing; the
// 100 ms every client waits between two snapshots is not counted). The
// snapshot is a text of the size a busy studio's state takes (~30 KB).
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "remote/remote_client.h"

namespace {

using namespace vyr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 64;

void BM_SnapshotFanOut64(benchmark::State& st) {
    auto [link, shared] = remote::make_remote_cells("");
    auto bound = remote::start_remote_listener(shared, "127.0.0.1", 0);
    if (!bound.ok()) {
        st.SkipWithError(bound.error().c_str());
        return;
    }
    std::atomic<uint64_t> received_total{0};
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kClients; ++k) {
        threads.emplace_back([&, k, port = bound.value()] {
            // Eight machines' worth: one address may hold only so many
            // connections that have not signed in yet.
            test::WsClient client(port, "", 0, "127.0.0." + std::to_string(1 + k % 8));
            client.send(R"({"t":"auth","pin":""})");
            client.read(5s);
            ++ready;
            while (!stop)
                if (client.read(20ms)) ++received_total;
        });
    }
    while (ready < kClients) std::this_thread::sleep_for(1ms);

    const std::string body(30000, 'x');
    uint64_t expected = 0;
    double worst = 0;
    for (auto _ : st) {
        std::this_thread::sleep_for(110ms);  // every client may take the next one
        expected += kClients;
        const auto t0 = Clock::now();
        remote::publish_snapshot(link, "{\"t\":\"state\",\"x\":\"" + body + "\"}");
        while (received_total.load() < expected && Clock::now() - t0 < 2s) std::this_thread::sleep_for(100us);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        worst = std::max(worst, seconds);
        st.SetIterationTime(seconds);
    }
    stop = true;
    for (auto& t : threads) t.join();
    st.counters["worst_ms"] = worst * 1000.0;
}
BENCHMARK(BM_SnapshotFanOut64)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
