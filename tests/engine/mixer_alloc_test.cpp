// The audio callback never touches the heap: thousands of callbacks of an
// output (through the test device, with its CallbackMonitor) while sources
// of several rates are added, finish, are removed and freed in between.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "audioio/test_device.h"
#include "engine/outputs.h"
#include "support/alloc_counter.h"

namespace vyr::engine {
namespace {

struct ToneSource final : SampleSource {
    int rate, ch;
    uint64_t frame = 0, length;
    bool quiet;
    ToneSource(int r, int c, uint64_t len, bool idle_source) : rate(r), ch(c), length(len), quiet(idle_source) {}
    int channels() const override { return ch; }
    int sample_rate() const override { return rate; }
    void pull(float* out, size_t frames) override {
        for (size_t f = 0; f < frames; ++f, ++frame) {
            const float x = frame < length ? 0.1f * float(std::sin(0.05 * double(frame))) : 0.0f;
            for (int c = 0; c < ch; ++c) out[f * size_t(ch) + size_t(c)] = x;
        }
    }
    bool finished() const override { return frame >= length; }
    bool idle() const override { return quiet; }
};

TEST(MixerAllocations, NoneInTheCallbackWhileSourcesComeAndGo) {
    audioio::TestAudioSystem system;
    system.add_output_device("Speakers", {48000, 2, audioio::SampleFormat::F32, std::nullopt});
    auto out = open_output_stream(system, "", 480u, std::nullopt);
    ASSERT_TRUE(out.ok()) << out.error();
    audioio::TestOutputStream* stream = system.output_stream("Speakers");
    ASSERT_NE(stream, nullptr);
    Mixer& mixer = *out->mixer;

    const int rates[] = {48000, 44100, 22050, 96000, 32000};
    std::mt19937 rng(7);
    std::vector<Mixer::SourceId> ids;
    size_t callbacks = 0, allocations = 0, frees = 0;
    for (int round = 0; round < 400; ++round) {
        // Between callbacks, as the user-interface thread would.
        mixer.release_finished();
        if (mixer.live_count() < 20) {
            const int rate = rates[rng() % 5];
            const int ch = 1 + int(rng() % 2);
            auto id = mixer.add(std::make_unique<ToneSource>(rate, ch, 2000 + rng() % 20000, rng() % 4 == 0));
            ASSERT_TRUE(id.ok()) << id.error();
            ids.push_back(*id);
        }
        if (round % 7 == 3 && !ids.empty()) {
            mixer.remove(ids[rng() % ids.size()]);
        }
        for (int k = 0; k < 10; ++k) {
            // Callback sizes vary, one of them above the mixer's block.
            const size_t frames = (k == 9) ? 1500 : 480;
            test::AllocationScope scope;
            stream->pull(frames);
            allocations += scope.allocations();
            frees += scope.frees();
            ++callbacks;
        }
    }
    EXPECT_EQ(callbacks, 4000u);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    if (!test::counts_malloc()) GTEST_SKIP() << "malloc not counted under a sanitizer; operator new was";
}

TEST(MixerAllocations, TheCounterSeesWhatItShould) {
    // Called through volatile pointers so the compiler can't elide them.
    void* (*volatile alloc)(std::size_t) = &::operator new;
    void (*volatile release)(void*) noexcept = &::operator delete;
    test::AllocationScope scope;
    release(alloc(16));
    EXPECT_GE(scope.allocations(), 1u);
    EXPECT_GE(scope.frees(), 1u);
}

}  // namespace
}  // namespace vyr::engine
