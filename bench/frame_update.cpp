// One frame's update, everything but drawing, on a busy studio: a 5,000-item
// playlist in Auto with its on-air item playing, all 15 decks holding
// sounds (a playlist deck, two ports and a box player playing), four port
// lists with queued files, and 150 timed events at times spread over the
// day. The time between frames (pulling 20 ms of output from the test
// device, which also moves the fake clocks) is not counted.
//
// The scan workers get a function that never touches the disk; the queued
// port files are one small WAV written to a temporary folder, so their
// preloads decode for real (once, before timing starts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "audioio/test_device.h"
#include "dialogs/pending_dialogs.h"
#include "engine/deck_loader.h"
#include "main/frame_loop.h"
#include "main/frame_rig.h"
#include "player/playlist_player.h"
#include "portlist/port_lists.h"
#include "support/temp_dir.h"

namespace {

using namespace vyr;

constexpr uint32_t kRate = 48000;
constexpr size_t kFrameSamples = kRate / 50;  // 20 ms
constexpr size_t kItems = 5000;
constexpr size_t kTimedEvents = 150;
constexpr int64_t kIterations = 1500;  // 30 s of program time
constexpr double kPlayingSeconds = 45.0;  // outlasts the timed frames and the warm-up
constexpr double kIdleSeconds = 4.0;

// A 16-bit stereo WAV of a quiet tone.
void write_wav(const std::filesystem::path& path, double seconds) {
    const uint32_t frames = uint32_t(seconds * kRate);
    const uint32_t data_bytes = frames * 4;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + data_bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(data_bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto s = int16_t(3000 * std::sin(2 * M_PI * 440.0 * i / kRate));
        u16(uint16_t(s));
        u16(uint16_t(s));
    }
}

// Decoded audio as a loader would hand it over: a tone with both envelopes.
engine::DecodedAudio synthetic_sound(double seconds, double frequency) {
    engine::DecodedAudio a;
    const size_t frames = size_t(seconds * kRate);
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * frequency * double(i) / kRate));
    a.samples = engine::SharedArray<int16_t>::copy_of(samples);
    const size_t blocks = frames / (kRate / 100);
    std::vector<float> level(blocks, -20.0f), peak(blocks, 0.25f);
    a.level_envelope = engine::SharedArray<float>::copy_of(level);
    a.peak_envelope = engine::SharedArray<float>::copy_of(peak);
    a.rate = kRate;
    a.channels = 2;
    a.name = "tone" + std::to_string(int(frequency)) + ".wav";
    return a;
}

struct Studio {
    test::TempDir dir;
    audioio::TestAudioSystem system;
    dialogs::PendingDialogs dialogs;
    std::unique_ptr<app::AppState> state;
    test::FakeHost host;
    std::filesystem::path wav;
    int64_t unix_base_ns = test::kRigUnixBase * 1'000'000'000LL;  // 09:00:00 UTC
    size_t error_lines = 0;

    app::AppEnv env() {
        app::AppEnv e = test::test_env(
            dir.path(), system, dialogs, [this] { return unix_base_ns + int64_t(system.fake_clock().now()); },
            [this](const std::string&) { ++error_lines; });
        e.scan = [](const std::string&) {
            player::ScanOutcome out;
            out.probe = std::optional<double>(200.0);
            return out;
        };
        e.args = {"vyr"};
        return e;
    }

    // `output_fails`: the device refuses to open at start, so the frames
    // run with no output and the watchdog tries it again every 5 s.
    explicit Studio(bool output_fails = false) {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        system.add_output_device("Main",
                                 audioio::StreamConfig{kRate, 2, audioio::SampleFormat::F32, 480u});
        if (output_fails) system.fail_open("Main", std::string("Device unavailable"));
        dir.write("vyr_settings.txt", "");
        wav = dir / "queued.wav";
        write_wav(wav, 2.0);
        state = app::build_app_state(env());
        app::AppState& s = *state;
        if (!s.output_set) return;

        // Timed events at times spread over the day, none due during the run.
        const char* commands[] = {"AUTO_ON", "AUTO_OFF", "PLAY_DECK/2", "LOAD_PLAYLIST/x.txt;AUTO_ON"};
        s.timed_event_list.clear();
        for (size_t i = 0; i < kTimedEvents; ++i) {
            timed::TimedEvent ev = timed::default_timed_event();
            ev.serial = "event" + std::to_string(i);
            ev.command = commands[i % 4];
            // 10:00 onwards and before 08:50, away from the run's 09:00-09:02.
            ev.start = uint32_t((i % 2 ? 36000 + i * 293 : i * 211) % 86400);
            ev.end = ev.start + (i % 3 == 0 ? 1800 : 0);
            ev.every = i % 3 == 0 ? 5 : 0;
            ev.days.fill(true);
            s.timed_event_list.push_back(std::move(ev));
        }

        // The playlist, in Auto.
        playlist::Playlist pl;
        pl.name = "busy.txt";
        for (size_t i = 0; i < kItems; ++i) {
            auto it = playlist::new_playlist_item(wav.string());
            it.title = "Song " + std::to_string(i);
            it.duration = 180.0 + double(i % 60);
            pl.items.push_back(std::move(it));
        }
        {
            auto ctx = app::player_context(s);
            player::set_playlist(ctx, std::move(pl), false);
        }
        s.player.playout_mode = player::PlayoutMode::Auto;

        // Every deck holds a sound; the playlist decks hold items 0-2.
        auto& outputs = *s.outputs();
        for (size_t d = 0; d < engine::kDeckCount; ++d) {
            const bool playing = d == 0 || d == 1 || d == 4 || d == 7;
            auto sound = engine::start_deck_sound(
                outputs, d, synthetic_sound(playing ? kPlayingSeconds : kIdleSeconds, 200.0 + 50.0 * double(d)));
            if (!sound.ok()) continue;
            if (engine::is_playlist_deck(d)) {
                const size_t row = d - engine::kFirstPlaylistDeck;
                s.decks[d].playlist_item = row;
                s.player.playlist->items[row].state = playlist::ItemState::in_player(d);
            }
            engine::install_loaded_sound(s.decks, *outputs.deck_share, d, std::move(sound).value(), std::nullopt);
        }
        s.player.next_item = 1;
        for (size_t d : {0, 1, 4, 7}) engine::start_deck(s.decks, outputs.deck_share.get(), d);

        // Port lists: three files queued on every port.
        for (size_t p = 0; p < engine::kPortCount; ++p) {
            auto pctx = app::port_context(s);
            for (int k = 0; k < 3; ++k)
                portlist::port_list_add(pctx, p, wav.string(), "Queued " + std::to_string(k));
        }
        s.port_seq_flags[0] = true;
    }

