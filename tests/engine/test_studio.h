// The engine tests' studio: one main output "Main" on the hand-driven test
// device (48 kHz stereo, 480-frame buffers) with all fifteen decks routed
// to it, and the deck-load channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audioio/test_device.h"
#include "engine/deck.h"
#include "engine/deck_loader.h"
#include "engine/outputs.h"

namespace vyr::test {

inline constexpr uint32_t kStudioRate = 48000;

struct TestStudio {
    audioio::TestAudioSystem system;
    std::optional<engine::OutputSet> outputs;
    audioio::TestOutputStream* stream = nullptr;
    engine::Decks decks;
    engine::DeckLoads loads;

    TestStudio() {
        system.add_output_device("Main", audioio::StreamConfig{kStudioRate, 2, audioio::SampleFormat::F32, {}});
        std::vector<std::string> keys(7);
        auto set = engine::open_audio_outputs(system, keys, 480u, std::nullopt);
        EXPECT_TRUE(set.ok()) << set.error();
        outputs.emplace(std::move(set).value());
        stream = system.output_stream("Main");
        EXPECT_NE(stream, nullptr);
    }
    engine::DeckShare& share() { return *outputs->deck_share; }
};

}  // namespace vyr::test
