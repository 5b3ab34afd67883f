// The decoder's results, bit for bit.
//
// Whatever makes decoding faster must not change a single sample, envelope
// value or first audible frame: decks cue on them, the level display and
// the silence trim read them, and sounds decoded by one build are compared
// with cue points written by another. Two guards:
//   - a table of real files in every format, each with the checksums its
//     samples and envelopes had when this table was recorded;
//   - the builder against a plain, one-sample-at-a-time model of its pass,
//     over hostile values and every way a decoder may chunk its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "engine/decoder.h"
#include "engine/sample_pass.h"
#include "support/audio_fixtures.h"

namespace vyr::engine {
namespace {

using test::AudioFormat;
using test::make_audio;
using test::Signal;

uint64_t fnv1a(const void* data, size_t bytes, uint64_t h = 0xcbf29ce484222325ull) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

template <class T>
uint64_t checksum(const SharedArray<T>& a) {
    return fnv1a(a.data(), a.size() * sizeof(T));
}

// ---- Real files -----------------------------------------------------------------

struct FileCase {
    const char* label;
    test::AudioSpec spec;
    uint64_t frames;
    uint64_t first_audible;
    uint64_t samples_sum;
    uint64_t level_sum;
    uint64_t peak_sum;
};

// Noise keeps every bit of the pass busy (rounding, clipping, both
// envelopes); the tones after silence pin the first audible frame.
const FileCase kFiles[] = {
    {"wav_noise", {.format = AudioFormat::Wav, .signal = Signal::Noise, .seconds = 3, .amplitude = 0.9},
     132300, 0, 0xd357441067eea761ull, 0x9c438ac875dcc3a4ull, 0x58e3523f64488530ull},
    {"wavf32_loud", {.format = AudioFormat::WavFloat, .seconds = 1.5, .rate = 48000, .channels = 1, .amplitude = 1.4,
                     .leading_silence_frames = 333},
     72333, 334, 0x083594f914ccc75dull, 0x0c8eb333ae5711beull, 0x89e2e713e76a7928ull},
    {"mp3_noise", {.format = AudioFormat::Mp3, .signal = Signal::Noise, .seconds = 3, .amplitude = 0.9},
     132300, 0, 0x45523391d85f08c1ull, 0x486ea9c9a7d7feb9ull, 0xa358231595a173c2ull},
    {"mp3_tone_mono", {.format = AudioFormat::Mp3, .seconds = 2, .rate = 48000, .channels = 1,
                       .leading_silence_frames = 9000},
     105000, 8788, 0x4b34a259a6c48328ull, 0x7b79abe325a04545ull, 0x770a12b2a4cb94daull},
    {"flac_noise", {.format = AudioFormat::Flac, .signal = Signal::Noise, .seconds = 3, .rate = 96000, .amplitude = 0.9},
     288000, 0, 0xa9132afd5993e8d9ull, 0xb6d587b611568c63ull, 0x412143676bc88767ull},
    {"ogg_noise", {.format = AudioFormat::Ogg, .signal = Signal::Noise, .seconds = 3, .amplitude = 0.9},
     132300, 0, 0xd9804383a99e8251ull, 0xe17f46593aa47a49ull, 0x6155c8df542305dfull},
    {"ogg_tone", {.format = AudioFormat::Ogg, .seconds = 2, .rate = 48000, .leading_silence_frames = 4800},
     100800, 4654, 0x5f5adeb09d1a0659ull, 0x6bb9412c5d5e81c1ull, 0x08f4874edfde3774ull},
    {"m4a_noise", {.format = AudioFormat::M4a, .signal = Signal::Noise, .seconds = 3, .amplitude = 0.9},
     132300, 0, 0x78633e4c65ac080eull, 0xaf69d4477fc50d09ull, 0xc4852699c856ac58ull},
    {"m4a_tone_mono", {.format = AudioFormat::M4a, .seconds = 2, .rate = 48000, .channels = 1,
                       .leading_silence_frames = 2400},
     98400, 2359, 0xed9c8aba68b631b4ull, 0xdbd74542fa787525ull, 0x0ceb1fa53c882fbaull},
};

TEST(DecodeResults, SameSamplesAndEnvelopesAsRecorded) {
    for (const auto& c : kFiles) {
        auto file = make_audio(c.spec);
        ASSERT_FALSE(file.empty()) << c.label;
        auto a = decode_audio_file(file);
        ASSERT_TRUE(a.ok()) << c.label << ": " << a.error();
        const uint64_t s = checksum(a->samples), l = checksum(a->level_envelope), p = checksum(a->peak_envelope);
        EXPECT_EQ(a->frame_count(), c.frames) << c.label;
        EXPECT_EQ(a->first_audible_frame, c.first_audible) << c.label;
        EXPECT_EQ(s, c.samples_sum) << c.label;
        EXPECT_EQ(l, c.level_sum) << c.label;
        EXPECT_EQ(p, c.peak_sum) << c.label;
    }
}

// ---- The builder against a plain model of its pass -----------------------------

// The pass as it reads when written one sample at a time. Each piece of a
// block that one call hands over is summed on its own and then added to
// the block's sum, in that order: the rounding of the level envelope
// depends on it, so the model keeps it.
class ModelPass {
public:
    ModelPass(uint16_t channels, uint32_t rate) : c_(channels), block_(std::max<uint64_t>(rate / 100, 1) * channels) {}

