// The voice-track view's cost: one whole headless frame of the view (a
// 1200 x 700 area at scale 1) with OUT, VOICE and NEXT each holding a
// 10-minute stereo sound at 44.1 kHz, at the default 60-second span and
// zoomed out to the whole 600 seconds.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cmath>
#include <vector>

#include "app/app_state.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/headless_gui.h"
#include "views/view_hooks.h"

namespace {

using namespace vyr;

editor::AudioEdit ten_minutes(const char* name, double hz) {
    const uint64_t frames = 44100ull * 600;
    std::vector<int16_t> s(frames * 2);
    for (uint64_t f = 0; f < frames; ++f) {
        const auto v = int16_t(12000 * std::sin(2 * M_PI * hz * double(f) / 44100.0));
        s[2 * f] = v;
        s[2 * f + 1] = v;
    }
    const uint64_t count = s.size();
    return editor::new_audio_edit(std::nullopt, name, engine::SharedArray<int16_t>::copy_of(s), count, 2, 44100);
}

void BM_VoiceTrackViewFrame(benchmark::State& state) {
    test::FrameRig rig;
    auto& s = rig.s();
    test::open_playlist(rig, test::playlist_of(4));
    auto& vt = s.voice_track;
    vt.anchor = 1;
    vt.lanes_loaded = true;
    vt.loaded_anchor = 1;
    vt.loaded_next = 2;
    vt.out_lane.edit = ten_minutes("out", 220);
    vt.out_lane.info = {12.0, "Out", 0.0, 590.0, s.player.playlist->items[1].path};
    vt.next_lane.edit = ten_minutes("next", 330);
    vt.next_lane.info = {20.0, "Next", 0.0, 590.0, s.player.playlist->items[2].path};
    vt.voice = ten_minutes("voice", 440);
    vt.voice_start = -5.0;
    vt.next_in = 3.0;
    vt.view_span = double(state.range(0));
    vt.view_start = -vt.view_span / 2;
    test::HeadlessGui gui(ImVec2(1200.0f, 700.0f));
    gui.mouse_away();
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 700));
        ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        views::show_voicetrack_view(s, views::Rect{ImVec2(0, 0), ImVec2(1200, 700)}, 1.0f);
        ImGui::End();
    };
    gui.frame(body);
    for (auto _ : state) gui.frame(body);
    state.counters["span_s"] = double(state.range(0));
}
BENCHMARK(BM_VoiceTrackViewFrame)->Arg(60)->Arg(600)->Unit(benchmark::kMicrosecond);

}  // namespace
