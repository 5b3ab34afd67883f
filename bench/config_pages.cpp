// The configuration window's heavy pages:
//
// - one frame of the Timed Events page with all 150 slots in use (each a
//   command, every weekday, a repeat every 15 minutes from 06:00 to 22:00)
//   and "Show all" on: header counts, the next trigger over eight days, the
//   visible rows and their day charts, in a headless ImGui frame;
// - listing a folder of 10,000 sub folders for the folder picker: the time
//   until the listing is in, and the longest step the user-interface thread
//   spent on it meanwhile (it only ever drains a channel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "main/frame_rig.h"
#include "paths/folder_tree.h"
#include "support/headless_gui.h"
#include "support/temp_dir.h"
#include "timed/timed_editor.h"
#include "views/config/config_pages.h"
#include "views/config/config_state.h"

namespace {

using namespace vyr;

void BM_TimedEventsPageFrame(benchmark::State& bench) {
    test::FrameRig rig;
    views::ConfigState state;
    state.settings = rig.s().settings;
    std::vector<timed::TimedEvent> events(timed::kMinTimedSlots, timed::default_timed_event());
    for (std::size_t i = 0; i < events.size(); ++i) {
        timed::TimedEvent& e = events[i];
        e.serial = fmt::format("Event {}", i + 1);
        e.command = i % 2 ? "AUTO_ON;PLAY_DECK/1" : "LOAD_PLAYLIST/D:\\Playlists\\day.log;AUTO_ON";
        e.days.fill(true);
        e.start = 6 * 3600 + std::uint32_t(i) * 7;
        e.end = 22 * 3600;
        e.every = 15;
    }
    timed::load_timed_editor(state.timed, events);
    state.timed.show_all = true;
    test::HeadlessGui gui(ImVec2(1600, 900));
    std::optional<views::TimedRequest> request;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1580, 880));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        views::draw_timed_events_page(state, rig.s(), request);
        ImGui::End();
    };
    gui.frame(body);
    for (auto _ : bench) gui.frame(body);
}
BENCHMARK(BM_TimedEventsPageFrame)->Unit(benchmark::kMicrosecond);

void BM_ListTenThousandFolders(benchmark::State& bench) {
    test::TempDir dir;
    for (int i = 0; i < 10000; ++i) std::filesystem::create_directory(dir / fmt::format("Folder {:05}", 9999 - i));
    double longest_start_us = 0.0;  // starting the listing thread
    double longest_drain_us = 0.0;  // one frame's drain of its channel
    for (auto _ : bench) {
        paths::FolderTree tree = paths::open_folder_tree({dir.path()}, "");
        const auto start = std::chrono::steady_clock::now();
        paths::start_folder_lister(tree, dir.path());
        longest_start_us = std::max(longest_start_us,
                                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        // The user-interface thread's part: one drain per frame.
        while (tree.any_reading()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const auto t0 = std::chrono::steady_clock::now();
            paths::take_listings(tree);
            longest_drain_us = std::max(
                longest_drain_us, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        benchmark::DoNotOptimize(tree.listing(dir.path())->folders.size());
    }
    bench.counters["longest_start_us"] = longest_start_us;
    bench.counters["longest_drain_us"] = longest_drain_us;
}
BENCHMARK(BM_ListTenThousandFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