    // An opening still in flight on a worker uses `system`, which goes
    // with the studio.
    ~Studio() {
        if (state && state->outputs_opening) state->outputs_opening->result.recv();
        if (state)
            for (auto& job : state->output_reopenings) job.result.recv();
    }

    void pull() {
        if (auto* out = system.output_stream("Main")) out->pull(kFrameSamples);
    }
    void frame() {
        pull();
        frame::run_frame(*state, host);
    }
    // Skips the benchmark when no output opened; otherwise warms up: the
    // scans come back, the preloads decode, the first-frame work is done
    // (one second of program time, at most half a second of real waiting).
    bool ready(benchmark::State& bs) {
        if (!state->output_set) {
            bs.SkipWithError(state->output_error.c_str());
            return false;
        }
        for (int i = 0; i < 100; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

void BM_FrameUpdate(benchmark::State& bs) {
    Studio studio;
    if (!studio.ready(bs)) return;
    for (auto _ : bs) {
        bs.PauseTiming();
        studio.pull();
        bs.ResumeTiming();
        frame::run_frame(*studio.state, studio.host);
    }
    size_t playing = 0;
    for (const auto& d : studio.state->decks) playing += d.playing() ? 1 : 0;
    bs.counters["decks_playing"] = double(playing);
    bs.counters["error_lines"] = double(studio.error_lines);
}
BENCHMARK(BM_FrameUpdate)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

// The same frame step by step: which steps the time goes to.
void BM_FrameSteps(benchmark::State& bs) {
    Studio studio;
    if (!studio.ready(bs)) return;
    const auto steps = frame::frame_steps();
    std::vector<double> total(steps.size(), 0.0), worst(steps.size(), 0.0);
    double worst_frame = 0.0;
    for (auto _ : bs) {
        bs.PauseTiming();
        studio.pull();
        bs.ResumeTiming();
        double frame_us = 0.0;
        for (size_t i = 0; i < steps.size(); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            steps[i].run(*studio.state, studio.host);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            total[i] += us;
            worst[i] = std::max(worst[i], us);
            frame_us += us;
        }
        worst_frame = std::max(worst_frame, frame_us);
    }
    // Mean per frame for every step; the longest single run for the steps
    // whose work comes in bursts (a save every 2 s, a timed check per second).
    for (size_t i = 0; i < steps.size(); ++i) {
        bs.counters[std::string(steps[i].name) + " us"] = total[i] / double(bs.iterations());
        if (worst[i] > 100.0) bs.counters[std::string(steps[i].name) + " max us"] = worst[i];
    }
    bs.counters["worst frame us"] = worst_frame;
}
BENCHMARK(BM_FrameSteps)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

// Frames while no output is open and the device layer takes 300 ms to
// open one (a sound server refreshing its list, a slow USB interface): the
// watchdog's retry, due every 5 s, must not show in the frames. 400 frames
// of 20 ms program time cover one retry; between frames the bench waits
// 2 ms of real time, so the opening can finish and be installed.
void BM_FrameWhileOutputsRetry(benchmark::State& bs) {
    Studio studio(/*output_fails=*/true);
    if (studio.state->output_set) {
        bs.SkipWithError("the output opened at start");
        return;
    }
    studio.system.fail_open("Main", std::nullopt);
    studio.system.slow_opens(std::chrono::milliseconds(300));
    double worst_frame = 0.0;
    for (auto _ : bs) {
        bs.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        studio.system.fake_clock().advance(20'000'000);
        bs.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        frame::run_frame(*studio.state, studio.host);
        worst_frame = std::max(
            worst_frame, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    bs.counters["worst frame us"] = worst_frame;
    bs.counters["output opened"] = studio.state->output_set ? 1.0 : 0.0;
}
BENCHMARK(BM_FrameWhileOutputsRetry)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
