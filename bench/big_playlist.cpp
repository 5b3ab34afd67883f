// A long playlist from its opening on: the file read on a worker and put on
// air, all its items scanned by the six workers and taken in frame by
// frame, the start estimates worked out, the resume document saved every
// 2 s and the main window drawn at 1600 x 900 (with no GPU), while the
// playlist plays in Auto. 1,000, 10,000 and 100,000 items, as a plain show
// started from the top and looping from its last three items (so the
// estimates walk the whole lap).
//
// Every item names one real 2 s WAV, so the decks load and segue for real
// and the scan workers probe a real file. The looping show has played its
// rows once: all but its last three are Played, so the chain of start
// estimates passes over them on every lap. One more run gives the workers
// a scan that never touches the disk (it gives the file's length), so the
// results come back as fast as six threads can hand them over: the most a
// frame ever has to take in.
//
// Each frame moves the clocks by 20 ms (pulling that much output, not
// counted). The figures: the worst frame's main-thread CPU time and wall
// time, the frame the scan's last result was taken in and the wall time
// from the opening to it, and the same for the frame that installed the
// playlist, and the worst run of each frame step (and of the window's
// drawing) that took 5 ms or more. Frames run until the scan has ended and
// 4 s of program time more (two resume saves of the whole list at least),
// or 120 s of wall time at most (then "scan end s" is -1: unfinished).
//
// BM_ResumeSaveInFrame gives the frame's share of one resume save alone.
//
// BM_BigPlaylistWindow opens a long playlist in the real program while a
// sound plays on air (on Port 1), and measures from outside what a presenter sees and hears:
// the gaps between the frames the window presents (a small library
// preloaded into it, probe/frame_probe.c, notes each one) and the
// silences in what the program's own null sink played (recorded from its
// monitor). Run it on two cores with a load beside it, as
// scripts/run-bench.sh does not by itself:
//
//   stress-ng --cpu 2 --taskset 6,7 &
//   taskset -c 6,7 bash -c 'source scripts/test-env.sh; vyr_test_env_start;
//       build/bench_big_playlist --benchmark_filter=Window; vyr_test_env_stop'
//
// VYR_BENCH_PROGRAM names another build of the program to measure in the
// same run (an older one, for a before-and-after).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/playlist_loads.h"
#include "app/resume_apply.h"
#include "app/resume_preload.h"
#include "app/resume_build.h"
#include "main/frame_loop.h"
#include "main/frame_rig.h"
#include "player/playlist_player.h"
#include "resume/resume_file.h"
#include "resume/resume_state.h"
#include "support/audio_fixtures.h"
#include "support/headless_gui.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "views/main_layout.h"
#include "views/main_window.h"

