// The mixer pulled by hand: format conversion (rate and channels), sources
// coming and going between callbacks, the hand-back of finished sources.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/mixer.h"
#include "support/eventually.h"

namespace vyr::engine {
namespace {

// A sine on every channel; counts its life so tests see where it ends.
struct SineSource final : SampleSource {
    int rate, ch;
    double freq, amp;
    uint64_t frame = 0;
    std::atomic<bool> done{false};
    std::atomic<bool> is_idle{false};
    std::atomic<size_t> pulls{0};
    std::shared_ptr<std::atomic<int>> alive;

    SineSource(int r, int c, double f, double a, std::shared_ptr<std::atomic<int>> counter = nullptr)
        : rate(r), ch(c), freq(f), amp(a), alive(std::move(counter)) {
        if (alive) ++*alive;
    }
    ~SineSource() override {
        if (alive) --*alive;
    }
    int channels() const override { return ch; }
    int sample_rate() const override { return rate; }
    void pull(float* out, size_t frames) override {
        ++pulls;
        for (size_t f = 0; f < frames; ++f, ++frame) {
            const float x = float(amp * std::sin(2 * std::numbers::pi * freq * double(frame) / rate));
            for (int c = 0; c < ch; ++c) out[f * size_t(ch) + size_t(c)] = x;
        }
    }
    bool finished() const override { return done; }
    bool idle() const override { return is_idle; }
};

// Each channel c holds the constant value[c].
struct ConstSource final : SampleSource {
    int rate;
    std::vector<float> values;
    ConstSource(int r, std::vector<float> v) : rate(r), values(std::move(v)) {}
    int channels() const override { return int(values.size()); }
    int sample_rate() const override { return rate; }
    void pull(float* out, size_t frames) override {
        for (size_t f = 0; f < frames; ++f)
            for (size_t c = 0; c < values.size(); ++c) out[f * values.size() + c] = values[c];
    }
    bool finished() const override { return false; }
};

std::vector<float> render(Mixer& m, size_t frames) {
    std::vector<float> out(frames * m.channels(), -7.0f);
    m.render(out.data(), frames);
    return out;
}

// Amplitude of `freq` in channel `c` of interleaved audio (Goertzel).
double tone_level(const std::vector<float>& x, size_t channels, size_t c, double freq, double rate) {
    const size_t n = x.size() / channels;
    const double w = 2 * std::numbers::pi * freq / rate;
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        re += x[i * channels + c] * std::cos(w * double(i));
        im += x[i * channels + c] * std::sin(w * double(i));
    }
    return 2 * std::hypot(re, im) / double(n);
}

size_t zero_crossings(const std::vector<float>& x, size_t channels, size_t c) {
    size_t n = 0;
    for (size_t i = channels + c; i < x.size(); i += channels)
        if ((x[i - channels] < 0) != (x[i] < 0)) ++n;
    return n;
}

TEST(Mixer, MonoSineAt44100PlaysAtItsPitchAndLevelOnA48kStereoOutput) {
    Mixer m(48000, 2);
    ASSERT_TRUE(m.add(std::make_unique<SineSource>(44100, 1, 1000.0, 0.5)).ok());
    render(m, 4800);  // past the resampler's start-up
    std::vector<float> one_second;
    for (int i = 0; i < 100; ++i) {
        auto block = render(m, 480);
        one_second.insert(one_second.end(), block.begin(), block.end());
    }
    for (size_t c = 0; c < 2; ++c) {
        // 1000 Hz: 2000 crossings a second, whatever the rate conversion.
        EXPECT_NEAR(double(zero_crossings(one_second, 2, c)), 2000.0, 2.0) << "channel " << c;
        EXPECT_NEAR(tone_level(one_second, 2, c, 1000.0, 48000), 0.5, 0.01) << "channel " << c;
    }
    // Left and right are the same mono signal.
    for (size_t i = 0; i < one_second.size(); i += 2) ASSERT_EQ(one_second[i], one_second[i + 1]);
}

TEST(Mixer, SumsSourcesOfDifferentRatesAndChannelCounts) {
    struct Tone {
        int rate, channels;
        double freq, amp;
    };
    const std::vector<Tone> tones = {
        {48000, 2, 440.0, 0.2}, {44100, 1, 1000.0, 0.15}, {22050, 2, 3000.0, 0.1}, {96000, 1, 5000.0, 0.25},
    };
    Mixer m(48000, 2);
    for (const Tone& t : tones)
        ASSERT_TRUE(m.add(std::make_unique<SineSource>(t.rate, t.channels, t.freq, t.amp)).ok());
    render(m, 9600);
    auto x = render(m, 48000);  // several blocks in one call
    for (const Tone& t : tones) {
        EXPECT_NEAR(tone_level(x, 2, 0, t.freq, 48000), t.amp, 0.01) << t.rate << " Hz source";
        EXPECT_NEAR(tone_level(x, 2, 1, t.freq, 48000), t.amp, 0.01) << t.rate << " Hz source";
    }
}

// A click keeps its time through the rate conversion: the resampler's
// warm-up adds no delay.
TEST(Mixer, ResampledSourceKeepsItsTiming) {
    struct Click final : SampleSource {
        int rate;
        uint64_t frame = 0, at;
        Click(int r, uint64_t a) : rate(r), at(a) {}
        int channels() const override { return 1; }
        int sample_rate() const override { return rate; }
        void pull(float* out, size_t frames) override {
            for (size_t f = 0; f < frames; ++f, ++frame) out[f] = frame == at ? 0.9f : 0.0f;
        }
        bool finished() const override { return false; }
    };
    for (int rate : {44100, 22050, 96000}) {
        Mixer m(48000, 1);
        ASSERT_TRUE(m.add(std::make_unique<Click>(rate, uint64_t(rate / 10))).ok());  // at 0.1 s
        auto x = render(m, 9600);
        size_t peak = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs(x[i]) > std::abs(x[peak])) peak = i;
        EXPECT_NEAR(double(peak), 4800.0, 2.0) << rate << " Hz";
    }
}

