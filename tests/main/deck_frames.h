// Helpers for frame tests of the decks and the playlist: synthetic sounds
// put on decks as a finished load would leave them, load results queued
// as a loader thread would send them, and a wait for real loader threads
// that keeps every outcome independent of how fast a thread decodes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/deck_loader.h"
#include "main/frame_rig.h"
#include "app/app_state.h"
#include "player/playlist_player.h"
#include "playlist/playlist.h"
#include "support/eventually.h"

namespace vyr::test {

// `frames` of a constant level (stereo, 16 bit) whose level envelope says
// `level_db` in every 10 ms block.
inline engine::DecodedAudio flat_sound(size_t frames, float value = 0.25f, uint32_t rate = kFrameRigRate,
                                       float level_db = -12.0f) {
    engine::DecodedAudio a;
    a.name = "flat.wav";
    std::vector<int16_t> s(frames * 2, int16_t(std::lround(value * 32767)));
    a.samples = engine::SharedArray<int16_t>::copy_of(s);
    a.rate = rate;
    a.channels = 2;
    const size_t block = std::max<uint32_t>(rate / 100, 1);
    std::vector<float> env((frames + block - 1) / block, level_db);
    a.level_envelope = engine::SharedArray<float>::copy_of(env);
    return a;
}

// Installs `audio` on `deck` of the rig's open outputs, linked to `item`.
inline void put_sound(FrameRig& rig, size_t deck, engine::DecodedAudio audio, std::optional<size_t> item = {},
                      std::optional<playlist::CueInfo> cue = {}) {
    auto& s = rig.s();
    auto sound = engine::start_deck_sound(*s.outputs(), deck, std::move(audio));
    ASSERT_TRUE(sound.ok()) << sound.error();
    s.decks[deck].playlist_item = item;
    engine::install_loaded_sound(s.decks, *s.share(), deck, std::move(sound).value(), std::move(cue));
}

// What load_deck does to a deck before its thread runs, without the
// thread: the test sends the result itself. Returns the load's generation.
inline uint64_t begin_load(FrameRig& rig, size_t deck, std::optional<size_t> item = {}) {
    auto& s = rig.s();
    const uint64_t g = ++s.loads.generation;
    auto& d = s.decks[deck];
    d.sound.reset();
    d.cue.reset();
    d.load_generation = g;
    d.playlist_item = item;
    d.loading = "item.wav";
    d.was_playing = false;
    if (auto* share = s.share()) share->loading[deck].store(true);
    return g;
}

inline void send_load(FrameRig& rig, size_t deck, uint64_t generation, Result<engine::DecodedAudio> outcome,
                      std::optional<playlist::CueInfo> cue = {}) {
    engine::DeckLoadResult r;
    r.outcome = std::move(outcome);
    r.deck = deck;
    r.generation = generation;
    r.cue = std::move(cue);
    rig.s().loads.sender.send(std::move(r));
}

// Waits until the result of every load under way is queued, so that the
// next frame installs all of them. The bound only guards against a hang.
inline void settle_loads(FrameRig& rig) {
    auto& s = rig.s();
    std::vector<engine::DeckLoadResult> got;
    EXPECT_TRUE(eventually([&] {
        for (auto& r : s.loads.receiver.drain()) got.push_back(std::move(r));
        bool all = true;
        for (size_t d = 0; d < engine::kDeckCount; ++d) {
            if (!s.decks[d].loading) continue;
            bool have = false;
            for (const auto& r : got) have = have || (r.deck == d && r.generation == s.decks[d].load_generation);
            all = all && have;
        }
        return all;
    })) << "a deck load never finished";
    for (auto& r : got) s.loads.sender.send(std::move(r));
}

inline playlist::Playlist playlist_of(size_t n, bool looping = false) {
    playlist::Playlist pl;
    pl.name = "test.pltxt";
    for (size_t i = 0; i < n; ++i)
        pl.items.push_back(playlist::new_playlist_item("/nowhere/item" + std::to_string(i) + ".wav"));
    pl.looping = looping;
    return pl;
}

// A playlist put in place as installing one leaves it, without scans.
inline void open_playlist(FrameRig& rig, playlist::Playlist pl) {
    auto& p = rig.s().player;
    ++p.playlist_generation;
    p.scan_index_map.clear();
    for (size_t i = 0; i < pl.items.size(); ++i) p.scan_index_map.push_back(i);
    p.playlist = std::move(pl);
}

// Waits for every deck load under way and installs it the way the frame
// loop does, so no outcome depends on how fast a loader thread decodes.
inline void finish_loads(app::AppState& s) {
    EXPECT_TRUE(eventually([&] {
        while (auto r = s.loads.receiver.try_recv()) {
            auto applied = engine::apply_deck_load(s.decks, s.outputs(), std::move(*r));
            auto& pl = s.player.playlist;
            if (!applied.playlist_item || !pl || *applied.playlist_item >= pl->items.size()) continue;
            auto& state = pl->items[*applied.playlist_item].state;
            if (applied.kind == engine::DeckLoadApplied::Kind::Installed) state = playlist::ItemState::in_player(applied.deck);
            if (applied.kind == engine::DeckLoadApplied::Kind::Failed) state = playlist::ItemState::failed(applied.error);
        }
        bool busy = false;
        for (const auto& d : s.decks) busy = busy || d.loading.has_value();
        return !busy;
    })) << "a deck load never finished";
}

// A sound of `frames` playing on `deck` (it starts during the next pull).
inline void play_on_deck(FrameRig& rig, size_t deck, size_t frames, std::optional<size_t> row = std::nullopt) {
    auto& s = rig.s();
    auto sound = engine::start_deck_sound(*s.outputs(), deck, flat_sound(frames));
    ASSERT_TRUE(sound.ok()) << sound.error();
    s.decks[deck].sound.emplace(std::move(sound).value());
    s.decks[deck].playlist_item = row;
    auto ctx = app::player_context(s);
    player::press_deck_play(ctx, deck);
    rig.advance(20);
    ASSERT_TRUE(s.decks[deck].playing());
}

}  // namespace vyr::test
