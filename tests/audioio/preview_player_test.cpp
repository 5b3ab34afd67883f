// The production preview player: the callback body pulled by hand through
// the test device, the plan's rule (segments, fades, gain, channels, rate
// step, the end), the busy lock, and opening the preview device.
#include "audioio/preview_player.h"

#include <gtest/gtest.h>

#include "audioio/test_device.h"
#include "support/alloc_counter.h"

namespace vyr::audioio {
namespace {

// Segments are half-open [start, end) ranges of frames in the sample data, while a play position
// counts frames along the joined segments. Samples are interleaved, so four values with two
// channels make two frames.
editor::PreviewPlan plan_of(std::vector<int16_t> samples, uint64_t channels, uint32_t rate,
                            std::vector<std::pair<uint64_t, uint64_t>> segments) {
    editor::PreviewPlan p;
    // Counts samples over all channels, not frames.
    p.sample_count = samples.size();
    p.samples = engine::SharedArray<int16_t>::copy_of(samples);
    p.channels = channels;
    p.sample_rate = rate;
    p.segments = std::move(segments);
    return p;
}

// Sample value i at frame i (mono), so a rendered value names its frame.
std::vector<int16_t> ramp(size_t frames) {
    std::vector<int16_t> v(frames);
    // Values past 32767 wrap to negative, so a longer ramp names its frame only in the lower part,
    // which is where the tests look.
    for (size_t i = 0; i < frames; ++i) v[i] = int16_t(i);
    return v;
}

// Members are destroyed in reverse order, so the player lets go of its stream before the test
// system that opened it goes away.
struct Rig {
    TestAudioSystem system;
    PreviewPlayer player = new_preview_player();
    explicit Rig(StreamConfig config = {48000, 2}) {
        system.add_output_device("Phones", config);
        // pull looks the stream up by this name and uses it unchecked, so a test depends on the
        // open succeeding here.
        EXPECT_TRUE(build_preview_stream(system, player, "Phones"));
    }
    std::span<const float> pull(size_t frames) { return system.output_stream("Phones")->pull(frames); }
};

TEST(PreviewPlayer, PlaysTheSegmentsAndStopsAtTheEnd) {
    Rig rig({1000, 1});
    // Position 120 uses up the 100 frames of the first segment and lands 20 into the second, at
    // data frame 300 + 20 = 320.
    play_preview(rig.player, plan_of(ramp(400), 1, 1000, {{100, 200}, {300, 350}}), 120);
    EXPECT_TRUE(rig.player.is_playing());
    EXPECT_EQ(rig.player.published_position(), 120u);
    auto out = rig.pull(10);
    EXPECT_FLOAT_EQ(out[0], 320.0f / 32768);
    EXPECT_FLOAT_EQ(out[9], 329.0f / 32768);
    EXPECT_EQ(rig.player.published_position(), 130u);
    out = rig.pull(30);  // 20 frames left, then silence
    EXPECT_FLOAT_EQ(out[19], 349.0f / 32768);
    EXPECT_EQ(out[20], 0.0f);
    // The end is at 100 + 50 = 150 frames; the position stays there instead of going back to 0.
    EXPECT_FALSE(rig.player.is_playing());
    EXPECT_EQ(rig.player.published_position(), 150u);
}

TEST(PreviewPlayer, FadesAndGain) {
    Rig rig({1000, 1});
    // 16384 / 32768 is 0.5, so with a gain of 2 the unfaded level is 1.0.
    auto plan = plan_of(std::vector<int16_t>(1000, 16384), 1, 1000, {{0, 1000}});
    plan.fade_in_frames = 100;
    plan.fade_out_frames = 100;
    plan.gain = 2.0f;
    play_preview(rig.player, plan, 0);
    auto out = rig.pull(1000);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    // The fade in scales by position / 100, so position 50 gives half level. The fade out scales
    // by the frames left / 100: position 900 has 100 left and is still at full level, 999 has one
    // left and gives 0.01.
    EXPECT_FLOAT_EQ(out[50], 0.5f);
    EXPECT_FLOAT_EQ(out[900], 1.0f);
    EXPECT_FLOAT_EQ(out[999], 0.01f);
}

TEST(PreviewPlayer, ChannelsFanOutOrStaySilent) {
    Rig six({1000, 6});
    play_preview(six.player, plan_of({1000, 2000, 1000, 2000}, 2, 1000, {{0, 2}}), 0);
    auto out = six.pull(1);
    EXPECT_FLOAT_EQ(out[0], 1000.0f / 32768);
    EXPECT_FLOAT_EQ(out[1], 2000.0f / 32768);
    for (int c = 2; c < 6; ++c) EXPECT_EQ(out[c], 0.0f);

    // One frame of the stereo plan is still unplayed; playing again replaces it and starts from
    // the given position. A mono plan is copied to each output channel, whereas the stereo plan
    // filled just the first two.
    play_preview(six.player, plan_of({3000, 3000}, 1, 1000, {{0, 2}}), 0);
    out = six.pull(1);
    for (int c = 0; c < 6; ++c) EXPECT_FLOAT_EQ(out[c], 3000.0f / 32768) << c;
}

TEST(PreviewPlayer, StepsByTheRateRatioWithoutResampling) {
    Rig rig({48000, 1});
    play_preview(rig.player, plan_of(ramp(44100), 1, 44100, {{0, 44100}}), 0);
    const auto out = rig.pull(48000);
    // 0.91875 plan frames per device frame: frame 12 of the device is plan frame 11.
    EXPECT_FLOAT_EQ(out[12], 11.0f / 32768);
    // A second of the plan lasts a second of the device (give or take the
    // rounding of the step).
    EXPECT_NEAR(double(rig.player.published_position()), 44100.0, 1.0);
    // Two more device frames move 1.8375 plan frames, enough to pass the end even if rounding left
    // the position a whole frame short.
    rig.pull(2);
    EXPECT_FALSE(rig.player.is_playing());
}

TEST(PreviewPlayer, EdgesOfPlay) {
    Rig rig({1000, 1});
    play_preview(rig.player, plan_of(ramp(10), 1, 1000, {{0, 10}}), 50);  // beyond the total
    rig.pull(4);
    // The start is not clamped to the total of 10: the first pull finds nothing there, stops, and
    // leaves the position at 50.
    EXPECT_FALSE(rig.player.is_playing());
    EXPECT_EQ(rig.player.published_position(), 50u);

    play_preview(rig.player, plan_of(ramp(10), 1, 1000, {}), 0);  // nothing to play
    EXPECT_EQ(rig.pull(4)[0], 0.0f);
    EXPECT_FALSE(rig.player.is_playing());

    play_preview(rig.player, plan_of(ramp(10), 1, 1000, {{0, 10}}), 2);
    stop_preview(rig.player);
    // Stopping takes effect at once, without waiting for a callback.
    EXPECT_FALSE(rig.player.is_playing());
    EXPECT_EQ(rig.pull(2)[0], 0.0f);
    play_preview(rig.player, plan_of(ramp(10), 1, 1000, {{5, 10}}), 1);
    EXPECT_FLOAT_EQ(rig.pull(1)[0], 6.0f / 32768);

    // A replaced plan keeps the position; with nothing to replace it is dropped.
    replace_preview_plan(rig.player, plan_of(std::vector<int16_t>(10, 77), 1, 1000, {{0, 10}}));
    // The last pull moved the position from 1 to 2, and the new plan goes on from there.
    EXPECT_FLOAT_EQ(rig.pull(1)[0], 77.0f / 32768);
    EXPECT_EQ(rig.player.published_position(), 3u);
    PreviewPlayer idle = new_preview_player();
    replace_preview_plan(idle, plan_of(ramp(3), 1, 1000, {{0, 3}}));
    EXPECT_FALSE(idle.shared->state.plan);
}

TEST(PreviewPlayer, BusyLockGivesSilenceAndPublishesNothing) {
    Rig rig({1000, 1});
    play_preview(rig.player, plan_of(std::vector<int16_t>(100, 500), 1, 1000, {{0, 100}}), 10);
    {
        // The lock is held on the same thread that pulls, so the callback has to give up when it
        // can't get the lock; waiting for it would hang the test.
        std::lock_guard held(rig.player.shared->lock);
        const auto out = rig.pull(5);
        for (float v : out) EXPECT_EQ(v, 0.0f);
    }
    // The five silent frames delay the sound rather than skip any of it.
    EXPECT_EQ(rig.player.published_position(), 10u);
    EXPECT_FLOAT_EQ(rig.pull(1)[0], 500.0f / 32768);
}

TEST(PreviewPlayer, CallbackAllocatesNothing) {
    Rig rig({48000, 2});
    // The 51 pulls of 512 frames cover about 23990 plan frames, so they cross from the first
    // segment to the second at 20000 and stay short of the end at 38000.
    play_preview(rig.player, plan_of(std::vector<int16_t>(2 * 48000, 100), 2, 44100, {{0, 20000}, {30000, 48000}}), 0);
    // Pulled once before counting starts, so that one-time setup is not charged to the callback.
    rig.pull(512);
    test::AllocationScope scope;
    for (int k = 0; k < 50; ++k) rig.pull(512);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

TEST(PreviewPlayer, OpeningTheDevice) {
    TestAudioSystem system;
    system.add_output_device("Main");
    system.add_output_device("Odd", {48000, 2, SampleFormat::I24});
    system.add_output_device("Broken");
    system.fail_open("Broken", "Device unavailable");
    struct Case {
        std::string name;
        std::string error;
    };
    const Case cases[] = {
        {"Nowhere", "Preview output \"Nowhere\" not found"},
        {"(SYSTEM DEFAULT)", "Preview output \"(SYSTEM DEFAULT)\" not found"},
        {"Odd", "Preview output format I24 isn't supported"},
        {"Broken", "Can't open the preview output: Device unavailable"},
    };
    for (const auto& c : cases) {
        PreviewPlayer p = new_preview_player();
        auto r = build_preview_stream(system, p, c.name);
        EXPECT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error);
        // The error text is both returned and kept in the player, and the name asked for is
        // recorded even though no stream was opened.
        EXPECT_EQ(p.error, c.error);
        EXPECT_FALSE(p.stream);
        EXPECT_EQ(p.device, c.name);
    }
    PreviewPlayer p = new_preview_player();
    follow_preview_device(system, p, "(system default)");
    EXPECT_TRUE(p.stream);
    EXPECT_EQ(system.output_stream("Main")->config().sample_rate, 48000u);
    follow_preview_device(system, p, "");
    EXPECT_FALSE(p.stream);
    follow_preview_device(system, p, "Nowhere");
    // Taken after the first failed try, so the comparison covers the repeated call alone.
    const size_t opened = system.outputs_opened();
    follow_preview_device(system, p, "Nowhere");  // not tried again until the setting changes
    EXPECT_EQ(system.outputs_opened(), opened);
    EXPECT_TRUE(p.error);
}

}  // namespace
}  // namespace vyr::audioio