TEST(Mixer, MapsChannelCounts) {
    struct Case {
        std::vector<float> source;  // one constant per source channel
        uint16_t out_channels;
        std::vector<float> expected;  // per output channel
    };
    const std::vector<Case> cases = {
        {{0.25f}, 2, {0.25f, 0.25f}},                 // mono feeds both sides
        {{0.2f, 0.6f}, 1, {0.4f}},                    // stereo to mono averages
        {{0.1f, 0.2f, 0.3f, 0.4f}, 2, {0.1f, 0.2f}},  // extra channels are left out
        {{0.1f, 0.2f}, 4, {0.1f, 0.2f, 0.0f, 0.0f}},  // missing ones stay silent
        {{0.1f, -0.3f}, 2, {0.1f, -0.3f}},
    };
    for (const Case& c : cases) {
        Mixer m(48000, c.out_channels);
        ASSERT_TRUE(m.add(std::make_unique<ConstSource>(48000, c.source)).ok());
        auto x = render(m, 64);
        for (size_t f = 0; f < 64; ++f)
            for (size_t ch = 0; ch < c.out_channels; ++ch)
                ASSERT_NEAR(x[f * c.out_channels + ch], c.expected[ch], 1e-6)
                    << c.source.size() << " -> " << c.out_channels << " channel " << ch;
    }
}

TEST(Mixer, ClipsTheSumAndRendersSilenceWithNoSource) {
    Mixer m(48000, 2);
    auto silent = render(m, 100);
    for (float v : silent) ASSERT_EQ(v, 0.0f);
    ASSERT_TRUE(m.add(std::make_unique<ConstSource>(48000, std::vector<float>{0.7f, -0.7f})).ok());
    ASSERT_TRUE(m.add(std::make_unique<ConstSource>(48000, std::vector<float>{0.7f, -0.7f})).ok());
    auto x = render(m, 10);
    EXPECT_EQ(x[0], 1.0f);
    EXPECT_EQ(x[1], -1.0f);
}

