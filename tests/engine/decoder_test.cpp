#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "engine/decoder.h"
#include "paths/audio_locate.h"
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"

namespace vyr::engine {
namespace {

using test::AudioFormat;
using test::AudioSpec;
using test::make_audio;
using test::Signal;

std::string copy_truncated(const test::TempDir& dir, const std::filesystem::path& src, std::string_view name,
                           double fraction) {
    std::string bytes = test::slurp(src);
    bytes.resize(size_t(double(bytes.size()) * fraction));
    return dir.write(name, bytes).string();
}

// ---- The one pass over samples --------------------------------------------

TEST(DecodedAudioBuilder, ConvertsClipsAndRoundsHalvesAwayFromZero) {
    DecodedAudioBuilder b(1, 8000);
    const float in[] = {0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 0.5f, -0.5f, 0.75f / 32767.0f, -0.75f / 32767.0f, 0.25f / 32767.0f};
    ASSERT_TRUE(b.add(in));
    auto a = b.finish("x");
    ASSERT_TRUE(a);
    // 0.5 * 32767 = 16383.5 is exact in float and rounds away from zero.
    const int16_t want[] = {0, 32767, -32767, 32767, -32767, 16384, -16384, 1, -1, 0};
    ASSERT_EQ(a->samples.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(a->samples[i], want[i]) << i;
}

TEST(DecodedAudioBuilder, AudibleMeansAboveOneThousandth) {
    struct Case {
        float value;
        uint64_t first_audible;
    } cases[] = {{0.001f, 0}, {-0.001f, 0}, {0.0011f, 3}, {-0.0011f, 3}};
    for (const auto& c : cases) {
        DecodedAudioBuilder b(2, 8000);
        std::vector<float> in(20, 0.0f);
        in[7] = c.value;  // frame 3, right channel
        ASSERT_TRUE(b.add(in));
        auto a = b.finish("x");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->first_audible_frame, c.first_audible) << c.value;
    }
}

TEST(DecodedAudioBuilder, KeepsWholeFramesOnly) {
    // A decoder yielding a partial last frame, and chunks that split frames.
    DecodedAudioBuilder b(2, 8000);
    const float a1[] = {0.1f, 0.2f, 0.3f};
    const float a2[] = {0.4f, 0.5f};
    ASSERT_TRUE(b.add(a1));
    ASSERT_TRUE(b.add(a2));
    auto a = b.finish("x");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->frame_count(), 2u);
    EXPECT_EQ(a->samples.size(), 4u);
    EXPECT_EQ(a->samples[3], int16_t(std::lround(0.4 * 32767)));
    // The dropped half frame is in no envelope either: one block, two frames.
    ASSERT_EQ(a->peak_envelope.size(), 1u);
    EXPECT_FLOAT_EQ(a->peak_envelope[0], 0.4f);
}

TEST(DecodedAudioBuilder, NothingButAPartialFrameIsNoAudio) {
    DecodedAudioBuilder none(2, 44100);
    EXPECT_FALSE(none.finish("x"));
    DecodedAudioBuilder half(2, 44100);
    const float one[] = {0.5f};
    ASSERT_TRUE(half.add(one));
    EXPECT_FALSE(half.finish("x"));
}

TEST(DecodedAudioBuilder, EnvelopesCoverTheShortLastBlock) {
    // 25 ms of stereo at 48 kHz: blocks of 480 frames, the last of 240.
    DecodedAudioBuilder b(2, 48000);
    std::vector<float> in(1200 * 2, 0.0f);
    for (size_t f = 960; f < 1200; ++f) in[f * 2] = 0.25f;
    in[10] = -0.75f;
    ASSERT_TRUE(b.add(in));
    auto a = b.finish("x");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->peak_envelope.size(), 3u);
    ASSERT_EQ(a->level_envelope.size(), 3u);
    EXPECT_FLOAT_EQ(a->peak_envelope[0], 0.75f);
    EXPECT_FLOAT_EQ(a->peak_envelope[1], 0.0f);
    EXPECT_FLOAT_EQ(a->peak_envelope[2], 0.25f);
    // Level: mean of the block mean squares so far, in dB.
    const double ms0 = 0.75 * 0.75 / 960, ms2 = 0.25 * 0.25 * 240 / 480;
    EXPECT_NEAR(a->level_envelope[0], 10 * std::log10(ms0), 1e-4);
    EXPECT_NEAR(a->level_envelope[1], 10 * std::log10(ms0 / 2), 1e-4);
    EXPECT_NEAR(a->level_envelope[2], 10 * std::log10((ms0 + ms2) / 3), 1e-4);
}

