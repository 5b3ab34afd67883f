// Decks played through a real output: the test device's stream runs the
// mixer's callback when the test pulls it, so these check what would leave
// the sound card (segue frames, ducking, silence while loading) and that
// the callback never touches the heap.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audioio/test_device.h"
#include "test_studio.h"
#include "engine/cart_source.h"
#include "engine/deck.h"
#include "engine/deck_loader.h"
#include "engine/outputs.h"
#include "support/alloc_counter.h"

namespace vyr::engine {
namespace {

constexpr uint32_t kRate = 48000;

int16_t level_of(float x) { return int16_t(std::lround(x * 32768.0f)); }

std::vector<int16_t> constant(size_t frames, uint16_t channels, float value) {
    return std::vector<int16_t>(frames * channels, level_of(value));
}

std::vector<int16_t> sine(size_t frames, uint16_t channels, double hz, uint32_t rate) {
    std::vector<int16_t> s(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < channels; ++c)
            s[f * channels + c] = int16_t(std::lround(12000 * std::sin(2 * M_PI * hz * double(f) / rate)));
    return s;
}

DecodedAudio decoded(std::vector<int16_t> samples, uint32_t rate, uint16_t channels,
                     std::string name = "take.wav") {
    DecodedAudio a;
    a.name = std::move(name);
    a.samples = SharedArray<int16_t>::copy_of(samples);
    a.rate = rate;
    a.channels = channels;
    return a;
}

// One main output on the test device, at 48 kHz stereo, and fifteen decks.
struct Studio : test::TestStudio {

    void install(size_t deck, std::vector<int16_t> samples, uint32_t rate = kRate, uint16_t channels = 1,
                 std::optional<CueInfo> cue = std::nullopt) {
        auto sound = start_deck_sound(*outputs, deck, decoded(std::move(samples), rate, channels));
        ASSERT_TRUE(sound.ok()) << sound.error();
        install_loaded_sound(decks, share(), deck, std::move(sound).value(), std::move(cue));
    }
    PlayControl& control(size_t deck) { return *decks[deck].control(); }

    // Left channel of `frames` frames pulled in callbacks of `block`.
    std::vector<float> pull(size_t frames, size_t block = 480) {
        std::vector<float> left;
        left.reserve(frames);
        while (left.size() < frames) {
            auto out = stream->pull(std::min(block, frames - left.size()));
            for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
        }
        return left;
    }
};

// The next deck of a sequence sounds exactly on the segue frame, whichever
// of the two sounds the mixer pulls first and whatever the callback size
// (1500 frames arrive as mixer blocks of 1024 and 476).
TEST(Deck, SegueThroughMixerStartsNextDeckOnTheFrame) {
    for (bool next_added_first : {false, true}) {
        for (size_t block : {480, 441, 1500, 64}) {
            for (uint64_t segue : {9000, 9599, 12345}) {
                Studio st;
                if (next_added_first) st.install(1, constant(40000, 1, 0.5f));
                st.install(0, constant(40000, 1, 0.25f));
                if (!next_added_first) st.install(1, constant(40000, 1, 0.5f));
                st.share().set_next_deck(0, 1);
                st.control(0).segue_frame = segue;
                start_deck(st.decks, &st.share(), 0);
                auto left = st.pull(20000, block);
                size_t first = 0;
                while (first < left.size() && left[first] < 0.6f) ++first;
                EXPECT_EQ(first, segue) << "next first " << next_added_first << " block " << block;
                EXPECT_NEAR(left[first], 0.75f, 1e-4);
                EXPECT_NEAR(left[first - 1], 0.25f, 1e-4);
            }
        }
    }
}

// What leaves the output during a seek and a fade of a playing sine: no
// step between two samples larger than the sine's own steepest slope (a
// jump without ramps would step by up to twice its amplitude), a fade that
// stays under its raised-cosine curve and ends in silence.
TEST(Deck, SeekAndFadeThroughMixerNeverClick) {
    Studio st;
    const double hz = 1000, amp = 12000.0 / 32768;
    st.install(0, sine(kRate * 4, 2, hz, kRate), kRate, 2);
    start_deck(st.decks, &st.share(), 0);
    std::vector<float> out = st.pull(4800);
    for (int k = 0; k < 5; ++k) {
        st.control(0).request_seek(uint64_t(kRate + 7919 * k + 13));  // lands mid-cycle
        auto more = st.pull(2400, 480);
        out.insert(out.end(), more.begin(), more.end());
    }
    const double slope = amp * 2 * M_PI * hz / kRate;
    float worst = 0;
    for (size_t i = 1; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - out[i - 1]));
    EXPECT_LE(worst, slope * 1.05 + 1e-4);

