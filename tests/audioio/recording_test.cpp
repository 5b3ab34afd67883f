// The recording input: opening and its error texts, the sample conversion,
// the block peaks and their display buckets, a long take pushed through the
// capture callback (no heap traffic, no waiting for the user interface,
// every sample kept), errors of a running stream, and the production
// pane's start and stop with their status texts.
#include "audioio/recording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "audioio/test_device.h"
#include "editor/production_view.h"
#include "support/alloc_counter.h"
#include "support/eventually.h"

namespace vyr::audioio {
namespace {

TEST(Recording, OpeningFindsTheDeviceOrSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(TestAudioSystem&)> setup;
        std::string setting;
        std::string expected;  // error text, or "=name" for the device opened
    };
    // No buffer size is asked for, which leaves the choice to the device.
    const StreamConfig f32{48000, 2, SampleFormat::F32, {}};
    const std::vector<Case> cases{
        {"blank, no inputs", [](TestAudioSystem&) {}, "", "No recording input found"},
        {"default, no inputs", [](TestAudioSystem&) {}, "(system default)",
         "Recording input \"(system default)\" not found"},
        {"blank takes the default's own name",
         [&](TestAudioSystem& s) { s.add_input_device("Mic", f32); }, "", "=Mic"},
        {"(system default) likewise", [&](TestAudioSystem& s) { s.add_input_device("Mic", f32); },
         "(system default)", "=Mic"},
        {"other letter case is another name",
         [&](TestAudioSystem& s) { s.add_input_device("Mic", f32); }, "(System Default)",
         "Recording input \"(System Default)\" not found"},
        {"names compare exactly", [&](TestAudioSystem& s) { s.add_input_device("Mic", f32); }, "mic ",
         "Recording input \"mic \" not found"},
        {"an output is no input", [&](TestAudioSystem& s) { s.add_output_device("Phones", f32); }, "Phones",
         "Recording input \"Phones\" not found"},
        {"a failed listing",
         [&](TestAudioSystem& s) {
             // The device does exist: a failed listing is reported like a missing device, and the
             // listing's own error text does not reach the message.
             s.add_input_device("Mic", f32);
             s.fail_enumeration("no server");
         },
         "Mic", "Recording input \"Mic\" not found"},
        {"24-bit input",
         [](TestAudioSystem& s) { s.add_input_device("Deck", {48000, 2, SampleFormat::I24, {}}); }, "Deck",
         "Recording format I24 isn't supported"},
        {"unsigned 16-bit is served",
         [](TestAudioSystem& s) { s.add_input_device("Old", {22050, 1, SampleFormat::U16, {}}); }, "Old",
         "=Old"},
        {"the layer refuses",
         [&](TestAudioSystem& s) {
             // Here the device is found and its format is accepted, so the failure comes from the
             // open itself and the layer's text is passed on after the prefix.
             s.add_input_device("Mic", f32);
             s.fail_open("Mic", "Device unavailable");
         },
         "Mic", "Can't open the recording input: Device unavailable"},
    };
    for (const Case& c : cases) {
        // A new system for each case, because the failures a setup asks for would otherwise carry
        // over to the next one.
        TestAudioSystem system;
        c.setup(system);
        auto r = open_recording_input(system, c.setting);
        if (c.expected.starts_with('=')) {
            ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
            // The recording keeps the name of the device it resolved to, not the setting, so
            // \"(system default)\" is recorded as \"Mic\".
            EXPECT_EQ(r->device, c.expected.substr(1)) << c.what;
            EXPECT_NE(system.input_stream(r->device), nullptr) << c.what;
        } else {
            EXPECT_EQ(r.error(), c.expected) << c.what;
            // A refused open must not leave a stream running on any of the inputs the cases use.
            for (const char* name : {"Mic", "Deck", "Old"}) EXPECT_EQ(system.input_stream(name), nullptr) << c.what;
        }
    }
}

TEST(Recording, ConvertsToSixteenBit) {
    // Input is limited to -1..1 before it is scaled by 32767 and truncated toward zero: 0.5 gives
    // 16383.5 and becomes 16383, and -7 becomes -32767, so -32768 does not occur. NaN needs its
    // own answer, since converting it to an integer is undefined in C++.
    const std::vector<std::pair<float, int16_t>> cases{
        {1.5f, 32767}, {1.0f, 32767}, {-1.0f, -32767}, {-7.0f, -32767}, {0.5f, 16383},
        {-0.5f, -16383}, {0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& [in, out] : cases) EXPECT_EQ(capture_sample(in), out) << in;
}

TEST(Recording, BlocksAndRoom) {
    // A block is a hundredth of a second, counted in samples over all channels: 48000 / 100 * 2 =
    // 960. The last case would come to zero and is raised to 1, so a block always has a length to
    // count up to.
    EXPECT_EQ(record_block_length(48000, 2), 960u);
    EXPECT_EQ(record_block_length(44100, 1), 441u);
    EXPECT_EQ(record_block_length(50, 0), 1u);
    TestAudioSystem system;
    system.add_input_device("Mic", {48000, 2, SampleFormat::F32, {}});
    auto r = open_recording_input(system, "Mic");
    ASSERT_TRUE(r.ok());
    // 48000 * 2 * 60 samples: at least a minute of stereo has room from the moment the input
    // opens.
    EXPECT_GE(r->buffer->samples.capacity(), 5'760'000u);
}

// A recording whose buffer the test fills directly, without a stream.
Recording loose_recording(uint32_t rate, uint16_t channels) {
    Recording r;
    r.sample_rate = rate;
    r.channels = channels;
    // The ring between the callback and the interface holds 30 seconds. The take behind it has a
    // separate reserve, so the two can fill up independently.
    r.buffer = std::make_shared<RecordBuffer>(size_t(rate) * channels * 30, record_block_length(rate, channels),
                                              take_reserve_samples(rate, channels), channels);
    return r;
}

TEST(Recording, BlockPeaksFollowTheAudioAcrossBuffers) {
    Recording r = loose_recording(100, 1);  // blocks of one sample
    const std::vector<float> in{-1.0f, 32767.0f / 32767, 0.25f, -0.5f};
    // Appended in two calls to show that the split between device buffers does not affect the
    // peaks.
    append_recorded_samples(*r.buffer, in.data(), 2);
    append_recorded_samples(*r.buffer, in.data() + 2, 2);
    auto peaks = recording_peaks(r, 4);
    ASSERT_EQ(peaks.size(), 4u);
    // A peak is the largest absolute 16-bit value divided by 32768, so full scale stays just below
    // 1. For 0.25 the sample is 8191.75, truncated to 8191.
    EXPECT_FLOAT_EQ(peaks[0], 32767.0f / 32768);  // -1.0 converts to -32767
    EXPECT_FLOAT_EQ(peaks[1], 32767.0f / 32768);
    EXPECT_FLOAT_EQ(peaks[2], 8191.0f / 32768);
    EXPECT_FLOAT_EQ(peaks[3], 16383.0f / 32768);
    // The newest blocks are returned with the oldest of them first; asking for more than there are
    // gives just those that exist.
    EXPECT_EQ(recent_block_peaks(r, 2), (std::vector<float>{8191.0f / 32768, 16383.0f / 32768}));
    EXPECT_EQ(recent_block_peaks(r, 9).size(), 4u);
    EXPECT_FLOAT_EQ(take_recording_level(r), 32767.0f / 32768);  // the loudest since the last look
    // Reading the level also resets it, so a second look with no new audio gives zero.
    EXPECT_EQ(take_recording_level(r), 0.0f);

    // Blocks run on across device buffers: 441-sample blocks fed 100 at a time.
    Recording m = loose_recording(44100, 1);
    std::vector<float> quiet(100, 0.1f);
    for (int i = 0; i < 4; ++i) append_recorded_samples(*m.buffer, quiet.data(), quiet.size());
    EXPECT_TRUE(recording_peaks(m, 10).empty());  // shorter than one block: no peaks yet
    EXPECT_NEAR(recorded_seconds(m), 400.0 / 44100, 1e-12);
    append_recorded_samples(*m.buffer, quiet.data(), quiet.size());
    // The fifth buffer brings the count to 500 samples, which completes one block of 441 and
    // leaves 59 in the open one. block_count holds that remainder.
    EXPECT_EQ(recording_peaks(m, 1).size(), 1u);
    EXPECT_EQ(m.buffer->block_count, 500u - 441u);
    // Nothing here called drain_recording, so finishing has to collect what still waits in the
    // ring. The unfinished block has no peak, but its samples are kept.
    EXPECT_EQ(finish_recording(std::move(m)).samples.size(), 500u);
}

TEST(Recording, DisplayBucketsOverBlockPeaks) {
    struct Case {
        size_t blocks;
        size_t buckets;
        std::vector<float> expected;
    };
    // Block k has the peak k / 16, so a bucket's value names its last block.
    const std::vector<Case> cases{
        {3, 6, {0, 0, 1, 1, 2, 2}},
        {10, 3, {2, 5, 9}},
        {4, 4, {0, 1, 2, 3}},
        {5, 1, {4}},
        {0, 4, {}},
        {4, 0, {}},
    };
    for (const Case& c : cases) {
        Recording r = loose_recording(48000, 1);
        // Peaks are put in directly, with no audio behind them. Sixteenths are exact in a float,
        // which lets the vectors be compared for equality.
        for (size_t k = 0; k < c.blocks; ++k) r.buffer->block_peaks.push_back(float(k) / 16);
        std::vector<float> expected;
        for (float e : c.expected) expected.push_back(e / 16);
        EXPECT_EQ(recording_peaks(r, c.buckets), expected) << c.blocks << " blocks, " << c.buckets << " buckets";
    }
}

TEST(Recording, LengthInSeconds) {
    Recording r = loose_recording(48000, 2);
    // One second of stereo is 48000 * 2 interleaved samples; dividing by the rate alone would
    // report two seconds.
    std::vector<float> second(96000, 0.0f);
    append_recorded_samples(*r.buffer, second.data(), second.size());
    EXPECT_DOUBLE_EQ(recorded_seconds(r), 1.0);
}

// The capture callback must never allocate, free or wait for the user
// interface, however long the take: a 10-minute take in 10 ms buffers, the
// interface draining once per 40 ms as its frames would, and every
// delivered sample stored in order.
TEST(Recording, TenMinuteTakeWithoutHeapTrafficOrLoss) {
    TestAudioSystem system;
    system.add_input_device("Mic", {48000, 2, SampleFormat::F32, {}});
    auto opened = open_recording_input(system, "Mic");
    ASSERT_TRUE(opened.ok());
    Recording rec = std::move(opened).value();
    TestInputStream* stream = system.input_stream("Mic");
    constexpr size_t kFrames = 480;
    // Ten minutes at 100 buffers a second: 60000 buffers, or 57.6 million samples.
    constexpr size_t kBuffers = 10 * 60 * 100;
    std::vector<float> buf(kFrames * 2);
    uint64_t delivered = 0;
    test::AllocationScope scope;
    // Counting starts with the scope, so it is paused at once and resumed around push alone. The
    // test's own work and the interface's drain are left out of the count.
    scope.pause();
    for (size_t b = 0; b < kBuffers; ++b) {
        for (size_t i = 0; i < buf.size(); ++i) {
            // Half a step above each value, so that truncation lands on it.
            const int v = int((delivered + i) % 20000) - 10000;
            // For v = 5 the input converts to about 5.5 and truncates to 5. Without the half step,
            // float rounding could land just below 5 and give 4. Negative values are moved the
            // other way, because truncation goes toward zero.
            buf[i] = (float(v) + (v < 0 ? -0.5f : 0.5f)) / 32767;
        }
        scope.resume();
        stream->push(buf);
        scope.pause();
        delivered += buf.size();
        // At most four buffers wait in the ring before the interface takes them out.
        if (b % 4 == 3) drain_recording(*rec.buffer);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_EQ(recording_lost_samples(rec), 0u);
    // Losses are read before this line because finishing takes the recording over.
    RecordedTake take = finish_recording(std::move(rec));
    // The size is asserted first, since the spot checks below index up to the last delivered
    // sample. The pattern repeats every 20000 samples, so the length is also what rules out a
    // missing whole period.
    ASSERT_EQ(take.samples.size(), delivered);
    for (uint64_t i : {uint64_t(0), uint64_t(12345), delivered / 2, delivered - 1})
        EXPECT_EQ(take.samples[i], int16_t(int(i % 20000) - 10000)) << i;
}

// A growing take is never copied: its samples stay where they were first
// written, past the first minute and on to the end, and the finished take
// is that same memory. (A list that doubles moves, and copies the whole
// take inside one frame, each time it fills.)
TEST(Recording, TheTakeNeverMovesWhileItGrows) {
    TestAudioSystem system;
    system.add_input_device("Mic", {48000, 2, SampleFormat::F32, {}});
    auto opened = open_recording_input(system, "Mic");
    ASSERT_TRUE(opened.ok());
    Recording rec = std::move(opened).value();
    std::vector<float> buf(960 * 2, 0.25f);  // 20 ms, one frame's worth
    // Set after the first drain, when samples have first been moved from the ring into the take.
    const int16_t* first = nullptr;
    for (int f = 0; f < 50 * 200; ++f) {  // 200 s
        system.input_stream("Mic")->push(buf);
        drain_recording(*rec.buffer);
        if (!first) first = rec.buffer->samples.data();
        // An assertion that ends the test, so a moved take is reported once and not for each of
        // the remaining frames.
        ASSERT_EQ(rec.buffer->samples.data(), first) << "the take moved after " << f * 20 << " ms";
    }
    EXPECT_EQ(recording_lost_samples(rec), 0u);
    RecordedTake take = finish_recording(std::move(rec));
    EXPECT_EQ(take.samples.data(), first);
    // 200 seconds of 96000 samples, well past the first minute.
    ASSERT_EQ(take.samples.size(), 200u * 96000);
    EXPECT_EQ(take.samples[0], 8191);
    EXPECT_EQ(take.samples[take.samples.size() - 1], 8191);
}

// Room runs out only at the end of what was reserved: the samples that do
// not fit are counted as lost, never written elsewhere.
TEST(Recording, AFullTakeCountsWhatItCannotKeep) {
    Recording r = loose_recording(100, 1);
    // Replaces the buffer with one whose take has room for about 1000 samples while its ring still
    // holds 3000.
    r.buffer = std::make_shared<RecordBuffer>(3000, record_block_length(100, 1), 1000, 1);
    // The reserve may be rounded up to whole memory pages, so the test works from the real
    // capacity and not from the 1000 it asked for.
    const size_t room = r.buffer->samples.capacity();  // a page's worth at least
    ASSERT_GE(room, 1000u);
    std::vector<float> in(room + 250, 0.5f);
    // Portions of 1000 fit in the ring and are drained each time, so what is lost is lost at the
    // end of the take and not in the ring.
    for (size_t at = 0; at < in.size(); at += 1000) {
        append_recorded_samples(*r.buffer, in.data() + at, std::min<size_t>(1000, in.size() - at));
        drain_recording(*r.buffer);
    }
    EXPECT_EQ(recording_lost_samples(r), 250u);
    // 250 samples at 100 a second in one channel are 2.5 seconds.
    EXPECT_EQ(lost_audio_text(250, 100, 1), "0:02.5 of the recording was lost: the program fell behind");
    EXPECT_EQ(finish_recording(std::move(r)).samples.size(), room);
}

// The overview a take brings is the one the editor would read from its
// samples: device buffers that split its blocks, a partial last block, a
// take that ran out of room, one and two channels.
TEST(Recording, TheTakesOverviewIsTheOneTheEditorReads) {
    struct Case {
        const char* name;
        uint32_t rate;
        uint16_t channels;
        size_t total;      // samples fed
        size_t buffer;     // samples per device buffer
        size_t reserve;    // the take's room; 0: a day's
    } cases[] = {
        {"mono, buffers across blocks", 48000, 1, 48000 + 77, 333, 0},
        {"stereo, buffers across blocks", 48000, 2, 2 * 48000 + 2 * 99, 1002, 0},
        {"shorter than one block", 48000, 2, 2 * 100, 64, 0},
        {"exactly whole blocks", 44100, 2, 2 * 256 * 7, 512, 0},
        {"a full take", 100, 1, 0, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r = loose_recording(c.rate, c.channels);
        if (c.reserve)
            r.buffer = std::make_shared<RecordBuffer>(3000, record_block_length(c.rate, c.channels), c.reserve,
                                                      c.channels);
        // The last case has no fixed length, because its real capacity is known only once the
        // buffer exists; 250 extra samples make it overflow.
        const size_t total = c.total ? c.total : r.buffer->samples.capacity() + 250;
        std::vector<float> in(total);
        // The amplitude climbs from 0.2 to about 0.94 and starts over every 97 samples. Blocks
        // therefore get differing peaks, and no sample reaches the limits of the conversion.
        for (size_t i = 0; i < total; ++i) in[i] = float(std::sin(double(i) * 0.013) * (0.2 + double(i % 97) / 130.0));
        for (size_t at = 0; at < total; at += c.buffer) {
            append_recorded_samples(*r.buffer, in.data() + at, std::min(c.buffer, total - at));
            drain_recording(*r.buffer);
        }
        RecordedTake take = finish_recording(std::move(r));
        // Copied out before the take is moved from below, so that both edits are built from the
        // same samples.
        const std::vector<int16_t> kept(take.samples.data(), take.samples.data() + take.samples.size());
        // No overview is passed here, so this edit has to work it out from the samples and serves
        // as the reference.
        const auto read = editor::new_audio_edit(std::nullopt, "read", engine::SharedArray<int16_t>::copy_of(kept),
                                                 kept.size(), c.channels, c.rate);
        // Only whole blocks get an entry; the division drops a partial last block.
        EXPECT_EQ(take.overview.size(), kept.size() / (audioio::kTakeOverviewFrames * c.channels));
        // Read beforehand, because the order in which function arguments are evaluated is
        // unspecified and the array might already have been moved from.
        const uint64_t count = take.samples.size();
        const auto taken = editor::new_audio_edit(std::nullopt, "taken", std::move(take.samples), count, c.channels,
                                                  c.rate, std::move(take.overview));
        EXPECT_EQ(taken.overview_peaks, read.overview_peaks);
        EXPECT_EQ(taken.peak_levels, read.peak_levels);
    }
}

TEST(Recording, CallbackNeverWaitsForTheInterface) {
    TestAudioSystem system;
    system.add_input_device("Mic", {48000, 2, SampleFormat::F32, {}});
    auto opened = open_recording_input(system, "Mic");
    ASSERT_TRUE(opened.ok());
    Recording rec = std::move(opened).value();
    TestInputStream* stream = system.input_stream("Mic");
    std::vector<float> buf(960, 0.25f);
    std::atomic<bool> done{false};
    // Declared outside the locked block so that it can be joined after the lock is released. If
    // the callback did wait, it could then finish, and the test would fail instead of hanging.
    std::thread audio;
    {
        // The interface side holds its lock (a long frame) while the device
        // delivers; capture must go on regardless.
        std::lock_guard held(rec.buffer->lock);
        audio = std::thread([&] {
            for (int i = 0; i < 100; ++i) stream->push(buf);
            done = true;
        });
        // This must not be an assertion that returns early: destroying a thread that has not been
        // joined ends the whole program.
        EXPECT_TRUE(test::eventually([&] { return done.load(); }))
            << "the capture callback waited for the interface's lock";
    }
    audio.join();
    // 100 buffers of 480 frames are one second, all of it counted although the interface has
    // drained nothing.
    EXPECT_DOUBLE_EQ(recorded_seconds(rec), 1.0);
}

TEST(Recording, AFullRingCountsWhatItLosesAndKeepsWhatItHas) {
    Recording r = loose_recording(100, 1);  // ring of 30 s = 3000 samples
    std::vector<float> ones(2500, 0.5f), twos(1000, -0.5f);
    append_recorded_samples(*r.buffer, ones.data(), ones.size());
    // Only 500 places are left in the ring, so the first half of this buffer is kept and the
    // second half is lost. What was stored earlier is not overwritten.
    append_recorded_samples(*r.buffer, twos.data(), twos.size());
    EXPECT_EQ(recording_lost_samples(r), 500u);
    RecordedTake take = finish_recording(std::move(r));
    ASSERT_EQ(take.samples.size(), 3000u);
    EXPECT_EQ(take.samples[2499], 16383);
    // The first sample of the second buffer follows directly on the last of the first, with no
    // gap.
    EXPECT_EQ(take.samples[2500], -16383);
}

TEST(Recording, RunningErrorIsKeptForTheStatusAndCaptureGoesOn) {
    TestAudioSystem system;
    system.add_input_device("Mic", {1000, 1, SampleFormat::F32, {}});
    editor::ProductionView view = editor::new_production_view();
    editor::start_production_recording(view, system, "Mic");
    ASSERT_TRUE(view.recording);
    std::vector<float> buf(500, 0.1f);
    system.input_stream("Mic")->push(buf);
    system.input_stream("Mic")->raise_error("Input overflowed");
    // The first error is the one kept; a later one does not replace it.
    system.input_stream("Mic")->raise_error("second error");
    system.input_stream("Mic")->push(buf);
    // The callback's error reaches the status line only through this call, which the interface has
    // to make while recording.
    editor::watch_production_recording(view);
    EXPECT_EQ(view.status, "recording input: Input overflowed");
    EXPECT_TRUE(view.status_is_error);
    editor::stop_production_recording(view, true);
    ASSERT_TRUE(view.edit);
    // 500 frames from before the errors and 500 from after them, one second in all. The successful
    // stop then replaces the error in the status.
    EXPECT_EQ(view.edit->frames, 1000u);
    EXPECT_EQ(view.status, "Recorded 0:01.0: trim it, then Save");
    EXPECT_FALSE(view.status_is_error);
}

TEST(Recording, MinutesTextRoundsBeforeSplitting) {
    // Rounding to tenths comes first: 59.96 becomes 60.0 and then 1:00.0, where splitting first
    // would show 0:60.0. The plain text turns negative values into zero. The signed one drops the
    // sign when the rounded value is zero, as for -0.04. Minutes run on past 60, with no hours.
    const std::vector<std::tuple<double, std::string, std::string>> cases{
        {7.46, "0:07.5", "0:07.5"},      {125.0, "2:05.0", "2:05.0"},  {59.96, "1:00.0", "1:00.0"},
        {59.94, "0:59.9", "0:59.9"},     {0.0, "0:00.0", "0:00.0"},    {-3.46, "0:00.0", "-0:03.5"},
        {-0.04, "0:00.0", "0:00.0"},     {3600.0, "60:00.0", "60:00.0"},
        {std::nan(""), "0:00.0", "0:00.0"},
    };
    for (const auto& [s, plain, sign] : cases) {
        EXPECT_EQ(minutes_text(s), plain) << s;
        EXPECT_EQ(signed_minutes_text(s), sign) << s;
    }
}

// At 1000 Hz a frame is a millisecond, so frame counts in the tests read as times. A test must
// have started recording before it calls record_frames, which uses the input stream unchecked.
struct ProductionRig {
    TestAudioSystem system;
    editor::ProductionView view = editor::new_production_view();
    explicit ProductionRig(StreamConfig config = {1000, 2, SampleFormat::F32, {}}) {
        system.add_input_device("Mic", config);
    }
    // The device delivers in 1 s buffers; the interface drains between
    // them, as its frames would.
    void record_frames(size_t frames) {
        // 2000 samples are 1000 frames for two channels; a rig set up with another channel count
        // would not fit this buffer.
        std::vector<float> buf(2000, 0.5f);
        for (size_t done = 0; done < frames; done += 1000) {
            // The last buffer may be short: 7460 frames arrive as seven buffers of 1000 and one of
            // 460.
            const size_t n = std::min<size_t>(1000, frames - done);
            system.input_stream("Mic")->push(std::span<const float>(buf.data(), n * 2));
            if (view.recording) audioio::drain_recording(*view.recording->buffer);
        }
    }
};

TEST(ProductionRecording, StopKeepsOrDiscardsTheTake) {
    struct Case {
        size_t frames;
        bool keep;
        std::string status;
    };
    const std::vector<Case> cases{
        {7460, true, "Recorded 0:07.5: trim it, then Save"},
        {59960, true, "Recorded 1:00.0: trim it, then Save"},
        {125000, true, "Recorded 2:05.0: trim it, then Save"},
        {0, true, "Recording discarded"},  // STOP before the device delivered anything
        {7460, false, "Recording discarded"},
    };
    for (const Case& c : cases) {
        ProductionRig rig;
        // Left over from an earlier sound, to show that a kept take clears both.
        rig.view.include_zones = {{1, 2}};
        rig.view.saved_path = "/tmp/old.wav";
        editor::start_production_recording(rig.view, rig.system, "");
        EXPECT_EQ(rig.view.status, "Recording from Mic");
        if (c.frames) rig.record_frames(c.frames);
        editor::stop_production_recording(rig.view, c.keep);
        EXPECT_FALSE(rig.view.recording);
        // The stream must be closed by the time stopping returns, whether the take is kept or not.
        EXPECT_EQ(rig.system.input_stream("Mic"), nullptr) << "capture goes on after stopping";
        EXPECT_EQ(rig.view.status, c.status);
        EXPECT_FALSE(rig.view.status_is_error);
        if (c.status.starts_with("Recorded")) {
            ASSERT_TRUE(rig.view.edit);
            EXPECT_EQ(rig.view.edit->frames, c.frames);
            EXPECT_EQ(rig.view.edit->channels, 2u);
            EXPECT_EQ(rig.view.edit->sample_rate, 1000u);
            EXPECT_TRUE(rig.view.edit->display_name.starts_with("Recording 20"));
            EXPECT_FALSE(rig.view.edit->segue_marker);
            EXPECT_DOUBLE_EQ(rig.view.view_start, 0.0);
            // The view is reset to show the whole new take from its first frame.
            EXPECT_DOUBLE_EQ(rig.view.view_span, double(c.frames));
            EXPECT_EQ(rig.view.cursor_frame, 0u);
            EXPECT_TRUE(rig.view.include_zones.empty());
            EXPECT_FALSE(rig.view.saved_path);
        } else {
            // An empty take is treated as discarded even when asked to be kept, so there is no
            // edit without samples.
            EXPECT_FALSE(rig.view.edit);
        }
    }
}

TEST(ProductionRecording, AFailedStartLeavesTheSoundAlone) {
    ProductionRig rig;
    // 200 is a count of samples, which makes 100 stereo frames.
    rig.view.edit = editor::new_audio_edit(std::nullopt, "Jingle", engine::SharedArray<int16_t>::copy_of(
                                                                      std::vector<int16_t>(200, 7)),
                                           200, 2, 1000);
    editor::start_production_recording(rig.view, rig.system, "Studio mic");
    EXPECT_EQ(rig.view.status, "Recording input \"Studio mic\" not found");
    EXPECT_TRUE(rig.view.status_is_error);
    EXPECT_FALSE(rig.view.recording);
    // The earlier sound may be given up only once a recording has something to put in its place.
    ASSERT_TRUE(rig.view.edit);
    EXPECT_EQ(rig.view.edit->display_name, "Jingle");
    editor::stop_production_recording(rig.view, true);  // nothing to stop
    // Stopping with no recording running changes nothing, so the reason for the failed start stays
    // readable.
    EXPECT_EQ(rig.view.status, "Recording input \"Studio mic\" not found");
}

TEST(ProductionRecording, StartingStopsThePreviewAndReplacesAnEarlierCapture) {
    ProductionRig rig;
    editor::start_production_recording(rig.view, rig.system, "Mic");
    rig.record_frames(100);
    // Started again without a stop. The first stream has to be closed here, so that the name
    // \"Mic\" leads to the new one in the pushes that follow.
    editor::start_production_recording(rig.view, rig.system, "Mic");
    ASSERT_TRUE(rig.view.recording);
    rig.record_frames(30);
    editor::stop_production_recording(rig.view, true);
    ASSERT_TRUE(rig.view.edit);
    EXPECT_EQ(rig.view.edit->frames, 30u);  // the first capture was dropped with its stream
}

}  // namespace
}  // namespace vyr::audioio