TEST(DecodedAudioBuilder, LevelIsOverTheLastTenBlocks) {
    // 8 kHz mono: blocks of 80 samples. Ten loud blocks, then silence.
    DecodedAudioBuilder b(1, 8000);
    std::vector<float> in(80 * 25, 0.0f);
    for (size_t i = 0; i < 800; ++i) in[i] = (i % 2) ? 0.5f : -0.5f;
    ASSERT_TRUE(b.add(in));
    auto a = b.finish("x");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->level_envelope.size(), 25u);
    const float loud = float(10 * std::log10(0.25));
    EXPECT_NEAR(a->level_envelope[9], loud, 1e-4);
    EXPECT_NEAR(a->level_envelope[14], float(10 * std::log10(0.25 * 5 / 10)), 1e-4);
    EXPECT_FLOAT_EQ(a->level_envelope[19], -120.0f);  // the loud blocks have left the window
    EXPECT_FLOAT_EQ(a->level_envelope[24], -120.0f);
}

TEST(DecodedAudioBuilder, FrameLimitDropsThePaddingAndTheReservationIsCapped) {
    // A header claiming about a terabyte of samples reserves no more than the cap.
    DecodedAudioBuilder b(2, 8000, uint64_t{1} << 40);
    b.set_frame_limit(3);
    const float in[] = {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.9f, 0.9f, 0.9f, 0.9f};
    ASSERT_TRUE(b.add(in));
    auto a = b.finish("x");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->frame_count(), 3u);
    EXPECT_FLOAT_EQ(a->peak_envelope[0], 0.3f);
    EXPECT_LE(DecodedAudioBuilder::kMaxReserveSamples * sizeof(int16_t), uint64_t{256} << 20);
}

// ---- Real files ----------------------------------------------------------------

struct LengthCase {
    AudioFormat format;
    int rate;
    int channels;
    double seconds = 10;
};

class ExactLength : public ::testing::TestWithParam<LengthCase> {};

// Encoder delay and padding are trimmed: ten seconds decode to ten seconds,
// and short files (one Ogg page, a few AAC packets) are exact too.
TEST_P(ExactLength, DecodesToTheEncodedLength) {
    const auto c = GetParam();
    const uint64_t frames = uint64_t(std::llround(c.seconds * c.rate));
    auto file = make_audio({.format = c.format, .seconds = c.seconds, .rate = c.rate, .channels = c.channels});
    ASSERT_FALSE(file.empty());
    auto a = decode_audio_file(file);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->rate, uint32_t(c.rate));
    EXPECT_EQ(a->channels, c.channels);
    EXPECT_EQ(a->frame_count(), frames);
    EXPECT_EQ(a->samples.size(), a->frame_count() * c.channels);
    const uint64_t blocks = (a->frame_count() + a->block_frames() - 1) / a->block_frames();
    EXPECT_EQ(a->level_envelope.size(), blocks);
    EXPECT_EQ(a->peak_envelope.size(), blocks);
    EXPECT_EQ(a->name, file.filename().string());
    EXPECT_GT(a->decode_time, 0.0f);

    auto d = check_playable(file);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(d->has_value());
    EXPECT_NEAR(**d, c.seconds, 0.06);
}

