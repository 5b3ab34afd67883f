// CartSource driven by hand: the test is the audio thread and pulls blocks
// straight from the sources, so every frame of a fade, a seek ramp, a
// segue or a duck can be checked.
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <numbers>
#include <thread>
#include <vector>

#include "audioio/clock_source.h"
#include "engine/cart_source.h"
#include "engine/deck.h"

namespace vyr::engine {
namespace {

constexpr int16_t kHalf = 16384;  // 0.5 after scaling

std::vector<int16_t> constant(size_t frames, uint16_t channels, int16_t v = kHalf) {
    return std::vector<int16_t>(frames * channels, v);
}

// Sample k of every channel holds k: the output tells which frame played.
std::vector<int16_t> counting(size_t frames, uint16_t channels = 1) {
    std::vector<int16_t> s(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < channels; ++c) s[f * channels + c] = int16_t(f % 32768);
    return s;
}

float frame_of(float x) { return std::round(x * 32768.0f); }

struct Player {
    std::shared_ptr<PlayControl> control;
    std::unique_ptr<CartSource> source;

    std::vector<float> pull(size_t frames) {
        std::vector<float> out(frames * source->channels(), -9.0f);
        source->pull(out.data(), frames);
        return out;
    }
};

struct Rig {
    std::shared_ptr<DeckShare> share = std::make_shared<DeckShare>();
    std::shared_ptr<std::atomic<bool>> race = std::make_shared<std::atomic<bool>>(false);
    audioio::FakeClock clock;

