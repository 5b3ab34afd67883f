// The test device itself: device lists, defaults, opens that fail on
// purpose, callbacks driven by hand with the fake clock.
#include <gtest/gtest.h>

#include <vector>

#include "audioio/test_device.h"

namespace vyr::audioio {
namespace {

TEST(TestDevice, ListsDevicesInOrderWithDefaultsAndConfigs) {
    TestAudioSystem sys;
    EXPECT_FALSE(sys.default_output_device().has_value()) << "no device at all";
    // The first device added becomes the default. The names are out of alphabetical order to show
    // that the list keeps the order of adding.
    sys.add_output_device("B out", {44100, 2, SampleFormat::I16, std::nullopt});
    sys.add_input_device("Mic", {48000, 1, SampleFormat::F32, std::nullopt});
    sys.add_output_device("A out", {48000, 6, SampleFormat::F32, std::nullopt});

    auto outs = sys.output_devices();
    ASSERT_TRUE(outs.ok());
    ASSERT_EQ(outs->size(), 2u);
    EXPECT_EQ((*outs)[0].name, "B out");
    EXPECT_EQ((*outs)[1].name, "A out");
    EXPECT_EQ(sys.input_devices()->at(0).name, "Mic");
    EXPECT_EQ(sys.default_output_device()->name, "B out");
    EXPECT_EQ(sys.default_input_device()->name, "Mic");
    EXPECT_EQ(sys.default_output_config((*outs)[1])->channels, 6);
    // Asking for the output settings of an input device is an error, not an empty answer.
    EXPECT_FALSE(sys.default_output_config(*sys.default_input_device()).ok());

    sys.set_default_output("A out");
    EXPECT_EQ(sys.default_output_device()->name, "A out");
    // Devices can be present without any of them being the default.
    sys.set_default_output(std::nullopt);
    EXPECT_FALSE(sys.default_output_device().has_value());
    // Done after the listing checks, because from here on the listing fails.
    sys.fail_enumeration("no devices today");
    EXPECT_EQ(sys.output_devices().error(), "no devices today");
    EXPECT_EQ(sample_format_name(SampleFormat::U24), "U24");
}

TEST(TestDevice, PullRunsTheCallbackAndMovesTheClock) {
    TestAudioSystem sys;
    sys.add_output_device("Out", {48000, 2, SampleFormat::F32, std::nullopt});
    auto dev = *sys.default_output_device();
    std::vector<uint64_t> times;
    const uint64_t t0 = sys.fake_clock().now();
    ClockSource clock = sys.clock();
    auto stream = sys.open_output(
        dev, {48000, 2, SampleFormat::F32, 480u},
        [&](float* out, size_t frames) {
            // Records the time at which the callback runs, which is before the clock moves on for
            // that block.
            times.push_back(clock.now());
            // Samples are interleaved, two for each frame, so 480 frames end with the value 959.
            for (size_t i = 0; i < frames * 2; ++i) out[i] = float(i);
        },
        nullptr);
    ASSERT_TRUE(stream.ok());
    auto* s = sys.output_stream("Out");
    ASSERT_NE(s, nullptr);
    auto block = s->pull(480);
    ASSERT_EQ(block.size(), 960u);
    EXPECT_EQ(block[959], 959.0f);
    // With false the clock stands still, so the next pull sees the same time.
    s->pull(96, false);
    s->pull(96);
    EXPECT_EQ(times, (std::vector<uint64_t>{t0, t0 + 10'000'000, t0 + 10'000'000}));
    // The clock counts nanoseconds: 480 frames at 48000 Hz are 10 ms and the final 96 are 2 ms,
    // while the pull between them adds nothing.
    EXPECT_EQ(sys.fake_clock().now(), t0 + 12'000'000);
    // The handle from open_output owns the stream, so s must not be used after this. The count of
    // opened outputs is a running total and does not go down on closing.
    stream->reset();
    EXPECT_EQ(sys.output_stream("Out"), nullptr) << "closed streams are gone";
    EXPECT_EQ(sys.outputs_opened(), 1u);
}

TEST(TestDevice, OpensFailOnRequestAndErrorsReachTheCallback) {
    TestAudioSystem sys;
    sys.add_output_device("Out", {48000, 2, SampleFormat::F32, std::nullopt});
    sys.add_input_device("In", {48000, 1, SampleFormat::F32, std::nullopt});
    const Device out = *sys.default_output_device();
    // The callbacks can be null in these opens because each one is refused before there is a
    // stream to run them.
    sys.only_rates("Out", {48000});
    EXPECT_EQ(sys.open_output(out, {44100, 2, SampleFormat::F32, {}}, nullptr, nullptr).error(),
              "Invalid sample rate");
    sys.refuse_fixed_buffer("Out");
    EXPECT_FALSE(sys.open_output(out, {48000, 2, SampleFormat::F32, 256u}, nullptr, nullptr).ok());
    sys.fail_open("Out", "Device busy");
    EXPECT_EQ(sys.open_output(out, {48000, 2, SampleFormat::F32, {}}, nullptr, nullptr).error(), "Device busy");
    // Clears only the forced failure. The limits on rate and buffer size still apply, so the next
    // open uses 48000 and leaves the buffer size to the device.
    sys.fail_open("Out", std::nullopt);

    std::vector<std::string> errors;
    auto s = sys.open_output(out, {48000, 2, SampleFormat::F32, {}}, nullptr,
                             [&](const StreamError& e) { errors.emplace_back(e.text); });
    ASSERT_TRUE(s.ok());
    sys.output_stream("Out")->raise_error("gone", true);
    EXPECT_EQ(errors, std::vector<std::string>{"gone"});

    // Input streams hand the pushed frames to their callback.
    size_t got = 0;
    auto in = sys.open_input(*sys.default_input_device(), {48000, 1, SampleFormat::F32, {}},
                             [&](const float*, size_t frames) { got += frames; }, nullptr);
    ASSERT_TRUE(in.ok());
    std::vector<float> samples(300, 0.1f);
    sys.input_stream("In")->push(samples);
    // With one channel, 300 samples are 300 frames; the callback is given frames, not samples.
    EXPECT_EQ(got, 300u);
}

}  // namespace
}  // namespace vyr::audioio
