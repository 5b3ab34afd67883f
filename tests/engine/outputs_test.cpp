// Opening the outputs on the test device: the deck table, the fallbacks,
// the stream-error log, and the CallbackMonitor timed with the fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audioio/test_device.h"
#include "engine/outputs.h"

namespace vyr::engine {
namespace {

using audioio::SampleFormat;
using audioio::StreamConfig;
using audioio::TestAudioSystem;

// The two configurations differ in rate and sample format, so a description or stream config shows
// which device's own settings were used. The empty buffer field is what a description prints as
// "buffer Default".
const StreamConfig k48{48000, 2, SampleFormat::F32, std::nullopt};
const StreamConfig k44{44100, 2, SampleFormat::I16, std::nullopt};

// Pads a short list to the seven output keys (port1..port4, pl_a, pl_b, box), so a test names only
// the leading ones it needs. Padded entries are empty strings, which mean the main output.
std::vector<std::string> outputs_setting(std::vector<std::string> v) {
    v.resize(7);
    return v;
}

// The default device "Speakers" plus "Desk A", "Desk B".
struct Devices {
    TestAudioSystem system;
    Devices() {
        system.add_output_device("Speakers", k48);
        system.add_output_device("Desk A", k44);
        system.add_output_device("Desk B", k48);
    }
};

// ---- The set and its deck table ---------------------------------------------

TEST(OpenAudioOutputs, DeckTableFollowsTheOutputKeys) {
    // Each row gives a setting and the whole set it must produce. Deck entries are indices into
    // the opened outputs, 0 being the main one. Decks 0 to 3 follow the four ports, 4 to 6 follow
    // pl_a, and 7 to 14 follow box. A pl_b device is opened too, but no deck starts on it: in the
    // third row "Desk A" is output 2, yet the table never holds a 2.
    struct Case {
        const char* what;
        std::vector<std::string> setting;  // port1..port4, pl_a, pl_b, box
        std::vector<std::string> names;    // outputs opened, main first
        std::array<size_t, 15> decks;
        // One entry per key that failed, in key order and not merged: "Nope" on port 1 and port 3
        // appears twice.
        std::vector<std::string> failed;
    };
    const std::vector<Case> cases = {
        {"all blank: everything on the main output", {}, {""}, {}, {}},
        {"port 1 and playlist fader 1 share a device, opened once",
         {"Desk A", "", "", "", "Desk A"},
         {"", "Desk A"},
         {1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"names are trimmed; box and fader 2 on their own device",
         {"", " Desk B ", "", "", "", "Desk A", "\tDesk B"},
         {"", "Desk B", "Desk A"},
         {0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
         {}},
        {"a missing device leaves its decks on the main output, once per key",
         {"Nope", "", "Nope", "", "", "", ""},
         {""},
         {},
         {"Nope", "Nope"}},
        {"matching is exact and case-sensitive", {"desk a"}, {""}, {}, {"desk a"}},
    };
    for (const Case& c : cases) {
        Devices d;
        // The capture ends before the first ASSERT below, since an early return would leave it
        // running and gtest allows only one stderr capture at a time.
        testing::internal::CaptureStderr();
        auto set = open_audio_outputs(d.system, outputs_setting(c.setting), std::nullopt, std::nullopt);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(set.ok()) << c.what << ": " << set.error();
        std::vector<std::string> names;
        for (const auto& o : set->outputs) names.push_back(o.name);
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(set->deck_output, c.decks) << c.what;
        EXPECT_EQ(set->failed_names, c.failed) << c.what;
        ASSERT_NE(set->deck_share, nullptr);
        EXPECT_EQ(set->reconnects, 0u);
        EXPECT_EQ(set->main_description, set->outputs[0].description);
        // The name appears twice in the line: once from the log's own prefix, once from the open
        // error "Nope: not found".
        for (const auto& f : c.failed) EXPECT_NE(err.find("Output " + f + ": " + f + ": not found\n"), std::string::npos) << err;
    }
}

TEST(OpenAudioOutputs, RequestedBufferAndRateAndTheDescription) {
    struct Case {
        std::optional<uint32_t> buffer, rate;
        std::string description;
    };
    // The last row asks for rate 0, which counts as no request when opening: the device's 48000 Hz
    // stays. The set still records the 0 as it was given.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "48000 Hz, 2 ch, F32, buffer Default"},
        {480u, 44100u, "44100 Hz, 2 ch, F32, buffer Fixed(480)"},
        {1234u, 0u, "48000 Hz, 2 ch, F32, buffer Fixed(1234)"},  // rate 0 keeps the device's
    };
    for (const Case& c : cases) {
        Devices d;
        auto set = open_audio_outputs(d.system, outputs_setting({"Desk A"}), c.buffer, c.rate);
        ASSERT_TRUE(set.ok()) << set.error();
        EXPECT_EQ(set->outputs[0].description, c.description);
        EXPECT_EQ(set->requested_buffer, c.buffer);
        EXPECT_EQ(set->requested_rate, c.rate);
        auto* main = d.system.output_stream("Speakers");
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->config().buffer_frames, c.buffer);
        // The mixer has to run at the rate the stream really got, not the one requested; with rate
        // 0 that is 48000.
        EXPECT_EQ(set->outputs[0].mixer->sample_rate(), main->config().sample_rate);
        // The named output keeps its own format (I16 here).
        EXPECT_NE(set->outputs[1].description.find(", I16, "), std::string::npos);
    }
}

TEST(OpenAudioOutputs, FallsBackToTheDeviceDefaultsOnce) {
    Devices d;
    // With only 48000 Hz allowed, the request for 44100 Hz must fail and force the second attempt.
    d.system.only_rates("Speakers", {48000});
    testing::internal::CaptureStderr();
    auto out = open_output_stream(d.system, "", 480u, 44100u);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out.ok()) << out.error();
    // The double space is the empty name of the main output.
    EXPECT_EQ(err, "Requested audio settings failed on  (Invalid sample rate); using device defaults\n");
    // The fallback drops both requests, not just the one that failed: the buffer of 480 frames is
    // back to Default as well.
    EXPECT_EQ(out->description, "48000 Hz, 2 ch, F32, buffer Default");
}

TEST(OpenAudioOutputs, FailuresOfTheMainOutput) {
    {   // No default device: one retry, then the whole set fails.
        TestAudioSystem system;
        system.add_output_device("Desk A", k48);
        system.set_default_output(std::nullopt);
        testing::internal::CaptureStderr();
        auto set = open_audio_outputs(system, outputs_setting({"Desk A"}), std::nullopt, std::nullopt);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(set.ok());
        EXPECT_EQ(set.error(), "Can't open audio device: No default output device available");
        // A single copy of this line in the whole captured text shows that the defaults were tried
        // just once.
        EXPECT_EQ(err, "Requested audio settings failed on  (No default output device available); "
                       "using device defaults\n");
        // "Desk A" exists and could be opened, but the main output comes first and its failure
        // ends the set.
        EXPECT_EQ(system.outputs_opened(), 0u) << "nothing else tried";
    }
    {   // A device that refuses every open.
        Devices d;
        d.system.fail_open("Speakers", "Device busy");
        testing::internal::CaptureStderr();
        auto set = open_audio_outputs(d.system, outputs_setting({}), std::nullopt, std::nullopt);
        // The text is dropped here, but the call is still needed to end the capture before the
        // next block starts its own.
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(set.ok());
        EXPECT_EQ(set.error(), "Can't open audio device: Device busy");
    }
    {   // A named device that is missing fails at once, without a retry.
        Devices d;
        testing::internal::CaptureStderr();
        auto out = open_output_stream(d.system, "Gone", std::nullopt, std::nullopt);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), "Gone: not found");
    }
}