    Player add(size_t deck, const std::vector<int16_t>& samples, uint32_t rate, uint16_t channels = 1,
               uint64_t lead_in = 0) {
        Player p;
        p.control = std::make_shared<PlayControl>();
        p.control->lead_in_frame.store(lead_in);
        share->set_slot(deck, p.control);
        p.source = std::make_unique<CartSource>(SharedArray<int16_t>::copy_of(samples), deck, p.control,
                                                race, share, rate, channels, clock.source());
        return p;
    }
    void start(Player& p, bool automatic = true) {
        p.control->request_start(share->skip_lead_in.load(), automatic ? kNone64 : clock.now());
    }
};

TEST(CartSource, SilentUntilStartedThenPlaysFromStartFrameAndPublishes) {
    Rig rig;
    auto p = rig.add(0, counting(2000, 2), 48000, 2);
    EXPECT_TRUE(p.source->idle());
    for (float x : p.pull(64)) EXPECT_EQ(x, 0.0f);
    EXPECT_FALSE(p.control->playing);

    p.control->in_frame = 100;
    rig.start(p, /*automatic=*/false);
    EXPECT_FALSE(p.source->idle());
    rig.clock.advance(3'000'000);
    auto out = p.pull(10);
    for (size_t f = 0; f < 10; ++f) {
        EXPECT_EQ(frame_of(out[2 * f]), 100 + f);
        EXPECT_EQ(frame_of(out[2 * f + 1]), 100 + f);
    }
    EXPECT_TRUE(p.control->playing);
    EXPECT_FALSE(p.control->start_request);
    EXPECT_EQ(p.control->take_start_latency_ms(), 3.0);
    EXPECT_EQ(p.control->take_start_latency_ms(), std::nullopt);  // taken once
    EXPECT_EQ(p.control->position, 100u);  // published at the start
    p.pull(300);
    // Then at least every 256 frames: 310 frames played, lagging by less.
    EXPECT_GT(p.control->position, 100u + 310 - 256);
    EXPECT_GT(p.control->take_peak(), 0.0f);
    EXPECT_EQ(p.control->take_peak(), 0.0f);
}

TEST(CartSource, StartFrameRules) {
    struct Case {
        uint64_t in, lead_in;
        bool skip;
        int64_t cued;
        uint64_t expect;
    };
    const Case cases[] = {
        {0, 50, false, kNoFrame, 0},     // plain start: the in frame
        {0, 50, true, kNoFrame, 50},     // skip lead-in raises it to the first audible frame
        {80, 50, true, kNoFrame, 80},    // ...but never lowers it
        {80, 50, true, 300, 300},        // a cued position wins and is used once
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.share->skip_lead_in = c.skip;
        auto p = rig.add(0, counting(1000), 1000, 1, c.lead_in);
        p.control->in_frame = c.in;
        if (c.cued != kNoFrame) p.control->request_seek(uint64_t(c.cued));
        rig.start(p);
        EXPECT_EQ(frame_of(p.pull(1)[0]), c.expect) << c.in << " " << c.lead_in << " " << c.skip;
        EXPECT_EQ(p.control->seek_target, kNoFrame);
    }
}

TEST(CartSource, EndsAtLastSampleKeepsPositionAndRestartsFromStart) {
    Rig rig;
    auto p = rig.add(0, counting(100), 1000);
    rig.start(p);
    auto out = p.pull(150);
    EXPECT_EQ(frame_of(out[99]), 99);
    for (size_t i = 100; i < 150; ++i) EXPECT_EQ(out[i], 0.0f);
    EXPECT_FALSE(p.control->playing);
    EXPECT_TRUE(p.control->ended);
    EXPECT_EQ(p.control->position, 100u);
    rig.start(p);
    EXPECT_EQ(frame_of(p.pull(1)[0]), 0);
    EXPECT_FALSE(p.control->ended);
}

TEST(CartSource, StopRewindsAndDropsCuedPosition) {
    Rig rig;
    auto p = rig.add(0, counting(1000), 1000);
    // A stop clears a cue even when nothing played.
    p.control->request_seek(500);
    EXPECT_EQ(p.control->position, 500u);
    p.control->request_stop();
    p.pull(4);
    EXPECT_EQ(p.control->seek_target, kNoFrame);
    EXPECT_EQ(p.control->position, 0u);

    rig.start(p);
    p.pull(300);
    p.control->request_stop();
    auto out = p.pull(8);
    for (float x : out) EXPECT_EQ(x, 0.0f);
    EXPECT_FALSE(p.control->playing);
    EXPECT_EQ(p.control->position, 0u);
    EXPECT_TRUE(p.source->idle());
}

// The fade follows (cos(pi * (1 - left / N)) + 1) / 2 and its N-th frame is
// silent; N = max(floor(rate * ms / 1000), 1).
TEST(CartSource, FadeFollowsRaisedCosineAndStops) {
    struct Case {
        uint32_t rate, ms, frames;
    };
    const Case cases[] = {{48000, 1, 48}, {1000, 10, 10}, {44100, 300, 13230}, {100, 1, 1}};
    for (const Case& c : cases) {
        Rig rig;
        auto p = rig.add(0, constant(c.rate * 2, 1), c.rate);
        rig.start(p);
        p.pull(3);
        p.control->request_fade(c.ms);
        auto out = p.pull(c.frames + 5);
        for (uint32_t k = 0; k + 1 < c.frames; ++k) {
            const double left = c.frames - 1 - k;
            const double g = (std::cos(std::numbers::pi * (1.0 - left / c.frames)) + 1.0) / 2.0;
            ASSERT_NEAR(out[k], 0.5 * g, 2e-6) << "rate " << c.rate << " frame " << k;
        }
        for (uint32_t k = c.frames - 1; k < c.frames + 5; ++k) EXPECT_EQ(out[k], 0.0f);
        EXPECT_FALSE(p.control->playing);
        EXPECT_FALSE(p.control->fading);
        EXPECT_EQ(p.control->position, 0u);
    }
}

TEST(CartSource, FadeRequestOnlyTakenByPlayingSoundNotFadingYet) {
    Rig rig;
    auto p = rig.add(0, constant(4000, 1), 1000);
    p.control->request_fade(5);  // stopped: dropped
    p.pull(1);
    EXPECT_EQ(p.control->fade_request, 0u);
    rig.start(p);
    p.pull(1);
    EXPECT_FALSE(p.control->fading);
    p.control->request_fade(100);
    p.pull(10);
    EXPECT_TRUE(p.control->fading);
    p.control->request_fade(1);  // a second fade does not shorten the first
    p.pull(50);
    EXPECT_TRUE(p.control->playing);
    // A start while fading restarts at full level.
    rig.start(p);
    auto out = p.pull(2);
    EXPECT_FALSE(p.control->fading);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
}

// A seek ramps down over 5 ms, jumps on a silent frame and ramps up again;
// no step between two samples is larger than the ramp's own slope.
TEST(CartSource, SeekRampsDownJumpsAndRampsUpWithoutClick) {
    struct Case {
        uint32_t rate;
        uint32_t ramp;
    };
    for (const Case& c : {Case{44100, 220}, Case{48000, 240}, Case{100, 1}}) {
        Rig rig;
        const size_t frames = c.rate * 4;
        auto p = rig.add(0, constant(frames, 2), c.rate, 2);
        rig.start(p);
        p.pull(7);
        p.control->request_seek(frames / 2);
        auto out = p.pull(3 * c.ramp + 4);
        const uint32_t r = c.ramp;
        // Down: (R-1)/R ... 0 over R frames, then the silent jump frame.
        for (uint32_t k = 0; k < r; ++k)
            ASSERT_NEAR(out[2 * k], 0.5f * float(r - 1 - k) / r, 1e-6) << c.rate << " down " << k;
        EXPECT_EQ(out[2 * r], 0.0f);
        // Up: 1/R ... 1.
        for (uint32_t k = 1; k <= r; ++k)
            ASSERT_NEAR(out[2 * (r + k)], 0.5f * float(k) / r, 1e-6) << c.rate << " up " << k;
        EXPECT_FLOAT_EQ(out[2 * (2 * r + 1)], 0.5f);
        float worst = 0;
        for (size_t k = 1; k < out.size() / 2; ++k) worst = std::max(worst, std::fabs(out[2 * k] - out[2 * k - 2]));
        EXPECT_LE(worst, 0.5f / r + 1e-6f);
        EXPECT_GE(p.control->position, frames / 2);
        EXPECT_LT(p.control->position, frames / 2 + 3 * c.ramp + 4);
    }
}

TEST(CartSource, SeekLandsOnTheTargetFrame) {
    Rig rig;
    auto p = rig.add(0, counting(20000), 44100);
    rig.start(p);
    p.pull(10);
    p.control->request_seek(15000);
    auto out = p.pull(220 + 1);  // ramp down, then the jump frame
    auto after = p.pull(1);
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_NEAR(after[0] * 220.0f, 15001.0f / 32768.0f, 1e-4);  // first ramp-up frame at 1/220
}

TEST(CartSource, SeekBeyondEndJumpsToLastFrameThenEnds) {
    Rig rig;
    auto p = rig.add(0, constant(1000, 1), 100);  // ramp of one frame
    rig.start(p);
    p.pull(1);
    p.control->request_seek(999999);
    p.pull(2);  // down, then the jump frame (silent)
    EXPECT_EQ(p.control->position, 999u);
    p.pull(2);
    EXPECT_TRUE(p.control->ended);
    EXPECT_EQ(p.control->position, 1000u);
}

TEST(CartSource, SeekReachingStoppedSoundIsDropped) {
    Rig rig;
    auto p = rig.add(0, counting(1000), 1000);
    p.control->seek_request = 500;  // as if sent just as the sound stopped
    p.pull(1);
    EXPECT_EQ(p.control->seek_request, kNoFrame);
    rig.start(p);
    EXPECT_EQ(frame_of(p.pull(1)[0]), 0);
}

TEST(CartSource, RacingOutputFreezesSourceAndDefersRequests) {
    Rig rig;
    auto p = rig.add(0, counting(1000), 1000);
    rig.race->store(true);
    rig.start(p);
    for (float x : p.pull(50)) EXPECT_EQ(x, 0.0f);
    EXPECT_TRUE(p.control->start_request);
    EXPECT_FALSE(p.control->playing);
    rig.race->store(false);
    EXPECT_EQ(frame_of(p.pull(1)[0]), 0);
    rig.race->store(true);
    p.pull(100);
    rig.race->store(false);
    EXPECT_EQ(frame_of(p.pull(1)[0]), 1);  // nothing advanced while racing
}

TEST(CartSource, ClosedSourceFinishesAndGivesUpDucking) {
    Rig rig;
    auto p = rig.add(7, constant(10000, 1), 1000);
    p.control->level = 0.5f;
    rig.start(p);
    p.pull(10);
    EXPECT_EQ(rig.share->ducking_deck, 7u);
    p.control->closed = true;
    EXPECT_FALSE(p.source->idle());
    for (float x : p.pull(10)) EXPECT_EQ(x, 0.0f);
    EXPECT_TRUE(p.source->finished());
    EXPECT_EQ(rig.share->ducking_deck, kNoDeck);
}

// Only the playlist players follow the ducking; they slew to the duck level
// over 0.3 s and back when the ducking sound ends.
TEST(CartSource, DuckingSlewsPlaylistPlayersOnly) {
    Rig rig;
    const uint32_t rate = 1000;  // 300 frames of slew
    auto jingle = rig.add(8, constant(1000, 1), rate);
    jingle.control->level = 0.25f;
    auto music = rig.add(5, constant(5000, 1), rate);
    auto port = rig.add(1, constant(5000, 1), rate);
    rig.start(music);
    rig.start(port);
    rig.start(jingle);
    jingle.pull(1);
    EXPECT_EQ(rig.share->ducking_deck, 8u);
    EXPECT_FLOAT_EQ(rig.share->duck_level, 0.25f);
    auto m = music.pull(400);
    auto q = port.pull(400);
    EXPECT_NEAR(m[0], 0.5f * (1.0f - 1.0f / 300), 1e-5);
    EXPECT_NEAR(m[149], 0.5f * (1.0f - 150.0f / 300), 1e-4);
    EXPECT_NEAR(m[224], 0.5f * 0.25f, 1e-5);  // reached after 0.75 * 300 frames
    EXPECT_FLOAT_EQ(m[399], 0.125f);
    EXPECT_FLOAT_EQ(q[399], 0.5f);  // a port is never ducked
    // The jingle itself plays at full gain, then ends and stops ducking.
    auto j = jingle.pull(1200);
    EXPECT_FLOAT_EQ(j[0], 0.5f);
    EXPECT_TRUE(jingle.control->ended);
    EXPECT_EQ(rig.share->ducking_deck, kNoDeck);
    m = music.pull(400);
    EXPECT_NEAR(m[149], 0.5f * (0.25f + 150.0f / 300), 1e-4);
    EXPECT_FLOAT_EQ(m[399], 0.5f);
}

// --- segue ---------------------------------------------------------------

struct SegueRig : Rig {
    Player a, b;
    SegueRig(uint64_t segue, uint32_t rate_a = 1000, uint32_t rate_b = 1000) {
        a = add(0, constant(20000, 1), rate_a);
        b = add(1, counting(20000), rate_b);
        share->set_next_deck(0, 1);
        a.control->segue_frame = segue;
    }
};

TEST(CartSource, SegueStartsNextDeckOnTheSegueFrame) {
    struct Case {
        uint64_t segue;
        size_t block;
    };
    for (Case c : {Case{1000, 64}, Case{1024, 64}, Case{1023, 64}, Case{777, 1}, Case{5000, 480}}) {
        SegueRig rig(c.segue);
        rig.start(rig.a);
        // B's counting sound plays 0 (silent) on its first frame, then 1, 2...
        std::optional<size_t> first_loud;
        for (size_t t = 0; t < 8000 && !first_loud; t += c.block) {
            rig.a.pull(c.block);
            auto out = rig.b.pull(c.block);
            for (size_t k = 0; k < c.block; ++k)
                if (out[k] != 0.0f) {
                    first_loud = t + k;
                    EXPECT_EQ(frame_of(out[k]), 1);
                    break;
                }
        }
        ASSERT_TRUE(first_loud) << c.segue;
        EXPECT_EQ(*first_loud, c.segue + 1) << "segue " << c.segue << " block " << c.block;
        EXPECT_TRUE(rig.a.control->segue_passed);
        EXPECT_TRUE(rig.b.control->playing);
        EXPECT_EQ(rig.b.control->take_start_latency_ms(), std::nullopt);  // automatic start
    }
}

TEST(CartSource, SegueAcrossRatesLandsOnTheSameInstant) {
    SegueRig rig(4410, 44100, 48000);  // 100 ms into A
    rig.start(rig.a);
    std::optional<size_t> first_loud;
    for (size_t t = 0; t < 44100 && !first_loud; t += 441) {
        rig.a.pull(441);
        auto out = rig.b.pull(480);  // the same 10 ms at B's rate
        for (size_t k = 0; k < 480; ++k)
            if (out[k] != 0.0f) {
                first_loud = t * 480 / 441 + k;
                break;
            }
    }
    ASSERT_TRUE(first_loud);
    EXPECT_EQ(*first_loud, 4800u + 1);
}

TEST(CartSource, SegueDoesNothingWhenFadingOrNextPlayingOrNoLink) {
    {  // fading at the segue frame
        SegueRig rig(100);
        rig.start(rig.a);
        rig.a.pull(50);
        rig.a.control->request_fade(1000);
        rig.a.pull(100);
        EXPECT_TRUE(rig.a.control->segue_passed);
        rig.b.pull(10);
        EXPECT_FALSE(rig.b.control->playing);
    }
    {  // next deck already playing: not restarted
        SegueRig rig(100);
        rig.start(rig.a);
        rig.start(rig.b);
        rig.b.pull(30);
        rig.a.pull(200);
        EXPECT_FALSE(rig.b.control->start_request);
        EXPECT_EQ(frame_of(rig.b.pull(1)[0]), 30);
    }
    {  // no next deck: only segue passed
        SegueRig rig(100);
        rig.share->set_next_deck(0, kNoDeck);
        rig.start(rig.a);
        rig.a.pull(200);
        EXPECT_TRUE(rig.a.control->segue_passed);
        EXPECT_FALSE(rig.b.control->start_request);
    }
    {  // next deck loading: it starts as soon as it is installed
        SegueRig rig(100);
        rig.share->loading[1] = true;
        rig.start(rig.a);
        rig.a.pull(200);
        EXPECT_TRUE(rig.share->start_when_loaded[1]);
        EXPECT_FALSE(rig.b.control->start_request);
    }
    {  // fires once per start
        SegueRig rig(100);
        rig.start(rig.a);
        rig.a.pull(200);
        rig.b.pull(5);
        rig.b.control->request_stop();
        rig.b.pull(5);
        rig.a.pull(200);
        EXPECT_FALSE(rig.b.control->start_request);
    }
}

// The frame loop links a deck to the next one only once it has seen the
// deck start, so a segue frame within a sound's first frames is passed
// before there is a link. A link that appears while the sound still plays
// starts the next deck at once, at the first frame of A's next block; one
// that appears after A stopped, ended or began to fade starts nothing.
// Either way the next deck is started at most once per start of A.
TEST(CartSource, ALinkSetAfterThePassedSegueStartsTheNextDeckOnce) {
    enum class Before { Nothing, Stop, End, Fade };
    struct Case {
        const char* name;
        Before before_link;
        bool starts;
    } cases[] = {
        {"still playing", Before::Nothing, true},
        {"stopped", Before::Stop, false},
        {"ended", Before::End, false},
        {"fading", Before::Fade, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SegueRig rig(2);
        rig.share->set_next_deck(0, kNoDeck);
        rig.start(rig.a);
        rig.a.pull(50);  // passes frame 2 with no link
        EXPECT_TRUE(rig.a.control->segue_passed);
        if (c.before_link == Before::Stop) rig.a.control->request_stop();
        if (c.before_link == Before::Fade) rig.a.control->request_fade(1000);
        rig.a.pull(c.before_link == Before::End ? 20000 : 10);
        rig.share->set_next_deck(0, 1);
        rig.a.pull(10);
        EXPECT_EQ(rig.b.control->start_request.load(), c.starts);
        auto out = rig.b.pull(4);
        EXPECT_EQ(rig.b.control->playing.load(), c.starts);
        if (c.starts) EXPECT_EQ(frame_of(out[3]), 3) << "from its first frame, at once";
        if (!c.starts) continue;

        // The link goes and comes back while A plays on: B, stopped in
        // between, is not started a second time.
        rig.b.control->request_stop();
        rig.b.pull(1);
        rig.share->set_next_deck(0, kNoDeck);
        rig.a.pull(10);
        rig.share->set_next_deck(0, 1);
        rig.a.pull(10);
        EXPECT_FALSE(rig.b.control->start_request);
    }
}

// A segue start that finds the next deck's slot lock busy is tried again at
// every following frame until it gets through: no dead air.
TEST(CartSource, SegueRetriesWhileNextSlotIsBusy) {
    for (bool ends_on_segue : {false, true}) {
        SegueRig rig(ends_on_segue ? 20000 : 100);
        rig.start(rig.a);
        std::latch locked(1), release(1);
        std::thread holder([&] {
            std::lock_guard g(rig.share->slots[1].lock);
            locked.count_down();
            release.wait();
        });
        locked.wait();
        rig.a.pull(ends_on_segue ? 20010 : 300);  // passes the segue (and the end) while busy
        EXPECT_TRUE(rig.a.control->segue_passed);
        EXPECT_FALSE(rig.b.control->start_request);
        release.count_down();
        holder.join();
        rig.a.pull(1);
        EXPECT_TRUE(rig.b.control->start_request) << ends_on_segue;
        auto out = rig.b.pull(4);
        EXPECT_TRUE(rig.b.control->playing);
        EXPECT_EQ(frame_of(out[3]), 3) << ends_on_segue;  // started on the retry's frame
    }
}

TEST(CartSource, SegueRetryEndsWhenTheSoundIsStopped) {
    SegueRig rig(100);
    rig.start(rig.a);
    std::latch locked(1), release(1);
    std::thread holder([&] {
        std::lock_guard g(rig.share->slots[1].lock);
        locked.count_down();
        release.wait();
    });
    locked.wait();
    rig.a.pull(300);
    rig.a.control->request_stop();
    rig.a.pull(10);
    release.count_down();
    holder.join();
    rig.a.pull(10);
    EXPECT_FALSE(rig.b.control->start_request);
    EXPECT_TRUE(rig.a.source->idle());
}

}  // namespace
}  // namespace vyr::engine
