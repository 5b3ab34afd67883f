// The voice-track mix player: its callback pulled by hand through the test
// device, the duck envelope, clip edges and rates, channel mapping, hard
// clipping, the position encoding and the player's state changes.
#include "audioio/mix_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "audioio/test_device.h"
#include "support/alloc_counter.h"

namespace vyr::audioio {
namespace {

// A clip whose frame f holds the value f (wrapped into 16 bits), so the
// frame heard at any moment can be read back from the output.
MixClip counting_clip(uint64_t frames, uint64_t channels, uint32_t rate, double start = 0.0) {
    // Samples are interleaved and channel c is raised by 1000, so frame 1 of a stereo clip holds 1
    // and 1001. The highest value is 29999 plus 1000 for each channel after the first, which fits
    // 16 bits for up to three channels.
    std::vector<int16_t> s(frames * channels);
    for (uint64_t f = 0; f < frames; ++f)
        for (uint64_t c = 0; c < channels; ++c) s[f * channels + c] = int16_t(f % 30000 + c * 1000);
    MixClip clip;
    clip.samples = engine::SharedArray<int16_t>::copy_of(s);
    clip.channels = channels;
    clip.first_frame = 0;
    clip.end_frame = frames;
    clip.start = start;
    clip.rate = rate;
    return clip;
}

// A flat level turns the output into a direct reading of the gain: 16384 / 32768 is heard as 0.5.
// The rate is fixed at 48000, so 480 frames last 0.01 s.
MixClip constant_clip(uint64_t frames, int16_t value, double start, uint64_t channels = 1) {
    MixClip clip;
    clip.samples = engine::SharedArray<int16_t>::copy_of(std::vector<int16_t>(frames * channels, value));
    clip.channels = channels;
    clip.end_frame = frames;
    clip.start = start;
    clip.rate = 48000;
    return clip;
}

// The device must be added before the player is opened, because opening looks it up by name. The
// system is declared first so that it is destroyed after the player that was opened on it.
struct Rig {
    TestAudioSystem system;
    MixPlayer player;
    explicit Rig(uint16_t channels = 2, uint32_t rate = 48000) {
        system.add_output_device("Preview", StreamConfig{rate, channels, SampleFormat::F32, std::nullopt});
        player = open_mix_player(system, "Preview");
    }
    TestOutputStream& stream() { return *system.output_stream("Preview"); }
};

// The encoding is whole milliseconds plus 1,000,000,000, so -2.5 s becomes 999,997,500. Times at
// or below -1,000,000 s and NaN give 0, and times too large for 64 bits saturate.
TEST(MixPosition, EncodesMillisecondsOffsetSoNegativeTimesFit) {
    struct Case {
        double seconds;
        uint64_t value;
    };
    const Case cases[] = {
        {0.0, 1'000'000'000},       {2.5, 1'000'002'500},  {-2.5, 999'997'500},
        {-1'000'000.0, 0},          {-5'000'000.0, 0},     {1e20, UINT64_MAX},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_mix_position(c.seconds), c.value) << c.seconds;
    EXPECT_DOUBLE_EQ(decode_mix_position(encode_mix_position(-12.345)), -12.345);
    // play_mix publishes without the floor: far negative times become 0.
    EXPECT_EQ(encode_mix_position_unfloored(-2'000'000.0), 0u);
    EXPECT_EQ(encode_mix_position_unfloored(-10.0), 999'990'000u);
}

// Halfway down the ramp, at 1.85 s, half of the 0.75 drop has been applied: 1 - 0.375 = 0.625. The
// ramp after the interval mirrors it, giving the same factor at 4.15 s.
TEST(MixDuck, RampsOverPointThreeSecondsAndTheDeepestIntervalWins) {
    MixClip clip;
    clip.duck_gain = 0.25f;
    EXPECT_FLOAT_EQ(clip_duck_factor(clip, 1.0), 1.0f) << "no intervals: never ducked";
    clip.duck = {{2.0, 4.0}};
    const std::pair<double, float> table[] = {
        {1.0, 1.0f},  {1.7, 1.0f},   {1.85, 0.625f}, {2.0, 0.25f},  {3.0, 0.25f},
        {4.0, 0.25f}, {4.15, 0.625f}, {4.3, 1.0f},   {5.0, 1.0f},
    };
    for (const auto& [t, g] : table) EXPECT_NEAR(clip_duck_factor(clip, t), g, 1e-5) << t;
    // At 3.5 s both intervals ask for 0.25; multiplying them would give 0.0625.
    clip.duck = {{2.0, 4.0}, {3.0, 5.0}};
    EXPECT_FLOAT_EQ(clip_duck_factor(clip, 3.5), 0.25f) << "overlaps do not compound";
    // The NaN pair stands first, so a factor it spoiled would carry over into the valid interval.
    clip.duck = {{std::nan(""), std::nan("")}, {2.0, 4.0}};
    EXPECT_FLOAT_EQ(clip_duck_factor(clip, 3.0), 0.25f) << "a NaN interval is ignored";
}

TEST(MixCallback, A44100ClipOnA48000DeviceKeepsItsSpeed) {
    Rig rig(1, 48000);
    play_mix(rig.player, {counting_clip(44100 * 2, 1, 44100)}, 0.0, 10.0);
    std::vector<float> out;
    for (int i = 0; i < 100; ++i) {
        auto b = rig.stream().pull(480);
        out.insert(out.end(), b.begin(), b.end());
    }
    ASSERT_EQ(out.size(), 48000u);
    // Output frame 12345 falls at clip frame 11341.97, cut to 11341. The tolerance of just over
    // one step accepts the neighbouring frame when the summed timeline rounds the other way.
    for (size_t n : {size_t(0), size_t(1), size_t(12345), size_t(47999)}) {
        const uint64_t expect = uint64_t(double(n) / 48000.0 * 44100.0);
        EXPECT_NEAR(out[n] * 32768.0f, float(expect % 30000), 1.01f) << n;
    }
    // One second of timeline has passed, and the clip advanced 44,100 frames.
    EXPECT_NEAR(rig.player.position_seconds(), 1.0, 0.0015);
    auto next = rig.stream().pull(1);
    EXPECT_NEAR(next[0] * 32768.0f, float(44100 % 30000), 1.01f);
}

TEST(MixCallback, ClipSoundsFromItsStartUpToItsEndExclusive) {
    Rig rig(1, 48000);
    // 0.01 s = 480 frames long, starting 480 frames into the timeline.
    play_mix(rig.player, {constant_clip(480, 16384, 0.01)}, 0.0, 1.0);
    std::vector<float> out;
    for (int i = 0; i < 3; ++i) {
        auto b = rig.stream().pull(480);
        out.insert(out.end(), b.begin(), b.end());
    }
    // The timeline adds 1/48000 per frame, so frame 480 lies a hair
    // before 0.01 s.
    EXPECT_EQ(out[479], 0.0f) << "before the start";
    // Frames 481, 958 and 962 are read instead of the exact edges at 480 and 960, where the
    // accumulated time may fall on either side.
    EXPECT_FLOAT_EQ(out[481], 0.5f);
    EXPECT_FLOAT_EQ(out[958], 0.5f);
    EXPECT_EQ(out[962], 0.0f) << "after the end";
    play_mix(rig.player, {constant_clip(480, 16384, 0.01)}, 0.01, 1.0);
    EXPECT_FLOAT_EQ(rig.stream().pull(1)[0], 0.5f) << "from exactly the start";
    play_mix(rig.player, {constant_clip(480, 16384, 0.01)}, 0.02, 1.0);
    EXPECT_EQ(rig.stream().pull(1)[0], 0.0f) << "at exactly start + length it is silent";

    // With unsigned arithmetic, 200 - 300 would wrap to an enormous length and the clip would
    // sound; the reversed range has to count as empty.
    MixClip never = constant_clip(480, 16384, 0.0);
    never.first_frame = 300;
    never.end_frame = 200;
    play_mix(rig.player, {never}, 0.0, 1.0);
    for (float v : rig.stream().pull(480)) ASSERT_EQ(v, 0.0f) << "end before first never sounds";
}

TEST(MixCallback, HardClipsAndDucksAndMapsChannels) {
    {
        Rig rig(2);
        // The sum is about 1.99994 before clipping, and about -2.0 for the negative pair below.
        play_mix(rig.player, {constant_clip(4800, 32767, 0.0), constant_clip(4800, 32767, 0.0)}, 0.0, 1.0);
        auto b = rig.stream().pull(4);
        for (float v : b) EXPECT_EQ(v, 1.0f) << "two full-scale clips clip to 1.0";
        play_mix(rig.player, {constant_clip(4800, -32768, 0.0), constant_clip(4800, -32768, 0.0)}, 0.0, 1.0);
        for (float v : rig.stream().pull(4)) EXPECT_EQ(v, -1.0f);
    }
    {
        Rig rig(2);
        // The clip covers -1.0 s to 1.0 s, so it is already sounding when play starts at -0.3 s,
        // and any change in level comes from the duck alone: 0.5 * 0.1 = 0.05.
        MixClip music = constant_clip(96000, 16384, -1.0);
        music.duck = {{0.0, 10.0}};
        music.duck_gain = 0.1f;
        play_mix(rig.player, {music}, -0.3, 1.0);
        auto at_ramp_start = rig.stream().pull(1);
        EXPECT_NEAR(at_ramp_start[0], 0.5f, 1e-6) << "full level at from - 0.3";
        // The 0.3 s ramp is 14400 frames, one of which was pulled above.
        rig.stream().pull(14400 - 1);  // to t = 0
        auto ducked = rig.stream().pull(1);
        EXPECT_NEAR(ducked[0], 0.05f, 1e-4) << "duck gain at from";
        EXPECT_NEAR(ducked[1], 0.05f, 1e-4) << "a mono clip feeds both channels";
    }
    {
        Rig rig(1);
        play_mix(rig.player, {counting_clip(100, 2, 48000)}, 0.0, 1.0);
        auto b = rig.stream().pull(3);
        // Averaging the two channels would give 502 here, from 2 and 1002.
        EXPECT_NEAR(b[2] * 32768.0f, 2.0f, 0.01f) << "a stereo clip on a mono device: its first channel only";
    }
    {
        Rig rig(6);
        play_mix(rig.player, {counting_clip(100, 2, 48000)}, 0.0, 1.0);
        auto b = rig.stream().pull(2);
        // Output is interleaved six to a frame, so index 6 is channel 0 of the second frame, where
        // the clip holds 1 and 1001.
        EXPECT_NEAR(b[6] * 32768.0f, 1.0f, 0.01f);
        EXPECT_NEAR(b[7] * 32768.0f, 1001.0f, 0.01f);
        for (int c = 2; c < 6; ++c) EXPECT_EQ(b[6 + c], 0.0f) << "channel " << c;
    }
}

TEST(MixCallback, BusyLockGivesSilenceAndHoldsTheTimeline) {
    Rig rig(1);
    play_mix(rig.player, {constant_clip(48000, 8192, 0.0)}, 0.0, 1.0);
    {
        // The guard must also cover the read of the time below, and its scope must end before the
        // next pull, which is expected to sound.
        std::lock_guard held(rig.player.state->lock);
        for (float v : rig.stream().pull(480)) ASSERT_EQ(v, 0.0f);
        EXPECT_EQ(rig.player.state->state.time, 0.0);
    }
    // The clip starts from its first frame, as the silent pull used up none of the timeline.
    auto b = rig.stream().pull(480);
    EXPECT_FLOAT_EQ(b[0], 0.25f);
    EXPECT_NEAR(rig.player.position_seconds(), 0.01, 1e-3);
}

TEST(MixCallback, StopsAtTheEndAndNeverAllocates) {
    Rig rig(2);
    // The clip itself is over by 1.0 s, so the silence here is no proof of the stop; the playing
    // flag below is.
    play_mix(rig.player, {constant_clip(48000, 8192, 0.0)}, 3.0, 3.0);
    auto b = rig.stream().pull(480);
    for (float v : b) ASSERT_EQ(v, 0.0f);
    EXPECT_FALSE(rig.player.is_playing()) << "from >= to stops in the first callback";
    EXPECT_DOUBLE_EQ(rig.player.position_seconds(), 3.0);

    // The play ends after 0.005 s, or 240 frames, inside a single pull. Frames 239 and 241
    // straddle that end, and their indexes are doubled for stereo.
    play_mix(rig.player, {constant_clip(48000, 8192, 0.0)}, 0.0, 0.005);
    // Opened after play_mix, so that building the clip is not counted. The measured pull crosses
    // the end, which covers the stop as well as the mixing.
    test::AllocationScope scope;
    b = rig.stream().pull(480);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_FLOAT_EQ(b[2 * 239], 0.25f);
    EXPECT_EQ(b[2 * 241], 0.0f) << "silent past the end";
    EXPECT_FALSE(rig.player.is_playing());
}

TEST(MixPlayerState, PlayStopAndAddActOnTheCellsWithOrWithoutAStream) {
    TestAudioSystem system;
    // An empty name means no preview output was asked for, so it yields neither a stream nor an
    // error, unlike the unknown name below.
    MixPlayer none = open_mix_player(system, "");
    EXPECT_FALSE(none.stream);
    EXPECT_FALSE(none.error);
    MixPlayer missing = open_mix_player(system, "Nowhere");
    EXPECT_FALSE(missing.stream);
    EXPECT_EQ(missing.error, "Preview output \"Nowhere\" not found");
    EXPECT_EQ(missing.device_name, "Nowhere");

    // No callback ever runs for this player, so the position read back must have been published by
    // play_mix itself.
    play_mix(missing, {constant_clip(480, 1, 0.0)}, -10.0, 5.0);
    EXPECT_TRUE(missing.is_playing());
    EXPECT_DOUBLE_EQ(missing.position_seconds(), -10.0);
    add_mix_clip(missing, constant_clip(48000, 1, 7.0));
    // The added clip starts at 7.0 s and lasts 48000 / 48000 = 1 s, beyond the 5.0 s end given to
    // play_mix.
    EXPECT_DOUBLE_EQ(missing.state->state.end, 8.0) << "a clip ending after the end lengthens the play";
    EXPECT_EQ(missing.state->state.clips.size(), 2u);
    stop_mix(missing);
    EXPECT_FALSE(missing.is_playing());
    EXPECT_EQ(missing.state->state.clips.size(), 2u) << "a stop keeps the clips";
}

}  // namespace
}  // namespace vyr::audioio