TEST(OutputSet, DeckAndOutputIndicesOutOfRangeAreIgnored) {
    Devices d;
    // Main is output 0, "Desk A" 1 and "Desk B" 2. Deck 4 starts on the main output because pl_a
    // is blank, and is then moved to the device opened for pl_b.
    auto set = open_audio_outputs(d.system, outputs_setting({"Desk A", "", "", "", "", "Desk B"}),
                                  std::nullopt, std::nullopt);
    ASSERT_TRUE(set.ok());
    ASSERT_EQ(set->outputs.size(), 3u);
    set->set_deck_output(4, set->output_named("Desk B"));
    EXPECT_EQ(set->output_for_deck(4), 2u);
    // Decks run from 0 to 14 and outputs from 0 to 2, so both calls are one past the end and must
    // change nothing.
    set->set_deck_output(15, 1);  // no such deck
    set->set_deck_output(5, 3);   // no such output
    EXPECT_EQ(set->output_for_deck(5), 0u);
    EXPECT_EQ(set->output_for_deck(99), 0u);
    EXPECT_EQ(set->output_named(" Desk A "), 1u);
    // An unknown name gives the main output, the same as an empty one, so callers can't tell the
    // two apart from the index.
    EXPECT_EQ(set->output_named("Unknown"), 0u);
    EXPECT_EQ(set->output_named(""), 0u);
    // An entry beyond the open outputs is clamped to the last one.
    set->deck_output[6] = 9;
    EXPECT_EQ(set->output_for_deck(6), 2u);
}

