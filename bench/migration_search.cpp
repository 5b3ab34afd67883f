// The VYR3 disk search over a tree of 200,000 folders (made once in the
// temporary folder and kept for later runs): the walk runs on its own
// thread while this thread plays the page, looking at the folder counter
// and polling for the result once per 60 Hz frame. Reported: the time
// until the result is in, the frames that saw the count move, and that
// no frame waited (the longest poll).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "migration/vyr3_search.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTop = 200;
constexpr int kFolders = 200000;  // the root included

// root / t{i} / s{j}: 1 + 200 + 199,799 folders. A handful hold a set or a
// settings file, as an old installation spread over a disk would.
const fs::path& tree() {
    static const fs::path root = [] {
        const fs::path r = fs::temp_directory_path() / "vyr-bench-vyr3-tree";
        if (fs::exists(r / "complete")) return r;
        fs::remove_all(r);
        int made = 1;
        for (int i = 0; i < kTop; ++i) {
            const fs::path top = r / ("t" + std::to_string(i));
            fs::create_directories(top);
            ++made;
            const int subs = (kFolders - 1) / kTop;  // 999: the last top folder gets one fewer
            for (int j = 0; j < subs && made < kFolders; ++j, ++made) fs::create_directory(top / ("s" + std::to_string(j)));
            if (i % 40 == 0) {
                std::ofstream(top / "s1" / "Jingles.but") << "[BUT1]\r\nfile=C:\\a.wav\r\n";
                std::ofstream(top / "s2" / "Config.Cfg") << "[PATHS]\r\nRoot Dir=STUDIO\r\n";
            }
        }
        std::ofstream(r / "complete") << made;
        return r;
    }();
    return root;
}

void BM_SearchTwoHundredThousandFolders(benchmark::State& bs) {
    const std::string root = tree().string();
    double frames = 0, moving = 0, longest_poll_us = 0, folders = 0;
    for (auto _ : bs) {
        const auto start = Clock::now();
        vyr::migration::Vyr3Search search = vyr::migration::start_vyr3_search_thread(root);
        uint64_t last = 0;
        std::optional<vyr::migration::Vyr3SearchResult> result;
        while (!result) {
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
            const auto poll = Clock::now();
            const uint64_t now = search.folders_so_far();
            result = search.result.try_recv();
            longest_poll_us = std::max(
                longest_poll_us, std::chrono::duration<double, std::micro>(Clock::now() - poll).count());
            ++frames;
            if (now != last) ++moving;
            last = now;
        }
        bs.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        folders = double(result->folders);
        benchmark::DoNotOptimize(result);
    }
    bs.counters["folders"] = folders;
    bs.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    bs.counters["frames_count_moved"] = benchmark::Counter(moving, benchmark::Counter::kAvgIterations);
    bs.counters["longest_poll_us"] = longest_poll_us;
}
BENCHMARK(BM_SearchTwoHundredThousandFolders)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
