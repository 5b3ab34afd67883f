// The output watchdog on the test device: a stream that stops being pulled
// stalls, raised stream errors make it fail; it is reopened at most every
// 3 s and its sounds carry on on the new stream. Outputs that could not be
// opened at start are tried again every 5 s.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/box_actions.h"
#include "control/info_texts.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/audio_fixtures.h"
#include "views/playlist/row_actions.h"
#include "views/ports/port_actions.h"
#include "player/player_rig.h"
#include "portlist/port_lists.h"
#include "support/eventually.h"

namespace vyr::test {
namespace {

constexpr uint64_t kMs = 1'000'000;

// A sound whose every frame tells where it lies: both channels hold
// frame / 8, so the output shows which frame of it plays.
engine::DecodedAudio ramp(size_t frames) {
    engine::DecodedAudio a;
    a.name = "ramp.wav";
    std::vector<int16_t> s(frames * 2);
    for (size_t k = 0; k < frames; ++k) s[2 * k] = s[2 * k + 1] = int16_t(k / 8);
    a.samples = engine::SharedArray<int16_t>::copy_of(s);
    a.rate = kFrameRigRate;
    a.channels = 2;
    return a;
}
float ramp_at(uint64_t frame) { return float(int16_t(frame / 8)) / 32768.0f; }

void put(app::AppState& s, size_t deck, engine::DecodedAudio audio, bool start = true) {
    auto sound = engine::start_deck_sound(*s.outputs(), deck, std::move(audio));
    ASSERT_TRUE(sound.ok()) << sound.error();
    engine::install_loaded_sound(s.decks, *s.share(), deck, std::move(sound).value(), std::nullopt);
    if (start) s.decks[deck].control()->request_start(false, kNone64);
}

// One watchdog step, and then the watchdog until what it set out to open
// is installed (the clocks standing still).
void watch(FrameRig& rig) {
    frame::watch_outputs(rig.s());
    rig.settle_outputs();
}

// Pulls the output in 20 ms frames, the watchdog watching after each.
void run_ms(FrameRig& rig, uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 20) {
        rig.advance(20);
        watch(rig);
    }
}

void stall_ms(FrameRig& rig, uint64_t ms) { rig.system.fake_clock().advance(ms * kMs); }

// Port 1 plays, port 2 fades out when the main output stops calling back:
// nothing happens for 1.5 s, then the output is reopened; port 1 goes on
// from the frame it had reached, port 2 is left stopped at its start.
TEST(WatchOutputs, AStalledOutputIsReopenedAndItsSoundsCarryOn) {
    FrameRig rig;
    auto& s = rig.s();
    put(s, 0, ramp(240000));
    put(s, 1, synthetic(240000));
    auto next = engine::start_deck_sound(*s.outputs(), 0, synthetic(4800));
    ASSERT_TRUE(next.ok());
    s.ports.next[0] = portlist::PortNext{std::nullopt, std::move(next).value(), "n.wav", {"n.wav", "N"}};
    run_ms(rig, 2000);
    s.decks[1].control()->request_fade(5000);
    run_ms(rig, 20);
    ASSERT_TRUE(s.decks[1].control()->fading.load());
    auto* first_stream = rig.stream();

    stall_ms(rig, 1480);  // 1.5 s since the last callback
    watch(rig);
    EXPECT_EQ(rig.stream(), first_stream);
    EXPECT_TRUE(rig.errors.empty());

    stall_ms(rig, 1);
    const uint64_t position = s.decks[0].control()->position.load();
    watch(rig);
    ASSERT_NE(rig.stream(), first_stream);
    EXPECT_EQ(s.output_set->reconnects, 1u);
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_EQ(rig.errors[0], "2026-12-14 09:00:04 Audio stalled: device reopened (reconnect #1)");
    ASSERT_TRUE(s.status_message);
    EXPECT_EQ(s.status_message->text, "Audio stalled: device reopened (reconnect #1)");

    // Both sounds and port 1's prepared next are on the new mixer, with the
    // monitor.
    EXPECT_EQ(s.output_set->outputs[0].mixer->live_count(), 4u);
    auto* fading = s.decks[1].control();
    EXPECT_FALSE(fading->playing.load());
    EXPECT_FALSE(fading->fading.load());
    EXPECT_EQ(fading->position.load(), 0u);

    // The new stream plays port 1 on from where it was, port 2 not at all.
    ASSERT_GT(position, 96000u);
    auto out = rig.stream()->pull(480);
    for (size_t j = 0; j < 480; j += 37) ASSERT_FLOAT_EQ(out[2 * j], ramp_at(position + j)) << j;
    EXPECT_TRUE(s.decks[0].playing());
    out = rig.stream()->pull(480);
    EXPECT_FLOAT_EQ(out[0], ramp_at(position + 480));
}

// A sound past its segue frame keeps that state on the new stream: the
// deck it started, stopped since by hand, is not started a second time.
TEST(WatchOutputs, ASoundPastItsSegueDoesNotStartItsNextDeckAgain) {
    FrameRig rig;
    auto& s = rig.s();
    put(s, 4, ramp(240000));
    put(s, 5, synthetic(240000), /*start=*/false);
    s.decks[4].control()->segue_frame = 4800;
    s.share()->set_next_deck(4, 5);
    run_ms(rig, 200);
    ASSERT_TRUE(s.decks[5].playing());
    s.decks[5].control()->request_stop();
    run_ms(rig, 2800);
    ASSERT_FALSE(s.decks[5].playing());
    stall_ms(rig, 1600);
    watch(rig);
    ASSERT_EQ(s.output_set->reconnects, 1u);
    run_ms(rig, 100);
    EXPECT_TRUE(s.decks[4].playing());
    EXPECT_TRUE(s.decks[4].control()->segue_passed.load());
    EXPECT_FALSE(s.decks[5].playing());
}

TEST(WatchOutputs, AFailedReopeningIsTriedAgainThreeSecondsLater) {
    FrameRig rig;
    auto& s = rig.s();
    run_ms(rig, 3000);
    rig.system.fail_open("Main", std::string("Device unavailable"));
    stall_ms(rig, 1600);
    watch(rig);
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_EQ(rig.errors[0], "2026-12-14 09:00:05 Audio stalled; reopening failed: "
                             "Can't open audio device: Device unavailable (retrying)");
    EXPECT_EQ(s.output_set->reconnects, 0u);

    stall_ms(rig, 2990);
    watch(rig);
    EXPECT_EQ(rig.errors.size(), 1u);
    stall_ms(rig, 10);
    watch(rig);
    EXPECT_EQ(rig.errors.size(), 2u);

    rig.system.fail_open("Main", std::nullopt);
    stall_ms(rig, 3000);
    watch(rig);
    ASSERT_EQ(rig.errors.size(), 3u);
    EXPECT_EQ(rig.errors[2], "2026-12-14 09:00:11 Audio stalled: device reopened (reconnect #1)");
}

// A single error heals after a second without more; errors that keep
// coming reopen the output a little over 1.5 s after the first.
TEST(WatchOutputs, FailingOutputs) {
    for (bool storm : {false, true}) {
        SCOPED_TRACE(storm ? "errors every frame" : "one error");
        FrameRig rig;
        auto& s = rig.s();
        run_ms(rig, 3000);
        rig.stream()->raise_error("Stream underflow");
        run_ms(rig, 20);
        const uint64_t first_seen = s.now_ns();
        ASSERT_TRUE(s.output_set->outputs[0].erroring_since);
        uint64_t reopened_after = 0;
        for (int frame = 0; frame < 150 && !reopened_after; ++frame) {
            if (storm) rig.stream()->raise_error("Stream underflow");
            run_ms(rig, 20);
            if (s.output_set->reconnects) reopened_after = s.now_ns() - first_seen;
        }
        if (storm) {
            EXPECT_GT(reopened_after, 1500 * kMs);
            EXPECT_LE(reopened_after, 1520 * kMs);
            ASSERT_FALSE(rig.errors.empty());
            EXPECT_TRUE(rig.errors.back().ends_with(" Audio failing: device reopened (reconnect #1)"));
        } else {
            EXPECT_EQ(reopened_after, 0u);
            EXPECT_FALSE(s.output_set->outputs[0].erroring_since);
            EXPECT_TRUE(rig.errors.empty());
        }
    }
}

// Two outputs in trouble in the same frame: both are reopened, each says
// so on standard error, the status line shows the second.
TEST(WatchOutputs, TwoOutputsReopenedInOneFrame) {
    FrameRig rig;
    auto& s = rig.s();
    rig.system.add_output_device("Booth", audioio::StreamConfig{kFrameRigRate, 2, audioio::SampleFormat::F32, 480u});
    std::vector<std::string> keys(7);
    keys[0] = "Booth";  // port 1 plays in the booth
    auto set = engine::open_audio_outputs(rig.system, keys, 480u, std::nullopt);
    ASSERT_TRUE(set.ok()) << set.error();
    s.output_set.reset();
    s.output_set.emplace(std::move(set).value());
    ASSERT_EQ(s.output_set->outputs.size(), 2u);
    put(s, 0, synthetic(48000));
    stall_ms(rig, 3000);
    // The booth's device is the slower one, so the two finish in order.
    rig.system.hold_opens("Booth", true);
    frame::watch_outputs(s);
    rig.settle_outputs([&] { return s.output_set->reconnects == 1; });
    rig.system.hold_opens("Booth", false);
    rig.settle_outputs();
    EXPECT_EQ(s.output_set->reconnects, 2u);
    ASSERT_EQ(rig.errors.size(), 2u);
    EXPECT_EQ(rig.errors[0], "2026-12-14 09:00:04 Audio stalled: device reopened (reconnect #1)");
    EXPECT_EQ(rig.errors[1], "2026-12-14 09:00:04 Output Booth stalled: device reopened (reconnect #2)");
    EXPECT_EQ(s.status_message->text, "Output Booth stalled: device reopened (reconnect #2)");
    // Port 1's sound went back to the booth.
    EXPECT_EQ(s.output_set->outputs[1].mixer->live_count(), 2u);
    EXPECT_EQ(s.output_set->outputs[0].mixer->live_count(), 1u);
    rig.system.output_stream("Booth")->pull(480);
    EXPECT_TRUE(s.decks[0].playing());
}

TEST(WatchOutputs, OutputsNotOpenAtStartAreTriedAgainAfterFiveSeconds) {
    FrameRig rig({.open_output = false});
    auto& s = rig.s();
    ASSERT_FALSE(s.output_set);
    const uint64_t start_attempt = s.outputs_opened_at;
    rig.advance(5000);
    watch(rig);
    EXPECT_EQ(s.outputs_opened_at, start_attempt);  // not more than 5 s yet
    rig.advance(1);
    watch(rig);
    EXPECT_EQ(s.outputs_opened_at, s.now_ns());  // tried, failed quietly
    EXPECT_FALSE(s.output_set);
    EXPECT_FALSE(s.output_error.empty());
    EXPECT_TRUE(rig.errors.empty());

    rig.system.fail_open("Main", std::nullopt);
    rig.advance(4900);
    watch(rig);
    EXPECT_FALSE(s.output_set);
    rig.advance(200);
    watch(rig);
    ASSERT_TRUE(s.output_set);
    EXPECT_TRUE(s.output_error.empty());
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_EQ(rig.errors[0], "2026-12-14 09:00:11 Audio device opened");
    EXPECT_EQ(s.status_message->text, "Audio device opened");
}

// A dropped sound's source is freed by the watchdog's frame, not kept in
// memory until the next sound is added.
TEST(WatchOutputs, FinishedSourcesAreFreedEveryFrame) {
    FrameRig rig;
    auto& s = rig.s();
    put(s, 3, synthetic(48000));
    run_ms(rig, 20);
    auto& mixer = *s.output_set->outputs[0].mixer;
    EXPECT_EQ(mixer.live_count(), 2u);
    engine::reset_deck(s.decks, s.share(), 3);
    rig.advance(20);  // the source sees it is closed ...
    rig.advance(20);  // ... and is handed back at the next callback
    EXPECT_EQ(mixer.live_count(), 2u);
    watch(rig);
    EXPECT_EQ(mixer.live_count(), 1u);
}

// Devices are opened and closed on workers: a driver that hangs in either
// holds no frame. Here the main device hangs opening, and the stalled
// stream hangs closing; the frames go on, one attempt at a time, and the
// new stream, once there, plays the sound on from where it stood.
TEST(WatchOutputs, AStalledOutputIsReopenedWithoutHoldingTheFrame) {
    FrameRig rig;
    auto& s = rig.s();
    put(s, 0, ramp(240000));
    run_ms(rig, 2000);
    auto* first_stream = rig.stream();
    const uint64_t position = s.decks[0].control()->position.load();
    ASSERT_GT(position, 48000u);

    rig.system.hold_opens("Main", true);
    rig.system.hold_closes(true);
    stall_ms(rig, 1600);
    frame::watch_outputs(s);
    ASSERT_TRUE(eventually([&] { return rig.system.opens_waiting() == 1; }));
    const size_t opened = rig.system.outputs_opened();
    for (int k = 0; k < 10; ++k) {  // 3.5 s of frames: no second attempt joins the first
        stall_ms(rig, 350);
        frame::watch_outputs(s);
    }
    EXPECT_EQ(rig.system.opens_waiting(), 1u);
    EXPECT_EQ(rig.system.outputs_opened(), opened);
    EXPECT_EQ(rig.stream(), first_stream);
    EXPECT_EQ(s.output_set->reconnects, 0u);
    EXPECT_TRUE(rig.errors.empty());

    // The new stream runs as soon as it is open, before a frame installs it.
    rig.system.hold_opens("Main", false);
    ASSERT_TRUE(eventually([&] { return rig.system.outputs_opened() == opened + 1; }));
    rig.stream()->pull(480, false);
    rig.settle_outputs();
    ASSERT_EQ(s.output_set->reconnects, 1u);
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_TRUE(rig.errors[0].ends_with(" Audio stalled: device reopened (reconnect #1)")) << rig.errors[0];
    // The old stream is being closed elsewhere, still hung.
    EXPECT_TRUE(eventually([&] { return rig.system.closes_waiting() == 1; }));
    ASSERT_NE(rig.stream(), first_stream);
    auto out = rig.stream()->pull(480);
    for (size_t j = 0; j < 480; j += 37) ASSERT_FLOAT_EQ(out[2 * j], ramp_at(position + j)) << j;
    EXPECT_TRUE(s.decks[0].playing());
    rig.system.hold_closes(false);
    EXPECT_TRUE(eventually([&] { return rig.system.closes_waiting() == 0; }));
}

// While none could be opened, the outputs are opened on a worker: the
// frames go on while the device hangs, a later frame installs the set, and
// sounds play on it.
TEST(WatchOutputs, ARetryThatHangsLeavesTheFramesGoing) {
    FrameRig rig({.open_output = false});
    auto& s = rig.s();
    rig.system.fail_open("Main", std::nullopt);
    rig.system.hold_opens("Main", true);
    rig.advance(5001);
    frame::watch_outputs(s);
    ASSERT_TRUE(eventually([&] { return rig.system.opens_waiting() == 1; }));
    const int draws = rig.host.draws;
    for (int k = 0; k < 5; ++k) rig.frame();
    EXPECT_EQ(rig.host.draws, draws + 5);
    EXPECT_FALSE(s.output_set);
    EXPECT_EQ(rig.system.opens_waiting(), 1u);

    rig.system.hold_opens("Main", false);
    rig.settle_outputs();
    ASSERT_TRUE(s.output_set);
    EXPECT_TRUE(s.output_error.empty());
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_TRUE(rig.errors[0].ends_with(" Audio device opened")) << rig.errors[0];
    put(s, 0, ramp(48000));
    auto out = rig.stream()->pull(480);
    EXPECT_FLOAT_EQ(out[2 * 400], ramp_at(400));
    EXPECT_TRUE(s.decks[0].playing());
}

// What a worker opened for outputs that are no longer those asked for is
// closed, not installed: a retry whose settings changed meanwhile (the next
// attempt opens what they name now), a reopening whose set was replaced.
TEST(WatchOutputs, AResultThatCameTooLateIsDropped) {
    {
        SCOPED_TRACE("the settings changed during a retry");
        FrameRig rig({.open_output = false});
        auto& s = rig.s();
        rig.system.add_output_device("Booth", audioio::StreamConfig{kFrameRigRate, 2, audioio::SampleFormat::F32, 480u});
        rig.system.fail_open("Main", std::nullopt);
        rig.system.hold_opens("Main", true);
        rig.advance(5001);
        frame::watch_outputs(s);
        ASSERT_TRUE(eventually([&] { return rig.system.opens_waiting() == 1; }));
        s.settings.outputs[0] = "Booth";  // port 1 now plays in the booth
        rig.system.hold_opens("Main", false);
        rig.settle_outputs();
        EXPECT_FALSE(s.output_set);
        EXPECT_TRUE(rig.errors.empty());
        EXPECT_TRUE(eventually([&] { return rig.system.output_stream("Main") == nullptr; }));

        rig.advance(5001);
        watch(rig);
        ASSERT_TRUE(s.output_set);
        ASSERT_EQ(s.output_set->outputs.size(), 2u);
        EXPECT_EQ(s.output_set->outputs[1].name, "Booth");
        EXPECT_EQ(s.output_set->output_for_deck(0), 1u);
    }
    {
        SCOPED_TRACE("the set was replaced during a reopening");
        FrameRig rig;
        auto& s = rig.s();
        rig.system.add_output_device("Booth", audioio::StreamConfig{kFrameRigRate, 2, audioio::SampleFormat::F32, 480u});
        rig.system.hold_opens("Main", true);
        stall_ms(rig, 3000);
        frame::watch_outputs(s);
        ASSERT_TRUE(eventually([&] { return rig.system.opens_waiting() == 1; }));
        rig.system.set_default_output("Booth");
        auto set = engine::open_audio_outputs(rig.system, std::vector<std::string>(7), 480u, std::nullopt);
        ASSERT_TRUE(set.ok()) << set.error();
        s.output_set.reset();
        s.output_set.emplace(std::move(set).value());
        auto* booth = rig.system.output_stream("Booth");
        rig.system.hold_opens("Main", false);
        rig.settle_outputs();
        EXPECT_EQ(s.output_set->reconnects, 0u);
        EXPECT_TRUE(rig.errors.empty());
        EXPECT_EQ(rig.system.output_stream("Booth"), booth);
        EXPECT_TRUE(eventually([&] { return rig.system.output_stream("Main") == nullptr; }));
    }
}

// Closing the program waits for no opening in flight: the worker's result
// is dropped, and its stream closed, on the worker.
TEST(WatchOutputs, TheStateGoesWithoutWaitingForAHungOpening) {
    FrameRig rig({.open_output = false});
    rig.system.fail_open("Main", std::nullopt);
    rig.system.hold_opens("Main", true);
    rig.advance(5001);
    frame::watch_outputs(rig.s());
    ASSERT_TRUE(eventually([&] { return rig.system.opens_waiting() == 1; }));
    rig.state.reset();
    EXPECT_EQ(rig.system.opens_waiting(), 1u);
    rig.system.hold_opens("Main", false);
    // Once its stream is gone the worker no longer touches the system.
    EXPECT_TRUE(eventually([&] { return rig.system.outputs_opened() == 1 && !rig.system.output_stream("Main"); }));
}

// Started where no output opens, the status line says why while none is
// open, and every kind of start answers that it cannot sound; the loads
// asked for meanwhile load once a device appears.
TEST(WatchOutputs, WithoutAnOutputTheStatusLineSaysWhyAndEveryStartIsAnswered) {
    FrameRig rig({.open_output = false});
    auto& s = rig.s();
    ASSERT_FALSE(s.output_set);
    ASSERT_FALSE(s.output_error.empty());
    ASSERT_TRUE(s.output_error.starts_with("Can't open audio device: ")) << s.output_error;
    const std::string device_line = s.output_error + " (retrying)";
    EXPECT_EQ(control::no_output_text(s), device_line);
    open_playlist(rig, playlist_of(3));
    s.player.next_item = 0;
    rig.frame();
    EXPECT_EQ(control::build_info_texts(s).line1, device_line);
    EXPECT_TRUE(control::build_info_texts(s).alert);

    const std::string jingle = (rig.dir / "jingle.wav").string();
    std::filesystem::copy_file(make_audio({}), jingle);
    buttonbox::Button instant;
    instant.kind = buttonbox::ButtonKind::Audio;
    instant.path = jingle;
    instant.instant = true;
    s.top_box.buttons[0] = instant;

    struct Start {
        const char* what;
        std::function<void()> press;
    };
    const Start starts[] = {
        {"Space", [&] { rig.host.press(frame::Key::Space); }},
        {"F6", [&] { rig.host.press(frame::Key::F6); }},
        {"a port's Play", [&] { views::apply_port_actions(s, {{views::PortActionKind::Play, 2}}); }},
        {"a row's start", [&] { views::apply_row_action(s, {views::RowActionKind::StartAt, 1}); }},
        {"a Button Box press", [&] { control::press_box_cell(s, 0); }},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        s.status_message.reset();
        start.press();
        rig.frame();
        ASSERT_TRUE(s.status_message);
        EXPECT_EQ(s.status_message->text, app::kSilentStartText);
        const std::string line1 = control::build_info_texts(s).line1;
        EXPECT_TRUE(line1.starts_with(app::kSilentStartText)) << line1;
        EXPECT_TRUE(line1.ends_with(" · " + device_line)) << line1;
    }

    // A device appears: the Button Box's load, waiting meanwhile, loads,
    // and the status line no longer speaks of the device.
    rig.system.fail_open("Main", std::nullopt);
    rig.advance(5100);
    watch(rig);
    rig.settle_outputs();
    ASSERT_TRUE(s.output_set);
    settle_loads(rig);
    rig.frame();
    const auto box_deck = control::box_deck_for_path(s, jingle);
    ASSERT_TRUE(box_deck);
    EXPECT_TRUE(s.decks[*box_deck].sound);
    EXPECT_EQ(control::no_output_text(s), "");
    EXPECT_EQ(control::build_info_texts(s).line1.find("Can't open audio device"), std::string::npos);
    EXPECT_FALSE(s.answer_silent_start());
}

}  // namespace
}  // namespace vyr::test