INSTANTIATE_TEST_SUITE_P(Formats, ExactLength,
                         ::testing::Values(LengthCase{AudioFormat::Wav, 44100, 2},
                                           LengthCase{AudioFormat::WavFloat, 48000, 1},
                                           LengthCase{AudioFormat::Mp3, 44100, 2},
                                           LengthCase{AudioFormat::Mp3, 48000, 1},
                                           LengthCase{AudioFormat::Flac, 44100, 2},
                                           LengthCase{AudioFormat::Flac, 96000, 1},
                                           LengthCase{AudioFormat::Ogg, 44100, 2},
                                           LengthCase{AudioFormat::Ogg, 48000, 1},
                                           LengthCase{AudioFormat::M4a, 44100, 2},
                                           LengthCase{AudioFormat::M4a, 48000, 1},
                                           LengthCase{AudioFormat::Mp3, 44100, 2, 0.3},
                                           LengthCase{AudioFormat::Ogg, 48000, 1, 0.7},
                                           LengthCase{AudioFormat::Ogg, 44100, 2, 0.3},
                                           LengthCase{AudioFormat::Ogg, 44100, 2, 0.05},
                                           LengthCase{AudioFormat::M4a, 44100, 2, 0.3},
                                           LengthCase{AudioFormat::M4a, 48000, 2, 0.01}),
                         [](const auto& info) {
                             return fmt::format("{}_{}_{}ch_{}ms", test::extension_of(info.param.format) +
                                                                  (info.param.format == AudioFormat::WavFloat ? "f32" : ""),
                                                info.param.rate, info.param.channels,
                                                int(info.param.seconds * 1000));
                         });

class LeadingSilence : public ::testing::TestWithParam<AudioFormat> {};

// A tone after 250 ms of digital silence: the first audible frame lands at
// the tone's start (lossy codecs smear it by a little), the envelopes show
// silence, then the tone's level and peak.
TEST_P(LeadingSilence, FirstAudibleFrameAndEnvelopes) {
    const int rate = 48000, lead = 12000;
    auto file = make_audio({.format = GetParam(), .seconds = 1, .rate = rate, .channels = 2,
                            .frequency = 440, .amplitude = 0.5, .leading_silence_frames = lead});
    ASSERT_FALSE(file.empty());
    auto a = decode_audio_file(file);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->frame_count(), uint64_t(rate + lead));
    const bool exact = GetParam() == AudioFormat::Wav || GetParam() == AudioFormat::Flac;
    if (exact) {
        EXPECT_EQ(a->first_audible_frame, uint64_t(lead + 1));  // the sine starts at 0
    } else {
        EXPECT_NEAR(double(a->first_audible_frame), lead, 1200.0);  // within 25 ms
    }
    const size_t tone_block = (lead / 480) + 20;  // well inside the tone, window full
    ASSERT_GT(a->level_envelope.size(), tone_block);
    EXPECT_LT(a->level_envelope[2], exact ? -119.9f : -60.0f);
    EXPECT_LT(a->peak_envelope[2], exact ? 1e-6f : 0.001f);
    // A sine of peak 0.5 has a power of 0.125: -9.03 dB.
    EXPECT_NEAR(a->level_envelope[tone_block], -9.03f, exact ? 0.05f : 0.75f);
    EXPECT_NEAR(a->peak_envelope[tone_block], 0.5f, 0.03f);
}

INSTANTIATE_TEST_SUITE_P(Formats, LeadingSilence,
                         ::testing::Values(AudioFormat::Wav, AudioFormat::Flac, AudioFormat::Mp3, AudioFormat::Ogg,
                                           AudioFormat::M4a),
                         [](const auto& info) { return test::extension_of(info.param); });

TEST(DecodeAudioFile, SilenceThroughout) {
    auto file = make_audio({.format = AudioFormat::Flac, .signal = Signal::Silence, .seconds = 0.5, .rate = 44100});
    auto a = decode_audio_file(file);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->first_audible_frame, 0u);
    ASSERT_EQ(a->level_envelope.size(), 50u);
    for (float l : a->level_envelope) EXPECT_FLOAT_EQ(l, -120.0f);
    for (float p : a->peak_envelope) EXPECT_FLOAT_EQ(p, 0.0f);
}

TEST(DecodeAudioFile, ShortFileHasAShortLastBlock) {
    auto file = make_audio({.format = AudioFormat::Wav, .seconds = 0.025, .rate = 48000, .channels = 2});
    auto a = decode_audio_file(file);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->frame_count(), 1200u);
    EXPECT_EQ(a->block_frames(), 480u);
    EXPECT_EQ(a->peak_envelope.size(), 3u);
}

// ---- Failures -------------------------------------------------------------------

