// The real device layer. Without a sound server it must still list, fail
// with a text, and not crash. With the private PulseAudio that the test
// script starts (VYR_TEST_PULSE), a sine played to "vyr_main" comes back
// from its monitor "vyr_loop_in".
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "audioio/portaudio_device.h"
#include "engine/outputs.h"
#include "engine/sample_source.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "util/thread.h"

namespace vyr::audioio {
namespace {

// Runs `body` in a child process and gives its exit status: ALSA reads its
// configuration once per process, so a test that points it at another
// file gets a process of its own.
int in_child(const std::function<int()>& body) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(unsigned(2 * test::kPatience.count()));  // never hang the suite
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The ALSA configuration that names the private PulseAudio's devices, when
// the tests run inside the environment that starts one; null otherwise.
const char* private_pulse_asoundrc() {
    return std::getenv("VYR_TEST_PULSE") ? std::getenv("VYR_TEST_ASOUNDRC") : nullptr;
}

TEST(PortAudio, RunsWithWhateverDevicesThereAre) {
    const int rc = in_child([] {
        auto sys = make_portaudio_system();
        auto outs = sys->output_devices();
        auto ins = sys->input_devices();
        if (!outs.ok() && outs.error().empty()) return 1;  // a failure always has a text
        if (!ins.ok() && ins.error().empty()) return 2;
        if (!sys->default_output_device()) {
            testing::internal::CaptureStderr();
            auto set = engine::open_audio_outputs(*sys, std::vector<std::string>(7), std::nullopt, std::nullopt);
            testing::internal::GetCapturedStderr();
            if (set.ok()) return 3;
            if (set.error() != "Can't open audio device: No default output device available") return 4;
        }
        Device bogus{"no such device", 9999};
        if (sys->open_output(bogus, {}, nullptr, nullptr).ok()) return 5;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(PortAudio, SinePlayedToTheNullSinkComesBackFromItsMonitor) {
    const char* asoundrc = private_pulse_asoundrc();
    if (!asoundrc) GTEST_SKIP() << "no private PulseAudio (run through scripts/run-tests.sh)";
    test::TempDir home;
    std::filesystem::copy_file(asoundrc, home / ".asoundrc");

    const int rc = in_child([&] {
        setenv("HOME", home.path().c_str(), 1);
        auto sys = make_portaudio_system();
        auto found = engine::lookup_output_device(*sys, "vyr_main");
        if (!found) { fprintf(stderr, "lookup: %s\n", found.error().c_str()); return 10; }
        std::optional<Device> loop;
        if (auto ins = sys->input_devices())
            for (auto& d : *ins) if (d.name == "vyr_loop_in") loop = d;
        if (!loop) return 11;

        constexpr uint32_t kRate = 48000;
        std::vector<float> captured(kRate * 2 * 4, 0.0f);
        std::atomic<size_t> filled{0};
        auto in = sys->open_input(*loop, {kRate, 2, SampleFormat::F32, 480u},
            [&](const float* x, size_t frames) {
                size_t at = filled.load();
                const size_t n = std::min(frames * 2, captured.size() - at);
                std::copy(x, x + n, captured.begin() + std::ptrdiff_t(at));
                filled.store(at + n);
            }, nullptr);
        if (!in) { fprintf(stderr, "input: %s\n", in.error().c_str()); return 12; }

        uint64_t phase = 0;
        auto out = sys->open_output(found->device, {kRate, 2, SampleFormat::F32, 480u},
            [&](float* o, size_t frames) {
                for (size_t f = 0; f < frames; ++f, ++phase) {
                    const float x = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(phase) / kRate));
                    o[2 * f] = o[2 * f + 1] = x;
                }
            }, nullptr);
        if (!out) { fprintf(stderr, "output: %s\n", out.error().c_str()); return 13; }
        test::eventually([&] { return filled.load() >= captured.size(); }, std::chrono::milliseconds(20));
        out->reset();
        in->reset();
        if (filled.load() < captured.size()) return 14;

        // What came back, its silences left out: the start before the
        // sound arrived, and any callback a loaded machine (or a sanitizer
        // build) missed, for which the sink played silence. A run of 1 ms
        // near zero is such a gap; a 0.5 sine at 1 kHz is near zero for
        // one sample at a crossing. Of what sounded: the level of a 0.5
        // sine and 2000 crossings a second, each gap costing at most one.
        std::vector<float> left(captured.size() / 2);
        for (size_t i = 0; i < left.size(); ++i) left[i] = captured[2 * i];
        std::vector<bool> sounded(left.size(), true);
        for (size_t i = 0; i < left.size();) {
            size_t end = i;
            while (end < left.size() && std::abs(left[end]) < 0.01f) ++end;
            if (end - i >= kRate / 1000)
                std::fill(sounded.begin() + std::ptrdiff_t(i), sounded.begin() + std::ptrdiff_t(end), false);
            i = end > i ? end : i + 1;
        }
        double sum = 0;
        size_t frames = 0, crossings = 0, gaps = 0;
        for (size_t i = 0; i < left.size(); ++i) {
            if (!sounded[i]) {
                gaps += i > 0 && sounded[i - 1];
                continue;
            }
            sum += double(left[i]) * left[i];
            ++frames;
            if (i > 0 && sounded[i - 1] && (left[i - 1] < 0) != (left[i] < 0)) ++crossings;
        }
        if (frames < kRate) return 17;  // not a second of it came back
        const double rms = std::sqrt(sum / double(frames));
        const double expected = double(frames) * 2000.0 / kRate;
        fprintf(stderr, "loopback rms %.4f crossings %zu of %.0f over %zu frames, %zu gaps\n", rms, crossings,
                expected, frames, gaps);
        if (std::abs(rms - 0.5 / std::sqrt(2.0)) > 0.02) return 15;
        if (std::abs(double(crossings) - expected) > 0.005 * expected + double(gaps) + 1) return 16;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}


// An output dropped while its callback is inside the mix: nothing the
// callback uses (the mixer, its sources) may be freed before the stream's
// thread has stopped. The source below keeps one callback busy (spinning,
// since a cancellation point would let PortAudio end the thread early)
// while the output is dropped, and notes whether it was destroyed while
// still being pulled.
struct Probe {
    std::atomic<bool> hold{false};      // the next pull waits inside
    std::atomic<bool> holding{false};   // a pull is waiting inside now
    std::atomic<bool> inside{false};
    std::atomic<bool> freed_inside{false};
    std::atomic<uint64_t> pulls{0};
};
Probe g_probe;

class HoldingSource final : public engine::SampleSource {
public:
    ~HoldingSource() override {
        if (g_probe.inside.load()) g_probe.freed_inside.store(true);
    }
    int channels() const override { return 2; }
    int sample_rate() const override { return 48000; }
    bool finished() const override { return false; }
    void pull(float* out, size_t frames) override {
        g_probe.inside.store(true);
        if (g_probe.hold.load()) {
            g_probe.holding.store(true);
            // Long enough for any dropping to reach this source unless it
            // waits for the thread.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        std::fill(out, out + frames * 2, 0.0f);
        g_probe.pulls.fetch_add(1);
        g_probe.inside.store(false);
    }
};

// The output's callback runs in real time where the system allows it, so a
// busy machine's interface and renderer wait for the sound; the thread
// that opened the stream is back to its own scheduling afterwards.
TEST(PortAudio, OutputCallbackRunsInRealTimeWhereTheSystemAllows) {
    const char* asoundrc = private_pulse_asoundrc();
    if (!asoundrc) GTEST_SKIP() << "no private PulseAudio (run through scripts/run-tests.sh)";
    test::TempDir home;
    std::filesystem::copy_file(asoundrc, home / ".asoundrc");
    constexpr int kNoRealTime = 77;
    const int rc = in_child([&] {
        // Whether this process may run a thread in real time at all.
        bool allowed = false;
        std::thread([&] {
            sched_param p{};
            p.sched_priority = kSoundThreadPriority;
            allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
        }).join();
        if (!allowed) return kNoRealTime;
        setenv("HOME", home.path().c_str(), 1);
        auto sys = make_portaudio_system();
        auto found = engine::lookup_output_device(*sys, "vyr_main");
        if (!found) return 10;
        std::atomic<int> policy{-1}, priority{-1};
        auto out = sys->open_output(found->device, {48000, 2, SampleFormat::F32, 480u},
            [&](float* o, size_t frames) {
                sched_param p{};
                int pol = 0;
                pthread_getschedparam(pthread_self(), &pol, &p);
                priority.store(p.sched_priority);
                policy.store(pol);
                std::fill(o, o + frames * 2, 0.0f);
            }, nullptr);
        if (!out) return 11;
        const int opener = sched_getscheduler(0);
        test::eventually([&] { return policy.load() >= 0; });
        out->reset();
        if (opener != SCHED_OTHER) return 12;
        if (policy.load() != SCHED_FIFO) return 13;
        if (priority.load() != kSoundThreadPriority) return 14;
        return 0;
    });
    if (rc == kNoRealTime) GTEST_SKIP() << "the system lets no thread of this process run in real time";
    EXPECT_EQ(rc, 0) << "12: the opener stayed in real time, 13/14: the callback did not run in real time";
}

TEST(PortAudio, DroppedOutputStopsItsCallbackBeforeFreeingTheMixer) {
    const char* asoundrc = private_pulse_asoundrc();
    if (!asoundrc) GTEST_SKIP() << "no private PulseAudio (run through scripts/run-tests.sh)";
    test::TempDir home;
    std::filesystem::copy_file(asoundrc, home / ".asoundrc");

    const int rc = in_child([&] {
        setenv("HOME", home.path().c_str(), 1);
        auto sys = make_portaudio_system();
        testing::internal::CaptureStderr();
        auto out = engine::open_output_stream(*sys, "vyr_main", 480u, 48000u);
        testing::internal::GetCapturedStderr();
        if (!out) { fprintf(stderr, "output: %s\n", out.error().c_str()); return 10; }
        if (!out->mixer->add(std::make_unique<HoldingSource>())) return 11;
        if (!test::eventually([] { return g_probe.pulls.load() >= 5; })) return 12;
        g_probe.hold.store(true);
        if (!test::eventually([] { return g_probe.holding.load(); })) return 13;
        // Dropped as the application drops its outputs at exit.
        std::optional<engine::AudioOutput> output(std::move(out.value()));
        output.reset();
        return g_probe.freed_inside.load() ? 20 : 0;
    });
    EXPECT_EQ(rc, 0) << "20: the source was freed while its callback still ran; 100 + n: the child died of signal n";
}

}  // namespace
}  // namespace vyr::audioio