    void set_frame_limit(uint64_t frames) { limit_ = frames * c_; }

    void add(const std::vector<float>& in) {
        size_t i = 0;
        if (!carry_.empty()) {
            while (i < in.size() && carry_.size() < c_) carry_.push_back(in[i++]);
            if (carry_.size() < c_) return;
            take(carry_.data(), c_);
            carry_.clear();
        }
        size_t whole = (in.size() - i) / c_ * c_;
        take(in.data() + i, whole);
        carry_.assign(in.begin() + long(i + whole), in.end());
    }

    void finish() {
        if (in_block_ > 0) close_block();
        double window = 0;
        for (size_t i = 0; i < mean_squares_.size(); ++i) {
            window += mean_squares_[i];
            if (i >= 10) window -= mean_squares_[i - 10];
            double m = window / double(std::min<size_t>(i + 1, 10));
            level.push_back(float(10.0 * std::log10(m > 1e-12 ? m : 1e-12)));
        }
    }

    std::vector<int16_t> samples;
    std::vector<float> level, peaks;
    uint64_t first_audible = UINT64_MAX;

private:
    void take(const float* x, uint64_t n) {
        n = std::min<uint64_t>(n, limit_ - std::min(limit_, uint64_t(samples.size())));
        while (n > 0) {
            uint64_t piece = std::min(n, block_ - in_block_);
            double sum = 0;
            for (uint64_t i = 0; i < piece; ++i) {
                if (first_audible == UINT64_MAX && std::fabs(x[i]) > 0.001f) first_audible = samples.size();
                float v = std::isnan(x[i]) ? 0.0f : x[i];
                sum += double(v) * double(v);
                peak_ = std::max(peak_, std::fabs(v));
                double d = double(std::clamp(v, -1.0f, 1.0f)) * 32767.0;
                samples.push_back(int16_t(std::clamp(std::round(d), -32768.0, 32767.0)));
            }
            sum_ += sum;
            in_block_ += piece;
            if (in_block_ == block_) close_block();
            x += piece;
            n -= piece;
        }
    }
    void close_block() {
        mean_squares_.push_back(sum_ / double(in_block_));
        peaks.push_back(std::min(peak_, 1.0f));
        sum_ = 0;
        peak_ = 0;
        in_block_ = 0;
    }

