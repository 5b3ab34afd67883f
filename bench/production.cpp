// The production editor on a one-hour stereo 44.1 kHz sound (a 320 kbps
// MP3 of noise under a tone, so the encoder spends its bits as on music):
//
//   BM_PlayoutDecode ....... the decks' whole-file decode, the reference
//   BM_ProductionOpen ...... what opening in the editor costs: that decode
//                            plus the document with its overview peaks
//   BM_TrimSilence, BM_Normalise, BM_UndoStep  (target: under 100 ms each)
//   BM_WaveformFrame/zoom .. one headless frame of the waveform editor at
//                            the whole sound, a minute and 20 ms in view
//                            (target: under 1 ms at any zoom)
//   BM_SaveWav ............. saving the edit (WAV and cue file) on a worker
//                            thread, as the pane does, in MB/s of WAV
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "editor/audio_edit.h"
#include "editor/edit_ops.h"
#include "editor/edit_save.h"
#include "editor/production_view.h"
#include "engine/decoder.h"
#include "support/audio_fixtures.h"
#include "support/headless_gui.h"
#include "support/temp_dir.h"
#include "views/production/waveform_editor.h"

namespace {

using namespace vyr;

std::filesystem::path one_hour() {
    return test::make_audio({.format = test::AudioFormat::Mp3, .signal = test::Signal::Noise, .seconds = 3600,
                             .rate = 44100, .channels = 2, .amplitude = 0.3, .bitrate = "320k"});
}

// The hour, decoded once per process and shared by the editing figures.
const editor::AudioEdit& hour_edit() {
    static const editor::AudioEdit edit = [] {
        auto a = engine::decode_audio_file(one_hour());
        if (!a) return editor::new_audio_edit(std::nullopt, "", {}, 0, 2, 44100);
        const uint64_t n = a->samples.size();
        return editor::new_audio_edit(std::nullopt, "hour", a->samples, n, a->channels, a->rate);
    }();
    return edit;
}

void BM_PlayoutDecode(benchmark::State& state) {
    const auto file = one_hour();
    for (auto _ : state) {
        auto a = engine::decode_audio_file(file);
        if (!a) {
            state.SkipWithError(a.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(a->samples.data());
    }
}
BENCHMARK(BM_PlayoutDecode)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ProductionOpen(benchmark::State& state) {
    const auto file = one_hour();
    for (auto _ : state) {
        // The pane's decode thread body, message and all.
        auto [sender, receiver] = make_channel<Result<editor::AudioEdit>>();
        editor::production_decode_thread(std::move(sender), file);
        auto message = receiver.try_recv();
        if (!message || !message->ok()) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(message->value().peak_levels.data());
    }
}
BENCHMARK(BM_ProductionOpen)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_TrimSilence(benchmark::State& state) {
    editor::AudioEdit e = hour_edit();
    for (auto _ : state) {
        e.trim_start = 0;
        e.trim_end = e.frames;
        benchmark::DoNotOptimize(editor::trim_silence(e));
    }
}
BENCHMARK(BM_TrimSilence)->Unit(benchmark::kMillisecond);

void BM_Normalise(benchmark::State& state) {
    editor::AudioEdit e = hour_edit();
    e.exclude_zones = {{44100 * 60, 44100 * 120}, {44100 * 600, 44100 * 900}};
    for (auto _ : state) benchmark::DoNotOptimize(editor::normalise(e));
}
BENCHMARK(BM_Normalise)->Unit(benchmark::kMillisecond);

void BM_UndoStep(benchmark::State& state) {
    editor::AudioEdit e = hour_edit();
    // A full history: 200 steps, each with some exclude zones.
    for (int i = 0; i < 200; ++i) {
        editor::push_undo(e);
        e.exclude_zones.push_back({uint64_t(i) * 44100 * 10, uint64_t(i) * 44100 * 10 + 4410});
    }
    for (auto _ : state) {
        editor::undo_edit(e);
        editor::redo_edit(e);
    }
    state.SetLabel("one undo and one redo");
}
BENCHMARK(BM_UndoStep)->Unit(benchmark::kMicrosecond);

void BM_WaveformFrame(benchmark::State& state) {
    editor::ProductionView view = editor::new_production_view();
    editor::install_edit(view, hour_edit());
    const double n = double(view.edit->frames);
    const double spans[] = {n, 44100.0 * 60, 882.0};
    view.view_span = spans[state.range(0)];
    view.view_start = n / 2;
    view.include_zones = {{uint64_t(n / 2), uint64_t(n / 2 + view.view_span / 3)}};
    view.edit->fade_in_frames = 44100 * 5;
    view.edit->gain_db = -3;
    view.edit->segue_marker = uint64_t(n / 2 + view.view_span / 2);
    test::HeadlessGui gui({1920, 1080});
    for (auto _ : state) {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1920, 1080));
            ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
            const auto main = views::sense_drag_area("main", ImVec2(1800, 600));
            const auto strip = views::sense_drag_area("strip", ImVec2(1800, 64));
            views::show_waveform_editor(view, main, strip, 1.0f);
            ImGui::End();
        });
    }
    static const char* names[] = {"whole hour", "one minute", "20 ms"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_WaveformFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_SaveWav(benchmark::State& state) {
    test::TempDir dir;
    editor::ProductionView view = editor::new_production_view();
    editor::install_edit(view, hour_edit());
    view.edit->fade_out_frames = 44100 * 3;
    view.edit->gain_db = -1.5f;
    uint64_t bytes = 0;
    for (auto _ : state) {
        editor::start_save_job(view, dir.path() / "hour.wav");
        while (view.save_job) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            editor::poll_save_job(view);
        }
        if (view.status_is_error) {
            state.SkipWithError(view.status->c_str());
            break;
        }
        bytes += std::filesystem::file_size(dir.path() / "hour.wav");
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_SaveWav)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
