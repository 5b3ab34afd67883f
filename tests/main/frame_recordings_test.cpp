// Takes recorded while their view is not on screen: the frame loop drains
// every running recording each frame, so a minute recorded with another
// pane in front keeps every sample; audio that is lost all the same (the
// interface held up for longer than the capture ring holds) is said in the
// owner's status, while recording and after STOP.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/production_view.h"
#include "main/frame_rig.h"
#include "views/voicetrack/voicetrack_record.h"
#include "views/voicetrack/voicetrack_view.h"

namespace vyr::test {
namespace {

constexpr uint32_t kMicRate = 48000;

// One of the two places that record: how it starts, stops, and what its
// status line reads.
struct Recorder {
    const char* name;
    std::function<void(FrameRig&)> start;
    std::function<void(FrameRig&)> stop;
    std::function<bool(FrameRig&)> running;
    std::function<std::optional<uint64_t>(FrameRig&)> kept_samples;  // after STOP
    std::function<std::pair<std::string, bool>(FrameRig&)> status;
};

std::vector<Recorder> recorders() {
    return {
        {"production pane",
         [](FrameRig& rig) { editor::start_production_recording(rig.s().production_view, rig.system, ""); },
         [](FrameRig& rig) { editor::stop_production_recording(rig.s().production_view, true); },
         [](FrameRig& rig) { return rig.s().production_view.recording.has_value(); },
         [](FrameRig& rig) -> std::optional<uint64_t> {
             const auto& edit = rig.s().production_view.edit;
             return edit ? std::optional<uint64_t>(edit->sample_count) : std::nullopt;
         },
         [](FrameRig& rig) {
             const auto& v = rig.s().production_view;
             return std::pair{v.status.value_or(""), v.status_is_error};
         }},
        {"voice-track view",
         [](FrameRig& rig) { views::start_voicetrack_recording(rig.s(), ""); },
         [](FrameRig& rig) { views::stop_voicetrack_recording(rig.s().voice_track, "2026-12-14 0900"); },
         [](FrameRig& rig) { return rig.s().voice_track.recording.has_value(); },
         [](FrameRig& rig) -> std::optional<uint64_t> {
             const auto& voice = rig.s().voice_track.voice;
             return voice ? std::optional<uint64_t>(voice->sample_count) : std::nullopt;
         },
         [](FrameRig& rig) {
             const auto st = views::status_text(rig.s().voice_track);
             return std::pair{st.text.value_or(""), st.error};
         }},
    };
}

// The microphone's sample n: a ramp that never repeats within a minute's
// stereo, so a lost or doubled stretch shows as a wrong value.
float mic_value(uint64_t n) {
    const int v = int(n % 30011) - 15005;
    return (float(v) + (v < 0 ? -0.5f : 0.5f)) / 32767.0f;
}
int16_t stored_value(uint64_t n) { return int16_t(int(n % 30011) - 15005); }

struct MicRig {
    FrameRig rig;
    uint64_t delivered = 0;  // samples
    std::vector<float> buf;

    MicRig() {
        rig.system.add_input_device("Mic", {kMicRate, 2, audioio::SampleFormat::F32, {}});
        // The right pane shows the Button Box; and the fake host draws no
        // view at all, so nothing but the frame loop can drain.
        rig.s().right_pane = app::PaneKind::ButtonBox;
    }
    // `ms` of sound from the microphone, in 10 ms device buffers.
    void deliver(uint32_t ms) {
        auto* in = rig.system.input_stream("Mic");
        ASSERT_NE(in, nullptr);
        for (uint32_t t = 0; t < ms; t += 10) {
            buf.resize(kMicRate / 100 * 2);
            for (float& f : buf) f = mic_value(delivered++);
            in->push(buf);
        }
    }
};

TEST(FrameRecordings, AMinuteRecordedWithTheViewHiddenKeepsEverySample) {
    for (const Recorder& r : recorders()) {
        SCOPED_TRACE(r.name);
        MicRig m;
        r.start(m.rig);
        ASSERT_TRUE(r.running(m.rig)) << r.status(m.rig).first;
        for (int f = 0; f < 60 * 50; ++f) {  // 60 s in 20 ms frames
            m.deliver(20);
            m.rig.frame(20);
        }
        EXPECT_EQ(m.rig.host.draws, 60 * 50);
        EXPECT_FALSE(r.status(m.rig).second) << r.status(m.rig).first;
        r.stop(m.rig);
        const auto kept = r.kept_samples(m.rig);
        ASSERT_TRUE(kept) << r.status(m.rig).first;
        EXPECT_EQ(*kept, m.delivered);
        EXPECT_EQ(m.delivered, uint64_t(kMicRate) * 2 * 60);
        EXPECT_FALSE(r.status(m.rig).second) << r.status(m.rig).first;
    }
    // The samples themselves, in order, through the production pane's take.
    MicRig m;
    recorders()[0].start(m.rig);
    for (int f = 0; f < 50 * 45; ++f) {
        m.deliver(20);
        m.rig.frame(20);
    }
    recorders()[0].stop(m.rig);
    const auto& edit = m.rig.s().production_view.edit;
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->sample_count, m.delivered);
    for (uint64_t n : {uint64_t(0), uint64_t(2'880'000), uint64_t(2'880'001), m.delivered / 2, m.delivered - 1})
        EXPECT_EQ(edit->samples[n], stored_value(n)) << n;
}

// The interface held up for 32 s (a frame that never came): the ring's
// 30 s are kept, the 2 s after them are lost, and the status says so.
TEST(FrameRecordings, LostAudioIsShownWhileRecordingAndAfterStop) {
    for (const Recorder& r : recorders()) {
        SCOPED_TRACE(r.name);
        MicRig m;
        r.start(m.rig);
        ASSERT_TRUE(r.running(m.rig));
        m.rig.frame();
        m.deliver(32'000);
        m.rig.frame();
        const std::string lost = "0:02.0 of the recording was lost: the program fell behind";
        EXPECT_EQ(r.status(m.rig), std::pair(lost, true));
        m.deliver(1'000);
        m.rig.frame();
        r.stop(m.rig);
        const auto kept = r.kept_samples(m.rig);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, m.delivered - uint64_t(kMicRate) * 2 * 2);
        const auto [text, error] = r.status(m.rig);
        EXPECT_TRUE(text.starts_with("Recorded ")) << text;
        EXPECT_TRUE(text.ends_with(" \u00b7 " + lost)) << text;
        EXPECT_TRUE(error);
    }
}

}  // namespace
}  // namespace vyr::test
