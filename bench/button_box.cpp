// The Button Box's three figures:
//
// - a press on a cached play-instantly button, to the first output sample:
//   the press, then one device buffer (480 frames, 10 ms) pulled from the
//   test device; the counter is the frame of that buffer where the sound's
//   first sample lands (below 480 = within one buffer);
// - a folder of 10,000 audio files listed and naturally sorted, as the
//   listing thread does it;
// - one Button Box frame with a full page: 48 labelled, shaded tiles, four
//   of them playing, in a headless ImGui frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <memory>

#include <imgui.h>

#include "buttonbox/folder_listing.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/temp_dir.h"
#include "control/box_actions.h"
#include "views/buttonbox/box_grid.h"

namespace {

using namespace vyr;

void BM_CachedInstantPressToFirstSample(benchmark::State& bs) {
    test::FrameRig rig;  // 48 kHz, 480-frame buffers
    auto& s = rig.s();
    s.top_box.buttons[0].kind = buttonbox::ButtonKind::Audio;
    s.top_box.buttons[0].path = "/cached/ident.wav";
    s.top_box.buttons[0].instant = true;
    s.box_cache.sounds.emplace(boxplayer::cache_key("/cached/ident.wav"), test::flat_sound(48000 * 5, 0.5f));
    size_t worst = 0;
    for (auto _ : bs) {
        engine::reset_deck(s.decks, s.share(), engine::kFirstBoxDeck);
        control::press_box_cell(s, 0);
        const auto block = rig.stream()->pull(480);
        size_t first = 480;
        for (size_t i = 0; i < block.size(); ++i) {
            if (std::abs(block[i]) > 0.01f) {
                first = i / 2;
                break;
            }
        }
        worst = std::max(worst, first);
    }
    bs.counters["first_sample_frame_worst"] = double(worst);
    bs.counters["buffer_frames"] = 480;
}
BENCHMARK(BM_CachedInstantPressToFirstSample)->Unit(benchmark::kMicrosecond);

void BM_ListAndSortFolder10k(benchmark::State& bs) {
    test::TempDir dir;
    for (int i = 0; i < 10000; ++i) {
        std::ofstream(dir / ("Jingle " + std::to_string((i * 7919) % 10000) + (i % 3 ? ".wav" : ".mp3")));
    }
    for (int i = 0; i < 50; ++i) std::ofstream(dir / ("notes " + std::to_string(i) + ".txt"));
    size_t n = 0;
    for (auto _ : bs) {
        auto files = buttonbox::audio_files_in_folder(dir.path());
        buttonbox::sort_naturally(files);
        n = files.size();
        benchmark::DoNotOptimize(files.data());
    }
    bs.counters["files"] = double(n);
}
BENCHMARK(BM_ListAndSortFolder10k)->Unit(benchmark::kMillisecond);

void BM_ButtonBoxFrameFullPage(benchmark::State& bs) {
    test::FrameRig rig;
    auto& s = rig.s();
    for (size_t i = 0; i < 48; ++i) {
        auto& b = s.top_box.buttons[i];
        b.kind = i % 12 == 5 ? buttonbox::ButtonKind::Box : buttonbox::ButtonKind::Audio;
        b.path = "/j/jingle " + std::to_string(i) + ".wav";
        b.label = "Station ident number " + std::to_string(i + 1);
        b.instant = i % 2 == 0;
        b.shade = buttonbox::Shade(i % 3);
    }
    for (size_t d = 7; d < 11; ++d) {
        test::put_sound(rig, d, test::flat_sound(48000 * 60));
        s.decks[d].box_button_path = "/j/jingle " + std::to_string((d - 7) * 2) + ".wav";
        s.decks[d].control()->request_start(false, kNone64);
    }
    rig.advance(20);

    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1920, 1080);
    io.DeltaTime = 1.0f / 50;
    io.IniFilename = nullptr;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    const views::Rect pane{ImVec2(960, 300), ImVec2(1920, 1080)};
    for (auto _ : bs) {
        io.MousePos = ImVec2(1200, 600);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
        views::draw_button_box_view(s, pane, 1.0f, "right");
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ButtonBoxFrameFullPage)->Unit(benchmark::kMicrosecond);

}  // namespace