TEST(DecodeAudioFile, FailureTexts) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "folder.wav");
    dir.write("empty.wav", "");
    dir.write("text.mp3", "This is not audio at all, just a note someone saved as mp3.\n");
    std::string noise(20000, '\0');
    std::mt19937 rng(5);
    for (auto& ch : noise) ch = char(rng());
    dir.write("noise.flac", noise);
    // A valid WAV header whose data chunk is empty.
    auto wav = test::slurp(make_audio({.format = AudioFormat::Wav, .seconds = 0.1}));
    ASSERT_GT(wav.size(), 44u);
    wav.resize(44);
    std::memset(wav.data() + 40, 0, 4);
    dir.write("header_only.wav", wav);

    struct Case {
        std::string name;
        std::string want;  // exact text, or a prefix ending in ": "
    } cases[] = {
        {"missing.wav", "Can't open missing.wav: No such file or directory"},
        {"folder.wav", "Can't open folder.wav: Is a directory"},
        {"empty.wav", "Can't decode empty.wav: "},
        {"text.mp3", "Can't decode text.mp3: "},
        {"noise.flac", "Can't decode noise.flac: "},
        {"header_only.wav", "header_only.wav contains no audio"},
    };
    for (const auto& c : cases) {
        auto a = decode_audio_file(dir / c.name);
        ASSERT_FALSE(a.ok()) << c.name;
        if (c.want.ends_with(": ")) {
            EXPECT_TRUE(a.error().starts_with(c.want)) << a.error();
            EXPECT_GT(a.error().size(), c.want.size()) << "no reason given: " << a.error();
        } else {
            EXPECT_EQ(a.error(), c.want);
        }
    }
}

// Cut short or damaged in the middle, any format: the decoder keeps what it
// can read, or fails with a text, and never crashes.
TEST(DecodeAudioFile, TruncatedAndDamagedFilesNeverCrash) {
    test::TempDir dir;
    const AudioFormat formats[] = {AudioFormat::Wav, AudioFormat::Mp3, AudioFormat::Flac, AudioFormat::Ogg,
                                   AudioFormat::M4a};
    for (auto f : formats) {
        auto src = make_audio({.format = f, .seconds = 2, .rate = 44100, .channels = 2});
        const std::string ext = test::extension_of(f);
        for (double fraction : {0.0, 0.02, 0.3, 0.7, 0.999}) {
            auto name = fmt::format("cut{}.{}", int(fraction * 1000), ext);
            auto p = copy_truncated(dir, src, name, fraction);
            auto a = decode_audio_file(p);
            if (a.ok()) {
                EXPECT_LE(a->frame_count(), 2u * 44100) << name;
                EXPECT_EQ(a->samples.size() % 2, 0u) << name;
            } else {
                EXPECT_TRUE(a.error().starts_with(fmt::format("Can't decode {}: ", name)) ||
                            a.error() == fmt::format("{} contains no audio", name))
                    << a.error();
            }
        }
        // Garbage over a stretch in the middle.
        std::string bytes = test::slurp(src);
        std::mt19937 rng(11);
        for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4000 && i < bytes.size(); ++i) bytes[i] = char(rng());
        auto p = dir.write("damaged." + ext, bytes);
        auto a = decode_audio_file(p);
        if (a.ok()) EXPECT_LE(a->frame_count(), 2u * 44100 + 4096) << ext;
        else EXPECT_FALSE(a.error().empty());
    }
}

// A WAV whose header claims gigabytes of data but holds a second of it.
TEST(DecodeAudioFile, LyingHeaderDecodesWhatIsThere) {
    test::TempDir dir;
    auto wav = test::slurp(make_audio({.format = AudioFormat::Wav, .seconds = 1, .rate = 44100, .channels = 2}));
    ASSERT_GT(wav.size(), 44u);
    const uint32_t huge = 0xFFFFFF00u;
    std::memcpy(wav.data() + 4, &huge, 4);   // RIFF size
    std::memcpy(wav.data() + 40, &huge, 4);  // data size
    auto a = decode_audio_file(dir.write("liar.wav", wav));
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->frame_count(), 44100u);
}