TEST(OutputSet, ReopenReplacesAnOutputInPlace) {
    Devices d;
    auto set = open_audio_outputs(d.system, outputs_setting({"Desk A"}), 480u, std::nullopt);
    ASSERT_TRUE(set.ok());
    // An arbitrary mark, to see that the time of the last try survives the replacement of the
    // output.
    set->outputs[1].last_reopen_try = 77;
    auto* old_mixer = set->outputs[1].mixer.get();
    ASSERT_TRUE(reopen_output(d.system, *set, 1).ok());
    // The output keeps its index as well as its name, so deck table entries that hold 1 still
    // point to the same device.
    EXPECT_EQ(set->outputs[1].name, "Desk A");
    EXPECT_NE(set->outputs[1].mixer.get(), old_mixer);
    EXPECT_EQ(set->outputs[1].last_reopen_try, 77u);
    EXPECT_EQ(set->reconnects, 1u);
    // Reopening takes the buffer size from the set's stored request, as nothing passes it in
    // again.
    EXPECT_EQ(d.system.output_stream("Desk A")->config().buffer_frames, 480u);
    EXPECT_FALSE(reopen_output(d.system, *set, 5).ok());
}

TEST(FindOutputDevice, SystemDefaultAndExactNames) {
    Devices d;
    d.system.set_default_output("Desk B");
    EXPECT_EQ(find_output_device(d.system, "(system default)")->name, "Desk B");
    EXPECT_EQ(find_output_device(d.system, "Desk A")->name, "Desk A");
    // The trailing space makes this a different name: trimming belongs to the setting and to
    // output_named(), not to this search.
    EXPECT_FALSE(find_output_device(d.system, "Desk A ").has_value());
    d.system.fail_enumeration("enumeration broke");
    // A failed enumeration looks like a missing device here; only lookup_output_device() hands on
    // the reason.
    EXPECT_FALSE(find_output_device(d.system, "Desk A").has_value());
    auto looked = lookup_output_device(d.system, "Desk A");
    EXPECT_EQ(looked.error(), "enumeration broke");
}

// ---- Stream errors ------------------------------------------------------------

TEST(OutputStreamError, PrintsTheFirstFiveAndEveryThousandthNamingTheOutput) {
    Devices d;
    auto set = open_audio_outputs(d.system, outputs_setting({"Desk A"}), std::nullopt, std::nullopt);
    ASSERT_TRUE(set.ok());
    auto* stream = d.system.output_stream("Desk A");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2001; ++i) stream->raise_error("underrun");
    const std::string err = testing::internal::GetCapturedStderr();
    // Errors that print no line are counted too. Lines appear for 1 to 5 and then for counts one
    // past a multiple of 1000, so 2001 errors give seven lines.
    EXPECT_EQ(set->outputs[1].error_count->load(), 2001u);
    EXPECT_EQ(err,
              "Output Desk A: audio stream error #1: underrun\n"
              "Output Desk A: audio stream error #2: underrun\n"
              "Output Desk A: audio stream error #3: underrun\n"
              "Output Desk A: audio stream error #4: underrun\n"
              "Output Desk A: audio stream error #5: underrun\n"
              "Output Desk A: audio stream error #1001: underrun\n"
              "Output Desk A: audio stream error #2001: underrun\n");
    // The counter belongs to one output, so errors on "Desk A" leave the main one at zero.
    EXPECT_EQ(set->outputs[0].error_count->load(), 0u);
}

TEST(OutputStreamError, LinesOfTheMainOutputAndTheWindowsHint) {
    EXPECT_EQ(stream_error_line("", 1, "device gone"), "Audio: audio stream error #1: device gone");
    // The hint depends on the code turning up within the message text, here with words on both
    // sides.
    EXPECT_EQ(stream_error_line("USB", 3, "code -2004287484 seen"),
              "Output USB: audio stream error #3: code -2004287484 seen"
              " (Windows: the device was removed, reset or had its format changed)");
    EXPECT_FALSE(stream_error_line("", 6, "x").has_value());
    // 1000 itself stays silent, while 3001 below prints, being 3 x 1000 + 1.
    EXPECT_FALSE(stream_error_line("", 1000, "x").has_value());
    EXPECT_TRUE(stream_error_line("", 3001, "x").has_value());
}

// ---- CallbackMonitor ------------------------------------------------------------

