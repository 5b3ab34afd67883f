// Deck loading: generations, failures, start-when-loaded, loads finished
// with no output open, and one real load of a file with its companion cue
// file through a loader thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

#include "audioio/test_device.h"
#include "test_studio.h"
#include "engine/deck_loader.h"
#include "support/audio_fixtures.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::engine {
namespace {

constexpr uint32_t kRate = 48000;

DecodedAudio sound_of(size_t frames, float value = 0.25f, uint64_t lead_in = 0) {
    DecodedAudio a;
    a.name = "song.wav";
    std::vector<int16_t> s(frames, int16_t(std::lround(value * 32768)));
    for (uint64_t i = 0; i < lead_in && i < frames; ++i) s[i] = 0;
    a.samples = SharedArray<int16_t>::copy_of(s);
    a.rate = kRate;
    a.channels = 1;
    a.first_audible_frame = lead_in;
    return a;
}

struct Rig : test::TestStudio {

    // Prepares `deck` as load_deck does, without a loader thread, and gives
    // the result a test would otherwise wait for.
    DeckLoadResult begin(size_t deck, Result<DecodedAudio> outcome, std::optional<size_t> item = {},
                         std::optional<CueInfo> cue = {}) {
        Deck& d = decks[deck];
        d.load_generation = ++loads.generation;
        d.loading = "song.wav";
        d.playlist_item = item;
        share().loading[deck] = true;
        DeckLoadResult r;
        r.outcome = std::move(outcome);
        r.deck = deck;
        r.generation = d.load_generation;
        r.cue = std::move(cue);
        return r;
    }
    float pull_last() {
        auto out = stream->pull(480);
        return out[out.size() - 2];
    }
};

// Waits for the loader thread's message; decoding a short file takes
// milliseconds, the bound only guards against a hang.
DeckLoadResult wait_for_load(DeckLoads& loads) {
    std::optional<DeckLoadResult> r;
    if (test::eventually([&] { return bool(r = loads.receiver.try_recv()); })) return std::move(*r);
    ADD_FAILURE() << "no load result";
    return {};
}

TEST(DeckLoader, LoadsFileWithItsCuesThroughLoaderThread) {
    test::TempDir dir;
    const auto source = test::make_audio({.format = test::AudioFormat::Wav, .seconds = 1.0, .rate = 44100,
                                          .channels = 2, .bitrate = ""});
    ASSERT_FALSE(source.empty());
    const auto path = dir / "Jingle One.wav";
    std::filesystem::copy_file(source, path);
    dir.write("Jingle One.VYR", "[MARKERS]\nAuto Start Point=100\nAuto Out Point=750\n[INFO]\nDuck=-6\n");

    Rig rig;
    load_deck(rig.loads, rig.decks, &rig.share(), 2, path);
    EXPECT_EQ(rig.decks[2].loading, "Jingle One.wav");
    EXPECT_EQ(rig.decks[2].load_generation, 1u);
    EXPECT_TRUE(rig.share().loading[2]);
    auto applied = apply_deck_load(rig.decks, &*rig.outputs, wait_for_load(rig.loads));
    ASSERT_EQ(applied.kind, DeckLoadApplied::Kind::Installed) << applied.error;

    const Deck& d = rig.decks[2];
    ASSERT_TRUE(d.sound);
    EXPECT_FALSE(d.loading);
    EXPECT_FALSE(rig.share().loading[2]);
    EXPECT_EQ(d.sound->rate, 44100u);
    EXPECT_EQ(d.sound->channels, 2);
    EXPECT_EQ(d.sound->frames, 44100u);
    EXPECT_EQ(d.sound->path, path);
    EXPECT_EQ(d.control()->in_frame, 4410u);
    EXPECT_EQ(d.control()->segue_frame, 33075u);
    EXPECT_NEAR(d.control()->level, std::pow(10.0, -6.0 / 20), 1e-6);
    ASSERT_TRUE(d.cue);
    EXPECT_EQ(rig.share().slots[2].control, d.sound->control);
    start_deck(rig.decks, &rig.share(), 2);
    rig.stream->pull(2048);
    EXPECT_TRUE(d.control()->playing);
}

// A sound decoded ahead (a relaunch's wait) is queued, cues and all, before
// load_deck returns, so the very next frame installs it; any other path
// still decodes on a loader thread. The decoder stays shut until the end:
// a result that came through it would have had to wait for it.
TEST(DeckLoader, ASoundDecodedAheadIsQueuedBeforeTheLoadReturns) {
    test::TempDir dir;
    const auto ahead = dir.write("Ahead.wav", "decoded already");
    dir.write("Ahead.VYR", "[MARKERS]\nAuto Start Point=100\n");
    const auto other = dir.write("Other.wav", "not decoded yet");
    std::promise<void> open_decoder;
    std::shared_future<void> opened = open_decoder.get_future().share();
    Rig rig;
    rig.loads.decode = [opened](const std::filesystem::path& path) -> Result<DecodedAudio> {
        opened.wait();
        DecodedAudio a = sound_of(100);
        a.name = path.filename().string();
        return a;
    };
    int asked = 0;
    rig.loads.ready = [&](const std::filesystem::path& path) -> std::optional<Result<DecodedAudio>> {
        ++asked;
        if (path != ahead) return std::nullopt;
        return Result<DecodedAudio>(sound_of(48000));
    };

    load_deck(rig.loads, rig.decks, &rig.share(), 5, ahead, 3);
    auto queued = rig.loads.receiver.try_recv();
    ASSERT_TRUE(queued) << "the sound decoded ahead waited for a thread";
    ASSERT_TRUE(queued->cue);
    auto applied = apply_deck_load(rig.decks, &*rig.outputs, std::move(*queued));
    ASSERT_EQ(applied.kind, DeckLoadApplied::Kind::Installed) << applied.error;
    EXPECT_EQ(applied.playlist_item, 3u);
    EXPECT_EQ(rig.decks[5].sound->frames, 48000u);
    EXPECT_EQ(rig.decks[5].control()->in_frame, 4800u);  // the cue read with it: 100 ms

    load_deck(rig.loads, rig.decks, &rig.share(), 6, other);
    EXPECT_FALSE(rig.loads.receiver.try_recv());
    open_decoder.set_value();
    auto decoded = wait_for_load(rig.loads);
    ASSERT_TRUE(decoded.outcome.ok());
    EXPECT_EQ(decoded.outcome->name, "Other.wav");
    EXPECT_EQ(decoded.deck, 6u);
    EXPECT_EQ(asked, 2);
}

// Only the newest load of a deck is installed; an older result, or one for
// a deck reset since, is dropped whole.
TEST(DeckLoader, StaleGenerationsAreDropped) {
    Rig rig;
    auto first = rig.begin(1, sound_of(1000));
    auto second = rig.begin(1, sound_of(2000));
    EXPECT_EQ(apply_deck_load(rig.decks, &*rig.outputs, std::move(first)).kind,
              DeckLoadApplied::Kind::Dropped);
    EXPECT_FALSE(rig.decks[1].sound);
    EXPECT_EQ(rig.decks[1].loading, "song.wav");
    EXPECT_EQ(apply_deck_load(rig.decks, &*rig.outputs, std::move(second)).kind,
              DeckLoadApplied::Kind::Installed);
    EXPECT_EQ(rig.decks[1].sound->frames, 2000u);

    auto in_flight = rig.begin(3, sound_of(1000));
    reset_deck(rig.decks, &rig.share(), 3);
    EXPECT_EQ(apply_deck_load(rig.decks, &*rig.outputs, std::move(in_flight)).kind,
              DeckLoadApplied::Kind::Dropped);
    EXPECT_FALSE(rig.decks[3].sound);
    EXPECT_FALSE(rig.decks[3].loading);
}

TEST(DeckLoader, TwoQuickRealLoadsInstallOnlyTheSecond) {
    Rig rig;
    const auto a = test::make_audio({.seconds = 0.5, .rate = 48000, .channels = 1});
    const auto b = test::make_audio({.seconds = 0.25, .rate = 48000, .channels = 1});
    load_deck(rig.loads, rig.decks, &rig.share(), 0, a);
    load_deck(rig.loads, rig.decks, &rig.share(), 0, b);
    int installed = 0, dropped = 0;
    for (int i = 0; i < 2; ++i) {
        auto applied = apply_deck_load(rig.decks, &*rig.outputs, wait_for_load(rig.loads));
        installed += applied.kind == DeckLoadApplied::Kind::Installed;
        dropped += applied.kind == DeckLoadApplied::Kind::Dropped;
    }
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(dropped, 1);
    ASSERT_TRUE(rig.decks[0].sound);
    EXPECT_EQ(rig.decks[0].sound->frames, 12000u);
}

TEST(DeckLoader, FailureGoesToPlaylistItemOrDeck) {
    Rig rig;
    // A port: the text stays on the deck.
    rig.share().start_when_loaded[0] = true;
    auto applied = apply_deck_load(rig.decks, &*rig.outputs,
                                   rig.begin(0, make_error("Can't decode song.wav: bad data")));
    EXPECT_EQ(applied.kind, DeckLoadApplied::Kind::Failed);
    EXPECT_EQ(rig.decks[0].error, "Can't decode song.wav: bad data");
    EXPECT_FALSE(rig.decks[0].loading);
    EXPECT_FALSE(rig.share().loading[0]);
    EXPECT_FALSE(rig.share().start_when_loaded[0]);  // the deck does not start later

    // A playlist player: the deck is reset and the item carries the text.
    applied = apply_deck_load(rig.decks, &*rig.outputs,
                              rig.begin(5, make_error("Can't open song.wav: No such file"), 12));
    EXPECT_EQ(applied.kind, DeckLoadApplied::Kind::Failed);
    EXPECT_EQ(applied.playlist_item, 12u);
    EXPECT_EQ(applied.error, "Can't open song.wav: No such file");
    EXPECT_FALSE(rig.decks[5].playlist_item);
    EXPECT_FALSE(rig.decks[5].error);
    EXPECT_EQ(rig.decks[5].load_generation, 0u);
}

// A load that finishes while no output is open cannot play; it must not
// leave its deck (and a playlist item) showing "loading" for ever.
TEST(DeckLoader, LoadFinishedWithNoOutputOpenReportsFailure) {
    Decks decks;
    DeckLoads loads;
    load_deck(loads, decks, nullptr, 4, "/music/A.wav", 2);
    load_deck(loads, decks, nullptr, 1, "/music/B.wav");
    EXPECT_EQ(decks[4].loading, "A.wav");
    for (int i = 0; i < 2; ++i) {
        auto r = wait_for_load(loads);
        r.outcome = sound_of(100);  // as if the files had decoded
        const size_t deck = r.deck;
        auto applied = apply_deck_load(decks, nullptr, std::move(r));
        EXPECT_EQ(applied.kind, DeckLoadApplied::Kind::Failed);
        EXPECT_EQ(applied.error, "Can't play song.wav: no audio output is open");
        EXPECT_FALSE(decks[deck].loading);
        EXPECT_FALSE(decks[deck].sound);
        if (deck == 4) {
            EXPECT_EQ(applied.playlist_item, 2u);
            EXPECT_EQ(decks[4].load_generation, 0u);  // reset: the item shows the failure
        } else {
            EXPECT_EQ(decks[1].error, applied.error);
        }
    }
}

TEST(DeckLoader, StartWhenLoadedStartsFromInFrameWithNoLatency) {
    Rig rig;
    rig.share().start_when_loaded[6] = true;
    auto applied = apply_deck_load(rig.decks, &*rig.outputs, rig.begin(6, sound_of(48000, 0.25f, 960), 0));
    ASSERT_EQ(applied.kind, DeckLoadApplied::Kind::Installed);
    EXPECT_FALSE(rig.share().start_when_loaded[6]);
    EXPECT_EQ(rig.decks[6].control()->in_frame, 960u);  // no cue: the first audible frame
    EXPECT_NEAR(rig.pull_last(), 0.25f, 1e-4);
    EXPECT_TRUE(rig.decks[6].control()->playing);
    EXPECT_GE(rig.decks[6].control()->position, 960u);
    EXPECT_LT(rig.decks[6].control()->position, 960u + 480);
    EXPECT_EQ(rig.decks[6].control()->take_start_latency_ms(), std::nullopt);
}

TEST(DeckLoader, DeckRoutedBeyondOpenOutputsPlaysOnLastOne) {
    Rig rig;
    rig.outputs->deck_output[9] = 5;  // only the main output is open
    auto applied = apply_deck_load(rig.decks, &*rig.outputs, rig.begin(9, sound_of(4800)));
    ASSERT_EQ(applied.kind, DeckLoadApplied::Kind::Installed);
    EXPECT_EQ(rig.decks[9].sound->output, 0u);
    start_deck(rig.decks, &rig.share(), 9);
    EXPECT_NEAR(rig.pull_last(), 0.25f, 1e-4);
}

TEST(DeckLoader, CueTimesBecomeFrames) {
    struct Case {
        double seconds;
        uint64_t expect;
    };
    const Case cases[] = {{0.5, 24000}, {-1.0, 0}, {std::nan(""), 0}, {0.0000104, 0},
                          {0.00002084, 1}, {5.0, 96000}, {1e300, 96000}};
    for (const Case& c : cases) EXPECT_EQ(cue_frame(c.seconds, kRate, 96000), c.expect) << c.seconds;
}

}  // namespace
}  // namespace vyr::engine