TEST(Mixer, SourcesComeAndGoBetweenCallbacks) {
    auto alive = std::make_shared<std::atomic<int>>(0);
    Mixer m(48000, 1);
    auto a_id = m.add(std::make_unique<ConstSource>(48000, std::vector<float>{0.25f}));
    ASSERT_TRUE(a_id.ok());
    auto b = std::make_unique<SineSource>(44100, 2, 500.0, 0.3, alive);
    SineSource* b_raw = b.get();
    auto b_id = m.add(std::move(b));
    ASSERT_TRUE(b_id.ok());
    EXPECT_EQ(m.live_count(), 2u);

    render(m, 480);
    EXPECT_GT(b_raw->pulls.load(), 0u);

    // A finished source leaves at the next callback, and is destroyed only
    // by the non-audio side.
    b_raw->done = true;
    render(m, 480);
    EXPECT_EQ(*alive, 1) << "freed on the audio side";
    EXPECT_EQ(m.release_finished(), 1u);
    EXPECT_EQ(*alive, 0);
    // What the rate group had already converted of it still plays out
    // (the end of a sound is never cut); after that only `a` is heard.
    render(m, 2048);
    auto x = render(m, 480);
    for (float v : x) ASSERT_FLOAT_EQ(v, 0.25f);

    // A removed one is dropped at the next callback.
    m.remove(*a_id);
    m.remove(*a_id + 100);  // unknown: ignored
    x = render(m, 480);
    for (float v : x) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(m.release_finished(), 1u);
    EXPECT_EQ(m.live_count(), 0u);
}

TEST(Mixer, RefusesSourcesBeyondItsCapacityUntilFinishedOnesAreFreed) {
    auto alive = std::make_shared<std::atomic<int>>(0);
    Mixer m(48000, 2, 3);
    std::vector<SineSource*> raw;
    for (int i = 0; i < 3; ++i) {
        auto s = std::make_unique<SineSource>(48000, 2, 100.0, 0.1, alive);
        raw.push_back(s.get());
        ASSERT_TRUE(m.add(std::move(s)).ok());
    }
    auto refused = m.add(std::make_unique<SineSource>(48000, 2, 100.0, 0.1, alive));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Too many sounds on one output (at most 3)");
    EXPECT_EQ(*alive, 3) << "the refused source is freed at once";

    raw[1]->done = true;
    render(m, 64);
    // add() frees what came back before it counts.
    EXPECT_TRUE(m.add(std::make_unique<SineSource>(48000, 2, 100.0, 0.1, alive)).ok());
    EXPECT_EQ(*alive, 3);
}

TEST(Mixer, RejectsUnusableFormats) {
    Mixer m(48000, 2);
    EXPECT_FALSE(m.add(nullptr).ok());
    EXPECT_FALSE(m.add(std::make_unique<ConstSource>(48000, std::vector<float>{})).ok());
    EXPECT_FALSE(m.add(std::make_unique<ConstSource>(0, std::vector<float>{0.1f})).ok());
}

TEST(Mixer, AnIdleResampledSourceIsSkippedButItsTailPlaysOut) {
    Mixer m(48000, 2);
    auto s = std::make_unique<SineSource>(44100, 2, 1000.0, 0.5);
    SineSource* raw = s.get();
    ASSERT_TRUE(m.add(std::move(s)).ok());
    render(m, 4800);
    raw->is_idle = true;
    // Not pulled any more, but what its rate group has already converted
    // still plays: the sound is not cut short.
    const size_t before = raw->pulls;
    auto tail = render(m, 256);
    EXPECT_EQ(raw->pulls.load(), before);
    float loudest = 0.0f;
    for (float v : tail) loudest = std::max(loudest, std::abs(v));
    EXPECT_GT(loudest, 0.1f);
    // Once the group has played out, it is silent and costs nothing.
    render(m, 16384);
    auto quiet = render(m, 4800);
    for (float v : quiet) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(raw->pulls.load(), before);
    raw->is_idle = false;
    render(m, 2048);
    EXPECT_GT(raw->pulls.load(), before);
}

