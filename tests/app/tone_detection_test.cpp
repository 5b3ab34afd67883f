// The end-to-end tests hear the program through the null sink's monitor,
// and what they hear has been resampled on the way (the program's 44.1 kHz
// streams into a 48 kHz sink). That leaves distortion about 24 dB below the
// tone, and it dithers across zero: the tone reader must still name the
// tone it hears, and never a neighbour's.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/program_run.h"

namespace vyr::test {
namespace {

constexpr int kRate = 48000;

// One second of a sine at ffmpeg's default level (1/8 of full scale), with
// uniform noise of up to `noise` either way.
std::vector<float> noisy_tone(double hz, float noise) {
    std::minstd_rand gen(12345);
    std::vector<float> x(kRate);
    for (size_t i = 0; i < x.size(); ++i) {
        const float n = noise * (2.0f * float(gen() - gen.min()) / float(gen.max() - gen.min()) - 1.0f);
        x[i] = 0.125f * float(std::sin(2.0 * M_PI * hz * double(i) / kRate)) + n;
    }
    return x;
}

TEST(ToneReading, NamesTheToneThroughResamplingNoise) {
    struct Case {
        double hz;
        float noise;
    };
    for (const Case c : {Case{440, 0.0f}, Case{440, 0.008f}, Case{660, 0.008f}, Case{1000, 0.008f}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, noise " << c.noise);
        const std::vector<float> x = noisy_tone(c.hz, c.noise);
        EXPECT_NEAR(tone_at(x, 0, kRate / 10, kRate).hz, c.hz, c.hz * 0.01);
        EXPECT_TRUE(heard_tone(x, 0, c.hz, kRate));
        // The neighbours of the end-to-end tests are never heard in it.
        for (const double other : {440.0, 660.0, 1000.0})
            if (other != c.hz) EXPECT_FALSE(heard_tone(x, 0, other, kRate)) << other;
    }
}

// A loaded machine's late buffers leave gaps of silence in what the sink
// plays: a third of every 100 ms missing must not turn 660 Hz into 440 Hz.
TEST(ToneReading, GapsFromLateBuffersMakeNoOtherTone) {
    std::vector<float> x = noisy_tone(660, 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
        if (i % (kRate / 10) >= kRate / 30 && i % (kRate / 10) < 2 * kRate / 30) x[i] = 0.0f;
    EXPECT_TRUE(heard_tone(x, 0, 660, kRate));
    EXPECT_FALSE(heard_tone(x, 0, 440, kRate));
}

TEST(ToneReading, NoiseAloneIsNoTone) {
    std::vector<float> x = noisy_tone(440, 0.008f);
    for (size_t i = 0; i < x.size(); ++i) x[i] -= 0.125f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / kRate));
    EXPECT_FALSE(heard_tone(x, 0, 440, kRate));
    EXPECT_FALSE(heard_tone(std::vector<float>(kRate, 0.0f), 0, 440, kRate));
}

}  // namespace
}  // namespace vyr::test