// The Button Box cache decoded a long instant file whole (a 30-minute one
// took 526 MB) before finding it too large to keep. With a limit, the
// length the file states is checked before a sample is decoded.
TEST(DecodeAudioFile, ALimitRefusesByTheStatedLengthBeforeDecoding) {
    const struct {
        AudioFormat format;
        double seconds;
        bool refused;
    } cases[] = {
        {AudioFormat::Wav, 1, false},   // 176 kB decoded
        {AudioFormat::Wav, 60, true},   // 10 MB decoded
        {AudioFormat::Flac, 60, true},
        {AudioFormat::Mp3, 60, true},
        {AudioFormat::M4a, 60, true},
    };
    const uint64_t limit = 1 << 20;
    for (const auto& c : cases) {
        const auto file = make_audio({.format = c.format, .signal = Signal::Silence, .seconds = c.seconds});
        SCOPED_TRACE(file.filename().string());
        auto a = decode_audio_file(file, limit);
        if (!c.refused) {
            ASSERT_TRUE(a.ok()) << a.error();
            EXPECT_EQ(a->frame_count(), 44100u);
            continue;
        }
        ASSERT_FALSE(a.ok());
        EXPECT_EQ(a.error(), fmt::format("{} is too long to hold in memory (10 MB)", file.filename().string()));
    }
}

// A playlist or manifest would make FFmpeg open the files it names; an
// audio file is decoded from its own bytes only.
TEST(DecodeAudioFile, NeverFollowsReferencesInsideAFile) {
    test::TempDir dir;
    // Relative names beside the list: what the demuxers would accept.
    std::filesystem::copy_file(make_audio({.format = AudioFormat::Wav, .seconds = 1}), dir / "tone.wav");
    auto m3u8 = dir.write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\ntone.wav\n#EXT-X-ENDLIST\n");
    EXPECT_FALSE(decode_audio_file(m3u8).ok());
    auto concat = dir.write("list.ffconcat", "ffconcat version 1.0\nfile 'tone.wav'\n");
    EXPECT_FALSE(decode_audio_file(concat).ok());
}

TEST(CheckPlayable, FailureTexts) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "folder.mp3");
    dir.write("text.mp3", "not audio\n");
    EXPECT_EQ(check_playable(dir / "missing.mp3").error(), "File not found");
    EXPECT_EQ(check_playable(dir / "folder.mp3").error(), "Can't open: Is a directory");
    EXPECT_TRUE(check_playable(dir / "text.mp3").error().starts_with("Not playable: "));
}

// A canonical 44-byte PCM WAV header and `data_bytes` of silence after it;
// `claimed` is what the header says the data holds.
std::string pcm_wav(uint32_t claimed, uint32_t data_bytes, uint16_t channels = 2, uint32_t rate = 44100) {
    std::string out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(char((v >> (8 * i)) & 0xff)); };
    out += "RIFF";
    u32(36 + claimed);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(uint16_t(channels * 2));
    u16(16);
    out += "data";
    u32(claimed);
    out.append(data_bytes, '\0');
    return out;
}