struct MonitorRig {
    // Declared before the output, so it is destroyed after it and outlives the stream opened on
    // it.
    TestAudioSystem system;
    // Holds an error until the constructor opens the stream. stats() and racing() dereference it,
    // so they need a successful open.
    Result<AudioOutput> out = make_error("not opened");
    audioio::TestOutputStream* stream = nullptr;

    explicit MonitorRig(std::optional<uint32_t> buffer) {
        system.add_output_device("Speakers", k48);
        out = open_output_stream(system, "", buffer, std::nullopt);
        stream = system.output_stream("Speakers");
    }
    OutputStats& stats() { return *out->stats; }
    bool racing() { return out->race_flag->load(); }
};

TEST(CallbackMonitor, MeasuresIntervalAndFramesFromTheSecondCallback) {
    MonitorRig rig(480u);
    ASSERT_TRUE(rig.out.ok());
    EXPECT_EQ(rig.stats().interval.load(), -1);
    rig.stream->pull(480);  // 10 ms, then the clock moves on 10 ms
    EXPECT_EQ(rig.stats().interval.load(), -1) << "no interval after one callback";
    // The stamp is taken during the callback, and pull() moves the clock on afterwards by the
    // length of the audio: 480 / 48000 s = 10 ms.
    EXPECT_EQ(rig.stats().last_stamp.load(), rig.system.fake_clock().now() - 10'000'000);
    rig.stream->pull(480);
    EXPECT_EQ(rig.stats().interval.load(), 10'000'000);
    EXPECT_EQ(rig.stats().frames_per_callback.load(), 480u);
    // Each callback closes the interval before it. The first pull of 960 still measures 10 ms with
    // 480 frames; only the second sees 20 ms with 960.
    rig.stream->pull(960);
    rig.stream->pull(960);
    EXPECT_EQ(rig.stats().interval.load(), 20'000'000);
    EXPECT_EQ(rig.stats().frames_per_callback.load(), 960u);
    EXPECT_FALSE(rig.racing());
}

TEST(CallbackMonitor, CallbacksCloserThanAMillisecondCountAsOne) {
    MonitorRig rig(std::nullopt);
    rig.stream->pull(480);
    rig.stream->pull(480);
    auto& clock = rig.system.fake_clock();
    // Two pulls 0.5 ms apart look like one callback of 480 + 48 frames.
    rig.stream->pull(480, false);
    // The clock counts nanoseconds, so this is 0.5 ms, below the one-millisecond limit.
    clock.advance(500'000);
    rig.stream->pull(48, false);
    clock.advance(10'000'000);
    // This pull closes the group: its own 480 frames belong to the next interval, which leaves 480
    // + 48 = 528 for the one measured.
    rig.stream->pull(480);
    EXPECT_EQ(rig.stats().frames_per_callback.load(), 528u);
}

TEST(CallbackMonitor, RaisesTheRaceFlagWhenPulledFasterThanRealTime) {
    MonitorRig rig(480u);  // slack: 3 x 480 + 24000 = 25440 frames
    ASSERT_EQ(output_monitor_slack(480u, 48000), 25440u);
    // Without a requested buffer the first part is a fixed 12288 frames, equal to 3 x 4096; the
    // second is again half a second at the given rate.
    ASSERT_EQ(output_monitor_slack(std::nullopt, 44100), 12288u + 22050u);
    auto& clock = rig.system.fake_clock();

    // Real-time pace for 3 s: never racing.
    for (int i = 0; i < 300; ++i) rig.stream->pull(480);
    EXPECT_FALSE(rig.racing());

    // The device stops pacing: 6 s of audio in 10 ms of clock time.
    for (int i = 0; i < 300; ++i) rig.stream->pull(480, false);
    clock.advance(10'000'000);
    // Both bursts bring 600 x 480 = 288000 frames, while 10 ms of clock time accounts for 480.
    // That is far beyond the slack of 25440.
    for (int i = 0; i < 300; ++i) rig.stream->pull(480, false);
    EXPECT_TRUE(rig.racing());

    // Back to real time: the window that closes next is still over the
    // limit and keeps the flag; the one after it clears it.
    for (int i = 0; i < 150; ++i) rig.stream->pull(480);
    EXPECT_TRUE(rig.racing());
    // Another 2.5 s at real-time pace, enough for a window without any of the burst to close and
    // clear the flag.
    for (int i = 0; i < 250; ++i) rig.stream->pull(480);
    EXPECT_FALSE(rig.racing());
}

}  // namespace
}  // namespace vyr::engine
