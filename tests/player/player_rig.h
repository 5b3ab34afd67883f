// A studio for player tests: one 48 kHz stereo output on the test device,
// the fifteen decks, the port lists and a PlayerContext over them. Tests
// pull the output by hand, so time moves only when they say.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "audioio/test_device.h"
#include "engine/deck_loader.h"
#include "engine/outputs.h"
#include "player/playlist_player.h"
#include "portlist/port_lists.h"
#include "schedule/settings.h"
#include "support/eventually.h"

namespace vyr::test {

inline constexpr uint32_t kRigRate = 48000;

// Both channels hold one constant level, so a test hears sound from the first frame. The default
// 0.25 becomes lround(0.25 * 32767) = 8192 in every sample, and 48000 frames last one second. Keep
// value within -1 to 1, or it no longer fits 16 bits.
inline engine::DecodedAudio synthetic(size_t frames, float value = 0.25f) {
    engine::DecodedAudio a;
    a.name = "tone.wav";
    std::vector<int16_t> s(frames * 2, int16_t(std::lround(value * 32767)));
    a.samples = engine::SharedArray<int16_t>::copy_of(s);
    a.rate = kRigRate;
    a.channels = 2;
    return a;
}

// ctx works on the members declared above it, so a test changes player, settings or decks directly
// and the player functions see it. Keep ctx last, and keep the rig where it was built.
struct PlayerRig {
    audioio::TestAudioSystem system;
    std::optional<engine::OutputSet> outputs;
    audioio::TestOutputStream* stream = nullptr;
    engine::Decks decks;
    engine::DeckLoads loads;
    player::PlayerState player;
    portlist::PortLists ports;
    schedule::Settings settings;
    std::string box_notice;
    std::string paths_text;
    player::PlayerContext ctx{decks, loads, nullptr, player, ports, settings, paths_text};

    // With open false, outputs and stream stay empty, so put, share and pull, which dereference
    // them, must not be called.
    explicit PlayerRig(bool open = true) {
        system.add_output_device("Main", audioio::StreamConfig{kRigRate, 2, audioio::SampleFormat::F32, {}});
        if (open) {
            std::vector<std::string> keys(7);
            auto set = engine::open_audio_outputs(system, keys, 480u, std::nullopt);
            EXPECT_TRUE(set.ok()) << set.error();
            outputs.emplace(std::move(set).value());
            stream = system.output_stream("Main");
            // Points inside the optional; emplacing or resetting outputs later would leave ctx
            // with a stale pointer.
            ctx.outputs = &*outputs;
        }
        ctx.box_notice = &box_notice;
        // One second, and it stays there: pulling audio does not advance it.
        ctx.now_ns = 1'000'000'000;
    }
    engine::DeckShare& share() { return *outputs->deck_share; }

    // Installs a synthetic sound on `deck` as a finished load would.
    void put(size_t deck, size_t frames, std::optional<size_t> item = {}, float value = 0.25f) {
        // A failed assertion leaves only put, not the calling test. The row's state in the
        // playlist is not touched here; tests set it themselves.
        auto sound = engine::start_deck_sound(*outputs, deck, synthetic(frames, value));
        ASSERT_TRUE(sound.ok()) << sound.error();
        decks[deck].playlist_item = item;
        engine::install_loaded_sound(decks, share(), deck, std::move(sound).value(), std::nullopt);
    }
    // Only asks for the start: the deck plays from the next pull.
    void start(size_t deck, std::optional<uint64_t> at = {}) {
        decks[deck].control()->request_start(false, kNone64);
        decks[deck].started_at = at;
    }
    // Samples are interleaved, two per frame: pull(480) moves time on by 10 ms and returns 960
    // floats.
    std::vector<float> pull(size_t frames) {
        auto s = stream->pull(frames);
        return {s.begin(), s.end()};
    }
    // Waits for the loader threads' results and installs them, as the
    // frame loop does; the bound only guards against a hang.
    void apply_loads(int count) {
        // Kept outside the lambda so that results already installed still count when the check
        // runs again.
        int got = 0;
        EXPECT_TRUE(eventually([&] {
            while (got < count) {
                auto r = loads.receiver.try_recv();
                if (!r) return false;
                auto applied = engine::apply_deck_load(decks, ctx.outputs, std::move(*r));
                if (applied.kind == engine::DeckLoadApplied::Kind::Installed && applied.playlist_item &&
                    player.playlist && *applied.playlist_item < player.playlist->items.size())
                    player.playlist->items[*applied.playlist_item].state =
                        playlist::ItemState::in_player(applied.deck);
                if (applied.kind == engine::DeckLoadApplied::Kind::Failed && applied.playlist_item &&
                    player.playlist && *applied.playlist_item < player.playlist->items.size())
                    player.playlist->items[*applied.playlist_item].state =
                        playlist::ItemState::failed(applied.error);
                // Failed loads count too, so count is the number of loads begun, not of sounds
                // expected.
                ++got;
            }
            return true;
        })) << "a deck load never finished";
    }
};

inline playlist::PlaylistItem item_of(std::string path, std::optional<double> duration = {}) {
    auto it = playlist::new_playlist_item(std::move(path));
    it.duration = duration;
    return it;
}

}  // namespace vyr::test