    uint16_t c_;
    uint64_t block_;
    uint64_t limit_ = UINT64_MAX;
    uint64_t in_block_ = 0;
    double sum_ = 0;
    float peak_ = 0;
    std::vector<float> carry_;
    std::vector<double> mean_squares_;
};

// Values a damaged or loud stream can yield, and the edges of every test
// the pass makes: the audible threshold, clipping, rounding halves.
float hostile_value(std::mt19937& rng) {
    static const float kSpecial[] = {0.0f, -0.0f, 0.001f, -0.001f, 0.0011f, 1.0f, -1.0f, 1.0000001f, -1.5f, 7.0f,
                                     0.5f / 32767.0f, -0.5f / 32767.0f, 16383.5f / 32767.0f, -16383.5f / 32767.0f,
                                     1e-30f, -1e-40f, std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    switch (rng() % 8) {
        case 0: return kSpecial[rng() % std::size(kSpecial)];
        case 1: return float(int(rng() % 65536) - 32768) / 32768.0f;  // a 16-bit decoder's output
        case 2: return std::ldexp(float(rng() % 1000) / 1000.0f, -int(rng() % 40));  // quiet, many exponents
        default: return std::uniform_real_distribution<float>(-1.2f, 1.2f)(rng);
    }
}

struct PassCase {
    uint16_t channels;
    uint32_t rate;
    size_t max_chunk;  // chunks of 0 to this many samples, frames split anywhere
    bool with_limit;
    bool with_specials;
    uint64_t claimed;  // the length the header claims, in samples (0 = none)
};

TEST(DecodeResults, BuilderMatchesThePlainModel) {
    const PassCase cases[] = {
        {2, 44100, 4608, false, false, 0},         {2, 44100, 4608, true, true, 1 << 20},
        {1, 48000, 1024, false, true, 100},        {2, 48000, 33, true, true, 0},
        {6, 96000, 9000, false, true, 1 << 16},    {3, 22050, 7, false, true, 0},
        {1, 50, 5, true, true, 0},                 {2, 8000, 65536, false, true, uint64_t{1} << 40},
        {8, 44100, 20000, true, false, 1 << 18},   {1, 44100, 1, false, true, 0},
    };
    const std::string best = sample_pass_kernel();
    for (const char* kernel : {"avx2", "sse2", "portable"}) {
        if (!force_sample_pass_kernel(kernel)) continue;  // not on this machine
        std::mt19937 rng(2024);
        for (const auto& c : cases) {
            SCOPED_TRACE(
                fmt::format("{} kernel, {} ch, {} Hz, chunks up to {}", kernel, c.channels, c.rate, c.max_chunk));
            DecodedAudioBuilder b(c.channels, c.rate, c.claimed);
            ModelPass m(c.channels, c.rate);
            const size_t total = 3 * size_t(std::max<uint32_t>(c.rate / 100, 1)) * c.channels * 37 + 11;
            if (c.with_limit) {
                const uint64_t frames = total / c.channels / 2 + 3;
                b.set_frame_limit(frames);
                m.set_frame_limit(frames);
            }
            size_t fed = 0;
            while (fed < total) {
                std::vector<float> chunk(std::min(total - fed, size_t(rng() % (c.max_chunk + 1))));
                for (auto& v : chunk)
                    v = c.with_specials ? hostile_value(rng) : std::uniform_real_distribution<float>(-1, 1)(rng);
                ASSERT_TRUE(b.add(chunk));
                m.add(chunk);
                fed += chunk.size();
            }
            auto a = b.finish("x");
            m.finish();
            ASSERT_TRUE(a);
            ASSERT_EQ(a->samples.size(), m.samples.size());
            EXPECT_EQ(std::memcmp(a->samples.data(), m.samples.data(), m.samples.size() * 2), 0);
            for (size_t i = 0; i < m.samples.size(); ++i)
                if (a->samples[i] != m.samples[i]) {
                    ADD_FAILURE() << "first different sample " << i << ": " << a->samples[i] << " vs " << m.samples[i];
                    break;
                }
            ASSERT_EQ(a->peak_envelope.size(), m.peaks.size());
            ASSERT_EQ(a->level_envelope.size(), m.level.size());
            EXPECT_EQ(std::memcmp(a->peak_envelope.data(), m.peaks.data(), m.peaks.size() * 4), 0);
            EXPECT_EQ(std::memcmp(a->level_envelope.data(), m.level.data(), m.level.size() * 4), 0);
            EXPECT_EQ(a->first_audible_frame, m.first_audible == UINT64_MAX ? 0 : m.first_audible / c.channels);
        }
    }
    force_sample_pass_kernel(best.c_str());
}

// 16-bit decoder output handed over as it is must give exactly what the
// same values give as floats (s / 32768): every 16-bit value, the rounding
// edges at +-16384, the audible edge at +-32, whole and split frames, the
// frame limit, and float chunks mixed in.
struct S16Case {
    uint16_t channels;
    uint32_t rate;
    size_t max_frames;   // chunks of 0 to this many frames
    bool split_frames;   // chunks that end inside a frame
    bool with_limit;
    bool mix_floats;     // every third chunk handed over as floats instead
    size_t quiet_lead;   // samples of at most 32 in magnitude before anything audible
};

int16_t s16_value(std::mt19937& rng, size_t i) {
    static const int16_t kEdges[] = {0, 32, -32, 33, -33, 16383, 16384, 16385, -16383, -16384, -16385,
                                     32767, -32767, -32768, 1, -1};
    if (i < 65536) return int16_t(int32_t(i) - 32768);  // every value once
    return rng() % 3 == 0 ? kEdges[rng() % std::size(kEdges)] : int16_t(int32_t(rng() % 65536) - 32768);
}

TEST(DecodeResults, SixteenBitSamplesMatchThePlainModel) {
    const S16Case cases[] = {
        {2, 44100, 4608, false, false, false, 0},  {2, 44100, 1152, true, true, false, 5000},
        {1, 48000, 4096, false, false, true, 70},  {6, 96000, 900, true, false, true, 0},
        {2, 8000, 3, false, true, false, 200000},  {1, 50, 1, true, false, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} ch, {} Hz, chunks up to {} frames, split {}, limit {}, floats {}", c.channels,
                                 c.rate, c.max_frames, c.split_frames, c.with_limit, c.mix_floats));
        std::mt19937 rng(99);
        std::vector<int16_t> all(c.quiet_lead + 65536 + 40000);
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = i < c.quiet_lead ? int16_t(int32_t(rng() % 65) - 32) : s16_value(rng, i - c.quiet_lead);
        all.resize(all.size() / c.channels * c.channels);
        DecodedAudioBuilder b(c.channels, c.rate, all.size());
        ModelPass m(c.channels, c.rate);
        if (c.with_limit) {
            const uint64_t frames = all.size() / c.channels - 777;
            b.set_frame_limit(frames);
            m.set_frame_limit(frames);
        }
        size_t fed = 0;
        for (int k = 0; fed < all.size(); ++k) {
            size_t n = (rng() % (c.max_frames + 1)) * c.channels;
            if (c.split_frames && rng() % 4 == 0) n += 1 + rng() % c.channels;
            n = std::min(n, all.size() - fed);
            std::vector<float> f(n);
            for (size_t i = 0; i < n; ++i) f[i] = float(all[fed + i]) / 32768.0f;
            if (c.mix_floats && k % 3 == 0) {
                ASSERT_TRUE(b.add(f));
            } else {
                ASSERT_TRUE(b.add_s16({all.data() + fed, n}));
            }
            m.add(f);
            fed += n;
        }
        auto a = b.finish("x");
        m.finish();
        ASSERT_TRUE(a);
        ASSERT_EQ(a->samples.size(), m.samples.size());
        for (size_t i = 0; i < m.samples.size(); ++i)
            if (a->samples[i] != m.samples[i]) {
                ADD_FAILURE() << "first different sample " << i << " (from " << all[i] << "): " << a->samples[i]
                              << " vs " << m.samples[i];
                break;
            }
        ASSERT_EQ(a->peak_envelope.size(), m.peaks.size());
        ASSERT_EQ(a->level_envelope.size(), m.level.size());
        EXPECT_EQ(std::memcmp(a->peak_envelope.data(), m.peaks.data(), m.peaks.size() * 4), 0);
        EXPECT_EQ(std::memcmp(a->level_envelope.data(), m.level.data(), m.level.size() * 4), 0);
        EXPECT_EQ(a->first_audible_frame, m.first_audible == UINT64_MAX ? 0 : m.first_audible / c.channels);
    }
}

}  // namespace
}  // namespace vyr::engine