std::string bytes_of(const std::filesystem::path& file, size_t limit = SIZE_MAX) {
    std::ifstream in(file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.substr(0, std::min(limit, all.size()));
}

// What a playlist's scan says of a file: its length, or why it cannot
// play, for the files a studio's playlists name, sound or broken. The
// lengths are FFmpeg's to the microsecond, as the scan has always given
// them: a cheaper check must not move one of them.
TEST(CheckPlayable, VerdictsLengthsAndTextsOverGoodAndBrokenFiles) {
    test::TempDir dir;
    auto copy = [&](AudioFormat f, const char* name, double seconds = 2.0) {
        const auto from = make_audio({.format = f, .signal = Signal::Noise, .seconds = seconds, .rate = 44100});
        std::filesystem::copy_file(from, dir / name);
        return bytes_of(dir / name);
    };
    copy(AudioFormat::Wav, "tone.wav");
    copy(AudioFormat::WavFloat, "float.wav");
    const std::string mp3 = copy(AudioFormat::Mp3, "tone.mp3");
    copy(AudioFormat::Flac, "tone.flac");
    copy(AudioFormat::Ogg, "tone.ogg");
    copy(AudioFormat::M4a, "tone.m4a");
    const std::string wav = bytes_of(dir / "tone.wav");
    dir.write("wav-named.mp3", wav);
    dir.write("mp3-named.wav", mp3);
    dir.write("half.wav", wav.substr(0, wav.size() / 2));
    dir.write("header-only.wav", wav.substr(0, 200));
    dir.write("half.mp3", mp3.substr(0, mp3.size() / 2));
    dir.write("start.mp3", mp3.substr(0, 300));
    dir.write("empty.wav", "");
    dir.write("empty.mp3", "");
    dir.write("text.mp3", "not audio\n");
    dir.write("text.wav", "RIFF but no more\n");
    dir.write("plain.wav", pcm_wav(176400, 176400));       // one second, as stated
    dir.write("no-audio.wav", pcm_wav(0, 0));              // a header and no sound
    dir.write("claims-more.wav", pcm_wav(176400 * 4, 176400));  // four seconds stated, one there
    dir.write("cut-at-data.wav", pcm_wav(176400, 0));      // a second stated, none there
    dir.write("part-frame.wav", pcm_wav(2, 2));            // half a stereo frame
    dir.write("mono-8k.wav", pcm_wav(16000, 16000, 1, 8000));
    struct Case {
        const char* file;
        std::optional<double> seconds;  // when playable: its length, if known
        const char* error;              // else why not
    };
    constexpr std::optional<double> kNoLength;
    const Case cases[] = {
        {"tone.wav", 2, nullptr},
        {"float.wav", 2, nullptr},
        {"tone.mp3", 2.037551, nullptr},
        {"tone.flac", 2, nullptr},
        {"tone.ogg", 2, nullptr},
        {"tone.m4a", 2, nullptr},
        {"wav-named.mp3", 2, nullptr},
        {"mp3-named.wav", 2.037551, nullptr},
        {"half.wav", 0.999887, nullptr},
        {"header-only.wav", 0.000884, nullptr},
        {"half.mp3", 2.037551, nullptr},
        {"start.mp3", kNoLength, "Not playable: Invalid argument"},
        {"empty.wav", kNoLength, "Not playable: Invalid data found when processing input"},
        {"empty.mp3", kNoLength, "Not playable: Invalid argument"},
        {"text.mp3", kNoLength, "Not playable: Invalid argument"},
        {"text.wav", kNoLength, "Not playable: Invalid data found when processing input"},
        {"plain.wav", 1, nullptr},
        {"no-audio.wav", kNoLength, nullptr},
        {"claims-more.wav", 1, nullptr},
        {"cut-at-data.wav", kNoLength, nullptr},
        {"part-frame.wav", 0.000023, nullptr},
        {"mono-8k.wav", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = check_playable(dir / c.file);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(r->has_value(), c.seconds.has_value());
        if (c.seconds) EXPECT_DOUBLE_EQ(**r, *c.seconds);
    }
}

// Bytes this process has read so far (every thread; the test runs alone).
uint64_t bytes_read_by_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// A scan checks every file of a long playlist, most of them WAV files on a
// share: a plain WAV's header says all the check needs, so the check reads
// about its first buffer, not the first 32 packets of its sound.
TEST(CheckPlayable, APlainWavIsCheckedFromItsHeaderWithoutReadingItsSound) {
    const auto wav = make_audio({.format = AudioFormat::Wav, .signal = Signal::Noise, .seconds = 60, .rate = 48000});
    const uint64_t before = bytes_read_by_process();
    auto r = check_playable(wav);
    const uint64_t read = bytes_read_by_process() - before;
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_DOUBLE_EQ(r->value_or(0), 60.0);
    EXPECT_LT(read, 200u * 1024);
}

TEST(DecodeAudioFile, ResolvesThroughTheAudioFolder) {
    test::TempDir dir;
    auto tone = make_audio({.format = AudioFormat::Wav, .seconds = 0.5});
    std::filesystem::copy_file(tone, dir / "Jingle1.wav");
    paths::set_audio_folder(dir.path().string());
    auto bare = decode_audio_file("Jingle1.wav");
    auto windows = decode_audio_file("D:\\Old\\Jingle1.wav");  // a drive that cannot exist here
    auto playable = check_playable("Jingle1.wav");
    paths::set_audio_folder(std::nullopt);
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_EQ(bare->name, "Jingle1.wav");
    EXPECT_TRUE(windows.ok()) << windows.error();
    EXPECT_TRUE(playable.ok()) << playable.error();

    auto unreachable = decode_audio_file("D:\\Old\\Nowhere.wav");
    EXPECT_EQ(unreachable.error(), "Can't reach D:\\");
}

}  // namespace
}  // namespace vyr::engine