// Fifteen decks at one foreign rate share one conversion, so a segue
// between two of them keeps its frame: the sum of two clicks, pulled in
// one block, comes out as two peaks exactly as far apart as in the source.
TEST(Mixer, SourcesOfOneRateKeepTheirTimingAgainstEachOther) {
    struct Click final : SampleSource {
        uint64_t frame = 0, at;
        explicit Click(uint64_t a) : at(a) {}
        int channels() const override { return 1; }
        int sample_rate() const override { return 44100; }
        void pull(float* out, size_t frames) override {
            for (size_t f = 0; f < frames; ++f, ++frame) out[f] = frame == at ? 0.9f : 0.0f;
        }
        bool finished() const override { return false; }
    };
    Mixer m(48000, 1);
    ASSERT_TRUE(m.add(std::make_unique<Click>(4410)).ok());   // 0.1 s
    ASSERT_TRUE(m.add(std::make_unique<Click>(13230)).ok());  // 0.3 s
    auto x = render(m, 19200);
    size_t first = 0;
    for (size_t i = 0; i < 9600; ++i)
        if (std::abs(x[i]) > std::abs(x[first])) first = i;
    size_t second = 9600;
    for (size_t i = 9600; i < x.size(); ++i)
        if (std::abs(x[i]) > std::abs(x[second])) second = i;
    EXPECT_NEAR(double(first), 4800.0, 2.0);
    EXPECT_EQ(second - first, 9600u);
}

TEST(Mixer, SkipsAnIdleSourceAtTheOutputRateAtOnceButStillAsksIfFinished) {
    auto alive = std::make_shared<std::atomic<int>>(0);
    Mixer m(48000, 2);
    auto s = std::make_unique<SineSource>(48000, 2, 1000.0, 0.5, alive);
    SineSource* raw = s.get();
    raw->is_idle = true;
    ASSERT_TRUE(m.add(std::move(s)).ok());
    render(m, 480);
    EXPECT_EQ(raw->pulls.load(), 0u);
    raw->done = true;
    render(m, 480);
    EXPECT_EQ(m.release_finished(), 1u);
    EXPECT_EQ(*alive, 0);
}

// A reopened output's old stream may call back until it is closed, on
// another thread: once retire() returns, no render of it, under way or
// later, pulls a source again, and its output is silence.
TEST(Mixer, ARetiredMixerTouchesNoSourceAgain) {
    for (const bool rendering_meanwhile : {false, true}) {
        SCOPED_TRACE(rendering_meanwhile ? "an audio thread renders throughout" : "no render under way");
        Mixer m(48000, 2);
        auto sine = std::make_unique<SineSource>(48000, 2, 440.0, 0.5);
        SineSource* source = sine.get();
        ASSERT_TRUE(m.add(std::move(sine)).ok());
        render(m, 480);
        ASSERT_EQ(source->pulls.load(), 1u);
        std::atomic<bool> stop{false};
        std::atomic<size_t> renders{0};
        std::thread audio;
        if (rendering_meanwhile)
            audio = std::thread([&] {
                std::vector<float> out(480 * 2);
                while (!stop.load()) {
                    m.render(out.data(), 480);
                    ++renders;
                }
            });
        while (rendering_meanwhile && source->pulls.load() < 50) std::this_thread::yield();
        // The wait for a render under way is the program's (one callback's
        // work); a loaded machine may hold the audio thread up far longer.
        EXPECT_TRUE(m.retire(test::kPatience));
        const size_t pulls = source->pulls.load();
        const auto out = render(m, 480);
        for (float x : out) ASSERT_EQ(x, 0.0f);
        const size_t after = renders.load();
        while (rendering_meanwhile && renders.load() < after + 50) std::this_thread::yield();
        stop = true;
        if (audio.joinable()) audio.join();
        EXPECT_EQ(source->pulls.load(), pulls);
    }
}

}  // namespace
}  // namespace vyr::engine