namespace {

using namespace vyr;

constexpr double kSoundSeconds = 2.0;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The scan has ended once the frames took every result in.
bool every_item_has_its_length(const playlist::Playlist& pl) {
    for (const auto& it : std::as_const(pl.items))
        if (!it.duration) return false;
    return true;
}

// Arguments: items, looping (0/1), real scan (0/1).
void BM_BigPlaylist(benchmark::State& bench) {
    const size_t n = size_t(bench.range(0));
    const bool looping = bench.range(1) != 0;
    const bool real_scan = bench.range(2) != 0;
    for (auto _ : bench) {
        test::FrameRig rig;
        app::AppState& s = rig.s();
        if (!s.output_set) {
            bench.SkipWithError(s.output_error.c_str());
            return;
        }
        // Every scan counted.
        auto scanned = std::make_shared<std::atomic<size_t>>(0);
        s.env.scan = [scanned, real_scan](const std::string& path) {
            player::ScanOutcome out;
            if (real_scan) {
                out = player::scan_file(path);
            } else {
                out.probe = std::optional<double>(kSoundSeconds);
            }
            scanned->fetch_add(1, std::memory_order_relaxed);
            return out;
        };
        s.scanner = std::make_unique<player::PlaylistScanner>(s.env.scan);

        const auto wav = test::make_audio(
            {.format = test::AudioFormat::Wav, .seconds = kSoundSeconds, .rate = 48000, .channels = 2});
        const auto list = rig.dir / "show.m3u";
        {
            std::ofstream f(list);
            for (size_t i = 0; i < n; ++i) f << "#EXTINF:2,Artist " << i % 97 << " - Song " << i << "\n" << wav.string() << "\n";
        }
        s.player.playout_mode = player::PlayoutMode::Auto;
        // A studio's path mappings (none of which the items' paths match).
        s.paths_text =
            "# Old studio PC\nD:\\Music => /srv/music\nE:\\Jingles => /srv/jingles\n"
            "\\\\nas\\audio => /mnt/nas/audio\nF:\\Adverts => /srv/adverts\n";

        test::HeadlessGui gui(ImVec2(1600, 900));
        gui.mouse_away();
        // The window's first frames (fonts, windows made) are not the
        // playlist's.
        for (int i = 0; i < 3; ++i) {
            rig.advance(20);
            gui.frame([&] {
                frame::run_frame(s, rig.host);
                views::draw_main_window(s);
            });
        }
        const auto t0 = std::chrono::steady_clock::now();
        app::read_playlist_later(s, list, app::PlaylistPurpose{});

        // The frame's steps one by one, to tell where a long frame went.
        const auto steps = frame::frame_steps();
        std::vector<double> step_worst(steps.size(), 0.0);
        double draw_worst = 0.0;
        double worst_cpu = 0.0, worst_wall = 0.0, total_cpu = 0.0;
        int64_t frames = 0, installed_frame = -1, scan_end_frame = -1, last_frame = -1;
        double installed_s = -1.0, scan_end_s = -1.0;
        bool started = false;
        for (;;) {
            rig.advance(20);
            const auto w0 = std::chrono::steady_clock::now();
            const double c0 = thread_cpu_ms();
            gui.frame([&] {
                for (size_t k = 0; k < steps.size(); ++k) {
                    const double t = thread_cpu_ms();
                    steps[k].run(s, rig.host);
                    step_worst[k] = std::max(step_worst[k], thread_cpu_ms() - t);
                }
                const double t = thread_cpu_ms();
                views::draw_main_window(s);
                draw_worst = std::max(draw_worst, thread_cpu_ms() - t);
            });
            const double cpu = thread_cpu_ms() - c0;
            const auto w1 = std::chrono::steady_clock::now();
            const double wall = std::chrono::duration<double, std::milli>(w1 - w0).count();
            worst_cpu = std::max(worst_cpu, cpu);
            worst_wall = std::max(worst_wall, wall);
            total_cpu += cpu;
            ++frames;
            const double since = std::chrono::duration<double>(w1 - t0).count();
            if (installed_frame < 0 && s.player.playlist) {
                installed_frame = frames;
                installed_s = since;
            }
            if (s.player.playlist && !started) {
                // Start the show: from the top, or three items before the
                // end so that it loops during the run.
                started = true;
                s.player.playlist->looping = looping;
                if (looping)
                    for (size_t i = 0; i + 3 < n; ++i) s.player.playlist->items[i].state = playlist::ItemState::played();
                auto ctx = app::player_context(s);
                player::start_playlist_at(ctx, looping ? n - 3 : 0);
            }
            // The scan has ended once every job was scanned and the frame
            // took every result in: no item lacks its length any more.
            if (scan_end_frame < 0 && scanned->load() >= n && s.player.playlist) {
                if (every_item_has_its_length(*s.player.playlist)) {
                    scan_end_frame = frames;
                    scan_end_s = since;
                    last_frame = frames + 200;  // 4 s of program time more
                }
            }
            if (last_frame >= 0 && frames >= last_frame) break;
            if (since > 120.0) break;
        }
        s.resume_writer->wait_idle();
        bench.counters["items"] = double(n);
        bench.counters["worst frame cpu ms"] = worst_cpu;
        bench.counters["worst frame wall ms"] = worst_wall;
        bench.counters["mean frame cpu ms"] = total_cpu / double(frames);
        bench.counters["installed frame"] = double(installed_frame);
        bench.counters["installed s"] = installed_s;
        bench.counters["scan end frame"] = double(scan_end_frame);
        bench.counters["scan end s"] = scan_end_s;
        bench.counters["frames"] = double(frames);
        // The steps whose worst run took a noticeable share of a frame.
        for (size_t k = 0; k < steps.size(); ++k)
            if (step_worst[k] >= 5.0) bench.counters[std::string(steps[k].name) + " max ms"] = step_worst[k];
        if (draw_worst >= 5.0) bench.counters["draw max ms"] = draw_worst;
        bench.SetLabel(std::string(looping ? "looping, rows played" : "from the top") +
                       (real_scan ? "" : ", scans take no time"));
    }
}
BENCHMARK(BM_BigPlaylist)
    ->Args({1000, 0, 1})
    ->Args({10000, 0, 1})
    ->Args({100000, 0, 1})
    ->Args({1000, 1, 1})
    ->Args({10000, 1, 1})
    ->Args({100000, 1, 1})
    ->Args({100000, 0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A relaunch after a crash with a long playlist in its resume document:
// the document (the playlist with an item on air, saved by the crashed
// run) is applied to a freshly built state as the program's creation does
// (its main-thread CPU time alone), then the first frames run on (as
// above, 20 ms of program time each) until the scan has ended and 4 s more,
// or 120 s of wall time at most.
// Arguments: items, how the start-up read the document: 1 during a restart
// wait, 0 on a worker at a start by hand (the apply waits for it, its wait
// not counted as CPU), 2 not at all (the apply reads and parses it).
void BM_ResumeApplyAtStart(benchmark::State& bench) {
    const size_t n = size_t(bench.range(0));
    const int64_t read_ahead = bench.range(1);
    const bool preparsed = read_ahead == 1;
    for (auto _ : bench) {
        test::FrameRig rig;
        const auto wav = test::make_audio(
            {.format = test::AudioFormat::Wav, .seconds = kSoundSeconds, .rate = 48000, .channels = 2});
        {
            app::AppState& s = rig.s();
            playlist::Playlist pl;
            for (size_t i = 0; i < n; ++i) {
                auto it = playlist::new_playlist_item(wav.string());
                it.title = "Artist " + std::to_string(i % 97) + " - Song " + std::to_string(i);
                pl.items.push_back(std::move(it));
            }
            s.player.playlist = std::move(pl);
            s.player.next_item = 1;
            s.player.playout_mode = player::PlayoutMode::Auto;
            auto doc = app::build_resume_state(s);
            doc.on_air = resume::ResumeOnAir{0, 1.0};  // the first item was on air, 1 s in
            resume::write_resume_file(s.env.data_dir / resume::kResumeFileName, resume::resume_text(doc));
        }
        // The crash: a new state on the same data folder, after the restart
        // wait (which reads the document ahead) or started by hand.
        std::shared_ptr<app::ResumeDocumentAhead> ahead;
        std::shared_ptr<app::SoundPreload> sounds;
        const auto data_dir = rig.s().env.data_dir;
        if (preparsed) {
            app::ResumeAheadStart start = app::start_resume_preload(data_dir, rig.s().settings.restart_on_crash);
            ahead = app::ResumeDocumentAhead::parsed(std::move(start.document));
            sounds = std::move(start.sounds);
        }
        if (read_ahead == 0) ahead = app::ResumeDocumentAhead::read_on_worker(data_dir);
        rig.state.reset();
        rig.state = app::build_app_state(rig.env());
        app::AppState& s = rig.s();
        s.env.resume_ahead = std::move(ahead);
        s.env.resume_sounds = std::move(sounds);
        test::HeadlessGui gui(ImVec2(1600, 900));
        gui.mouse_away();

        const double a0 = thread_cpu_ms();
        const bool resumed = app::apply_resume_state(s);
        const double apply_cpu = thread_cpu_ms() - a0;
        if (!resumed || !s.player.playlist || s.player.playlist->items.size() != n) {
            bench.SkipWithError("the document was not applied");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        double worst_cpu = 0.0, first_cpu = 0.0;
        int64_t frames = 0, scan_end_frame = -1, last_frame = -1;
        double scan_end_s = -1.0;
        for (;;) {
            rig.advance(20);
            const double c0 = thread_cpu_ms();
            gui.frame([&] {
                frame::run_frame(s, rig.host);
                views::draw_main_window(s);
            });
            const double cpu = thread_cpu_ms() - c0;
            if (frames == 0) first_cpu = cpu;
            worst_cpu = std::max(worst_cpu, cpu);
            ++frames;
            const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (scan_end_frame < 0) {
                if (every_item_has_its_length(*s.player.playlist)) {
                    scan_end_frame = frames;
                    scan_end_s = since;
                    last_frame = frames + 200;
                }
            }
            if (last_frame >= 0 && frames >= last_frame) break;
            if (since > 120.0) break;
        }
        s.resume_writer->wait_idle();
        bench.counters["items"] = double(n);
        bench.counters["apply cpu ms"] = apply_cpu;
        bench.counters["first frame cpu ms"] = first_cpu;
        bench.counters["worst frame cpu ms"] = worst_cpu;
        bench.counters["scan end s"] = scan_end_s;
        bench.counters["frames"] = double(frames);
        bench.SetLabel(preparsed            ? "after a restart wait"
                       : read_ahead == 0 ? "started by hand, read ahead on a worker"
                                         : "started by hand, read by the apply");
    }
}
BENCHMARK(BM_ResumeApplyAtStart)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({100000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The frame's share of one resume save with a long playlist open, an item
// changed since the last save (as a scan result or a segue changes one):
// argument 1 copies the whole state, the playlist included, as every save
// did before the snapshot kept the unchanged items; argument 0 is the save
// as it is now (the rest of the state, and the changed items only).
void BM_ResumeSaveInFrame(benchmark::State& bench) {
    const size_t n = size_t(bench.range(0));
    const bool whole_copy = bench.range(1) != 0;
    test::FrameRig rig;
    app::AppState& s = rig.s();
    playlist::Playlist pl;
    for (size_t i = 0; i < n; ++i) {
        auto it = playlist::new_playlist_item("/srv/music/Artist " + std::to_string(i % 97) + "/Song " +
                                              std::to_string(i) + ".mp3");
        it.duration = 180.0 + double(i % 60);
        pl.items.push_back(std::move(it));
    }
    s.player.playlist = std::move(pl);
    resume::PlaylistSnapshots snapshots;
    snapshots.take(*s.player.playlist);
    size_t row = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        auto& item = s.player.playlist->items[row++ % n];
        item.duration = *item.duration + 1.0;
        bench.ResumeTiming();
        if (whole_copy) {
            auto doc = app::build_resume_state(s);
            benchmark::DoNotOptimize(doc);
        } else {
            auto doc = app::build_resume_state_but_playlist(s);
            auto snap = snapshots.take(*s.player.playlist);
            benchmark::DoNotOptimize(doc);
            benchmark::DoNotOptimize(snap);
        }
    }
    bench.counters["items"] = double(n);
    bench.SetLabel(whole_copy ? "whole state copied (before)" : "changed items copied (now)");
}
BENCHMARK(BM_ResumeSaveInFrame)
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);

// --- the real window --------------------------------------------------------------

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kAirHz = 440.0;
constexpr int kSinkRate = 48000;
// How long the measure runs at most after the opening: the scan's end, or
// this.
constexpr double kWindowMeasureSeconds = 60.0;

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

std::string slurp_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

size_t occurrences(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The scan has ended once the program's own resume document holds all `n`
// items and none without a length.
bool scan_ended_in_document(const fs::path& document, size_t n) {
    const std::string text = slurp_file(document);
    return occurrences(text, "\"path\":") >= n && occurrences(text, "\"duration\":null") == 0;
}

// The silences in `x` (the sink's left channel) from `from` to `to`: runs
// of at least `min_run` samples below 1/1000 of full scale. The on-air tone
// crosses zero in one sample, so a run of a millisecond is a gap.
struct Silences {
    double longest_ms = 0;
    double total_ms = 0;
    int count = 0;
};
Silences silences(const std::vector<float>& x, size_t from, size_t to, size_t min_run) {
    Silences out;
    size_t run = 0;
    const auto close_run = [&] {
        if (run >= min_run) {
            const double ms = double(run) * 1000.0 / kSinkRate;
            out.longest_ms = std::max(out.longest_ms, ms);
            out.total_ms += ms;
            ++out.count;
        }
        run = 0;
    };
    for (size_t i = from; i < std::min(to, x.size()); ++i) {
        if (std::abs(x[i]) < 1e-3f) {
            ++run;
        } else {
            close_run();
        }
    }
    close_run();
    return out;
}

// Arguments: items. `program`: another build to measure in place of this one.
void big_playlist_window(benchmark::State& bench, const char* program) {
    if (!test::end_to_end_ready()) {
        bench.SkipWithError(test::kEndToEndSkip);
        return;
    }
    const size_t n = size_t(bench.range(0));
    for (auto _ : bench) {
        test::TempDir dir;
        // The item on air: a tone longer than the whole measure.
        if (!test::tone_file(dir / "on air.wav", kAirHz, kWindowMeasureSeconds + 60.0)) {
            bench.SkipWithError("ffmpeg could not make the tone");
            return;
        }
        // The long playlist: every item a file of its own name (hard links
        // of a few short WAVs, each linked at most 10,000 times, well below
        // a file system's limit), so the scan opens and probes each as a
        // real file.
        const fs::path one = dir / "item.wav";
        if (!test::tone_file(one, 660.0, 2.0)) {
            bench.SkipWithError("ffmpeg could not make the items");
            return;
        }
        fs::create_directories(dir / "items");
        std::string m3u = "#EXTM3U\n";
        m3u.reserve(n * 64);
        for (size_t i = 0; i < n; ++i) {
            const fs::path source = dir / ("item " + std::to_string(i / 10000) + ".wav");
            std::error_code ec;
            if (i % 10000 == 0) fs::copy_file(one, source, fs::copy_options::overwrite_existing, ec);
            const fs::path f = dir / "items" / ("song " + std::to_string(i) + ".wav");
            if (ec || ::link(source.c_str(), f.c_str()) != 0) {
                bench.SkipWithError("can't link the item files");
                return;
            }
            m3u += "#EXTINF:2,Artist " + std::to_string(i % 97) + " - Song " + std::to_string(i) + "\n" + f.string() + "\n";
        }
        const fs::path big = dir.write("big show.m3u", m3u);
        // The sound on air plays on Port 1: opening a playlist by hand
        // ends what the playlist's own players play, never a port. The
        // program comes back to it from a resume document (as after a
        // crash; restart_on_crash lets it), with the port playing from the
        // top.
        dir.write("vyr_settings.txt", "restart_on_crash=true\nremote_port=0\ngraphics=gl\ntime_start=false\n");
        const auto put_on_air = [&] {
            dir.write("vyr_resume.json",
                      "{\"ports\":[{\"file\":\"" + (dir / "on air.wav").string() +
                          "\",\"playing\":true,\"pos\":0.0,\"spent\":false},null,null,null],\"saved\":" +
                          std::to_string(resume::unix_seconds_now()) + "}");
        };
        put_on_air();
        const fs::path times = dir / "frame_times.txt";
        test::ProgramRun run({.dir = dir.path(),
                              .env = {{"LD_PRELOAD", VYR_FRAME_PROBE_LIB},
                                      {"VYR_FRAME_PROBE", (dir / "probe.txt").string()},
                                      {"VYR_FRAME_TIMES", times.string()},
                                      {"VYR_FAKE_ZENITY_ANSWER", big.string()}},
                              .own_sink = "vyr_bench_big"});
        if (run.started() && program) {
            run.end();
            std::error_code ec;
            fs::copy_file(program, run.exe(), fs::copy_options::overwrite_existing, ec);
            put_on_air();  // the clean exit took the document away
            if (ec || !run.restart()) {
                bench.SkipWithError("can't run the other build");
                return;
            }
        }
        if (!run.started() || !run.place_window()) {
            bench.SkipWithError(("the program did not start: " + run.log()).c_str());
            return;
        }
        test::MonitorRecorder& rec = run.recorder();
        // The port's sound heard, and the window settled with it.
        if (!test::wait_until([&] { return test::heard_tone(rec.samples(), 0, kAirHz, kSinkRate); }, 60s)) {
            bench.SkipWithError("the port did not go on air");
            return;
        }
        std::this_thread::sleep_for(5s);

        // The long playlist opened as a presenter opens it: a right-click
        // on the pane's empty place, "Open playlist…", the dialog's answer.
        const views::MainLayout layout = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, false);
        const views::Rect pane = layout.left_pane;
        const int mx = int(pane.min.x + pane.width() / 2), my = int(pane.min.y + pane.height() * 0.75f);
        if (!test::open_menu_at(mx, my, dir / "menu.png")) {
            bench.SkipWithError("no playlist menu");
            return;
        }
        const long long opened_ns = monotonic_ns();
        const size_t opened_frame = rec.frames();
        if (!test::click_at(mx + 40, my + 14)) {
            bench.SkipWithError("the menu entry was not clicked");
            return;
        }
        double scan_end_s = -1.0;
        const fs::path document = dir / "vyr_resume.json";
        for (;;) {
            std::this_thread::sleep_for(1s);
            const double since = double(monotonic_ns() - opened_ns) / 1e9;
            if (scan_ended_in_document(document, n)) {
                scan_end_s = since;
                break;
            }
            if (since > kWindowMeasureSeconds) break;
        }
        const long long end_ns = monotonic_ns();
        const size_t end_frame = rec.frames();

        // The frames presented from the opening on.
        std::vector<long long> at;
        {
            std::ifstream in(times);
            for (long long t; in >> t;)
                if (t >= opened_ns && t <= end_ns) at.push_back(t);
        }
        double worst_gap = 0, over_100 = 0;
        int gaps_over_100 = 0;
        long long previous = opened_ns;
        for (long long t : at) {
            const double gap = double(t - previous) / 1e6;
            worst_gap = std::max(worst_gap, gap);
            if (gap > 100.0) {
                over_100 += gap;
                ++gaps_over_100;
            }
            previous = t;
        }
        const double seconds = double(end_ns - opened_ns) / 1e9;
        // The pace before the opening, with the sound on air alone: the
        // floor the renderer leaves on these cores.
        double frames_before = 0;
        {
            std::ifstream in(times);
            for (long long t; in >> t;) frames_before += t >= opened_ns - 4'000'000'000LL && t < opened_ns;
        }
        const Silences quiet = silences(rec.samples(), opened_frame, end_frame, kSinkRate / 1000);
        const Silences quiet_before =
            silences(rec.samples(), opened_frame - std::min<size_t>(opened_frame, 4 * kSinkRate), opened_frame, kSinkRate / 1000);
        const std::string shown = slurp_file(document);
        bench.counters["items"] = double(n);
        bench.counters["items in document"] = double(occurrences(shown, "\"path\":"));
        bench.counters["measured s"] = seconds;
        bench.counters["scan end s"] = scan_end_s;
        bench.counters["fps before"] = frames_before / 4.0;
        bench.counters["fps"] = double(at.size()) / seconds;
        bench.counters["worst gap ms"] = worst_gap;
        bench.counters["gaps over 100 ms"] = gaps_over_100;
        bench.counters["gaps over 100 ms s"] = over_100 / 1000.0;
        bench.counters["silences"] = quiet.count;
        bench.counters["longest silence ms"] = quiet.longest_ms;
        bench.counters["silence s"] = quiet.total_ms / 1000.0;
        bench.counters["silence s before"] = quiet_before.total_ms / 1000.0;
        bench.SetLabel(program ? program : "this build");
        run.end();
    }
}

void BM_BigPlaylistWindow(benchmark::State& bench) { big_playlist_window(bench, nullptr); }
void BM_OtherBuildBigPlaylistWindow(benchmark::State& bench) {
    big_playlist_window(bench, std::getenv("VYR_BENCH_PROGRAM"));
}
BENCHMARK(BM_BigPlaylistWindow)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
// Only with VYR_BENCH_PROGRAM set.
const bool other_registered = [] {
    if (!std::getenv("VYR_BENCH_PROGRAM")) return false;
    benchmark::RegisterBenchmark("BM_OtherBuildBigPlaylistWindow", BM_OtherBuildBigPlaylistWindow)
        ->Arg(10000)
        ->Arg(100000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