    st.control(0).request_fade(50);  // 2400 frames
    auto fade = st.pull(4800);
    for (size_t i = 0; i < 2400; ++i) {
        const double g = (std::cos(M_PI * double(i + 1) / 2400) + 1) / 2;
        ASSERT_LE(std::fabs(fade[i]), amp * g + 1e-4) << i;
    }
    for (size_t i = 2399; i < fade.size(); ++i) ASSERT_EQ(fade[i], 0.0f) << i;
    EXPECT_FALSE(st.control(0).playing);
}

TEST(Deck, DuckingLevelsThroughMixer) {
    Studio st;
    st.install(4, constant(kRate * 3, 1, 0.4f));  // a playlist player
    st.install(2, constant(kRate * 3, 1, 0.2f));  // a port: never ducked
    CueInfo jingle_cue;
    jingle_cue.duck = -6.0f;
    st.install(9, constant(kRate, 1, 0.1f), kRate, 1, jingle_cue);
    const float duck = float(std::pow(10.0, -6.0 / 20));
    EXPECT_FLOAT_EQ(st.control(9).level, duck);

    start_deck(st.decks, &st.share(), 4);
    start_deck(st.decks, &st.share(), 2);
    auto before = st.pull(960);
    EXPECT_NEAR(before.back(), 0.6f, 1e-5);
    start_deck(st.decks, &st.share(), 9);
    auto during = st.pull(kRate / 2);
    // Slewing down over 0.3 s (one block late: the jingle claims the duck
    // in the block it starts, the playlist player follows from the next).
    EXPECT_LT(during[7200], 0.7f);
    EXPECT_GT(during[7200], 0.4f * duck + 0.3f);
    EXPECT_NEAR(during.back(), 0.4f * duck + 0.2f + 0.1f, 1e-4);
    EXPECT_EQ(st.share().ducking_deck, 9u);
    // The jingle ends; the playlist player swings back within 0.3 s.
    auto after = st.pull(kRate);
    EXPECT_EQ(st.share().ducking_deck, kNoDeck);
    EXPECT_NEAR(after.back(), 0.6f, 1e-4);
    for (size_t i = 1; i < after.size(); ++i) ASSERT_LT(std::fabs(after[i] - after[i - 1]), 0.11f);
}

// A playlist player that starts while another sound already ducks starts
// at the ducked level: it does not swell in at full level first, even
// though the mixer skipped it while it stood idle.
TEST(Deck, PlaylistPlayerStartedDuringADuckStartsDucked) {
    Studio st;
    st.install(5, constant(kRate * 3, 1, 0.4f));
    CueInfo jingle_cue;
    jingle_cue.duck = -12.0f;
    st.install(10, constant(kRate * 3, 1, 0.0f), kRate, 1, jingle_cue);
    const float duck = float(std::pow(10.0, -12.0 / 20));
    st.pull(960);  // both idle
    start_deck(st.decks, &st.share(), 10);
    st.pull(kRate / 2);
    ASSERT_EQ(st.share().ducking_deck, 10u);
    start_deck(st.decks, &st.share(), 5);
    auto out = st.pull(960);
    for (float x : out) ASSERT_NEAR(x, 0.4f * duck, 1e-4);
}

TEST(Deck, LoadingSilencesTheOldSoundAtOnceAndStaysSilent) {
    Studio st;
    st.install(0, constant(kRate * 4, 1, 0.3f));
    start_deck(st.decks, &st.share(), 0);
    auto playing = st.pull(480);
    EXPECT_NEAR(playing.back(), 0.3f, 1e-4);
    load_deck(st.loads, st.decks, &st.share(), 0, "/nonexistent/folder/next.wav");
    EXPECT_EQ(st.decks[0].loading, "next.wav");
    EXPECT_TRUE(st.share().loading[0]);
    EXPECT_FALSE(st.decks[0].sound);
    for (int i = 0; i < 20; ++i)
        for (float x : st.pull(480)) ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(st.outputs->outputs[0].mixer->release_finished(), 1u);
}

TEST(Deck, StartLatencyIsPublishedOnce) {
    Studio st;
    st.install(3, constant(kRate, 1, 0.3f));
    start_deck(st.decks, &st.share(), 3);
    st.pull(480);
    auto ms = st.control(3).take_start_latency_ms();
    ASSERT_TRUE(ms);
    EXPECT_GE(*ms, 0.0);
    EXPECT_EQ(st.control(3).take_start_latency_ms(), std::nullopt);
    // Automatic starts measure nothing.
    st.control(3).request_stop();
    st.pull(480);
    start_deck(st.decks, &st.share(), 3, /*automatic=*/true);
    st.pull(480);
    EXPECT_EQ(st.control(3).take_start_latency_ms(), std::nullopt);
}

// Deck and port numbers may come from the network: out of range, they are
// ignored, never a crash.
TEST(Deck, OutOfRangeIndicesAreIgnored) {
    Studio st;
    st.install(0, constant(kRate, 1, 0.3f));
    reset_deck(st.decks, &st.share(), 15);
    reset_deck(st.decks, &st.share(), size_t(-1));
    start_deck(st.decks, &st.share(), 99);
    load_deck(st.loads, st.decks, &st.share(), 15, "/x/a.wav");
    EXPECT_EQ(st.loads.generation, 0u);
    st.share().set_next_deck(40, 1);
    st.share().set_next_deck(0, 77);
    EXPECT_EQ(st.share().next_deck[0], kNoDeck);
    st.share().set_slot(15, nullptr);
    EXPECT_FALSE(start_deck_sound(*st.outputs, 15, decoded(constant(10, 1, 0.1f), kRate, 1)).ok());
    DeckLoadResult stray;
    stray.deck = 31;
    EXPECT_EQ(apply_deck_load(st.decks, &*st.outputs, std::move(stray)).kind, DeckLoadApplied::Kind::Dropped);
    install_loaded_sound(st.decks, st.share(), 15, LoadedSound{}, std::nullopt);
    EXPECT_TRUE(st.decks[0].sound);
}

TEST(Deck, ResetEmptiesDeckAndShare) {
    Studio st;
    st.install(5, constant(kRate, 1, 0.3f));
    st.decks[5].playlist_item = 3;
    st.decks[5].load_generation = 7;
    st.share().set_next_deck(5, 6);
    st.share().start_when_loaded[5] = true;
    start_deck(st.decks, &st.share(), 5);
    st.pull(480);
    auto control = st.decks[5].sound->control;
    reset_deck(st.decks, &st.share(), 5);
    EXPECT_TRUE(control->closed);
    EXPECT_FALSE(st.decks[5].sound);
    EXPECT_FALSE(st.decks[5].playlist_item);
    EXPECT_EQ(st.decks[5].load_generation, 0u);
    EXPECT_EQ(st.share().slots[5].control, nullptr);
    EXPECT_EQ(st.share().next_deck[5], kNoDeck);
    EXPECT_FALSE(st.share().start_when_loaded[5]);
    for (float x : st.pull(480)) EXPECT_EQ(x, 0.0f);
}

// A moved sound keeps playing (the port lists keep sounds that still sound);
// only a dropped one closes.
TEST(Deck, MovedSoundKeepsPlayingDroppedSoundCloses) {
    Studio st;
    st.install(0, constant(kRate, 1, 0.3f));
    start_deck(st.decks, &st.share(), 0);
    std::optional<LoadedSound> kept = std::move(st.decks[0].sound);
    st.decks[0].sound.reset();
    EXPECT_NEAR(st.pull(480).back(), 0.3f, 1e-4);
    kept.reset();
    st.pull(480);
    EXPECT_EQ(st.pull(480).back(), 0.0f);
}

// The callback makes no heap allocation, nor frees, across thousands of
// callbacks with starts, stops, fades, seeks, segues, ducking and sources
// leaving the mixer. The user-interface work between callbacks is not
// counted.
void run_callbacks_counting_heap(bool resampled) {
    Studio st;
    // With `resampled`, every other deck plays 44.1 kHz through the mixer's
    // resampler.
    for (size_t d = 0; d < kDeckCount; ++d) {
        const uint32_t rate = resampled && d % 2 ? 44100 : kRate;
        st.install(d, sine(rate * 2, 2, 220.0 + 40 * d, rate), rate, 2);
    }
    st.share().set_next_deck(0, 1);
    st.share().set_next_deck(1, 2);
    st.control(0).segue_frame = 1000;
    st.control(1).segue_frame = 3000;
    st.control(8).level = 0.5f;

    test::AllocationScope scope;
    for (int cb = 0; cb < 3000; ++cb) {
        scope.pause();
        const size_t d = size_t(cb) % kDeckCount;
        switch (cb % 11) {
            case 0: start_deck(st.decks, &st.share(), d); break;
            case 2: if (auto* c = st.decks[d].control()) c->request_fade(30); break;
            case 4: if (auto* c = st.decks[d].control()) c->request_seek(uint64_t(cb * 37) % 80000); break;
            case 6: if (auto* c = st.decks[d].control()) c->request_stop(); break;
            case 8:
                // A source leaves: its deck takes a fresh copy of a sound.
                if (cb % 3 == 0) {
                    reset_deck(st.decks, &st.share(), d);
                    st.install(d, sine(kRate, 2, 330.0, kRate), kRate, 2);
                    start_deck(st.decks, &st.share(), d);
                }
                break;
            case 9: start_deck(st.decks, &st.share(), 0); break;
            default: break;
        }
        for (auto& deck : st.decks)
            if (auto* c = deck.control()) {
                c->take_peak();
                c->take_start_latency_ms();
            }
        scope.resume();
        st.stream->pull(cb % 7 == 0 ? 1500 : 480);
    }
    EXPECT_EQ(scope.allocations(), 0u) << "resampled " << resampled;
    EXPECT_EQ(scope.frees(), 0u) << "resampled " << resampled;
}

TEST(Deck, AudioCallbackNeverTouchesTheHeap) { run_callbacks_counting_heap(false); }

TEST(Deck, AudioCallbackNeverTouchesTheHeapWithResampledSounds) { run_callbacks_counting_heap(true); }

}  // namespace
}  // namespace vyr::engine
