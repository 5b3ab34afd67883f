// Port lists: adding up to the limit, editing with a prepared next sound,
// advancing with and without a matching preload, and a port in sequence
// taking its prepared next at the segue frame through the real mixer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "player/player_rig.h"
#include "portlist/port_lists.h"
#include "support/audio_fixtures.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::portlist {
namespace {

using test::PlayerRig;

PortNext prepared(PlayerRig& rig, size_t port, std::string path) {
    auto sound = engine::start_deck_sound(*rig.outputs, port, test::synthetic(4800));
    EXPECT_TRUE(sound.ok());
    return PortNext{std::nullopt, std::move(sound).value(), path, PortListEntry{path, "prepared"}};
}

std::vector<std::string> paths_of(const PortLists& p, size_t port) {
    std::vector<std::string> out;
    for (const auto& e : port_list_entries(p, port)) out.push_back(e.path);
    return out;
}

TEST(PortLists, IdlePortLoadsAtOnce) {
    PlayerRig rig;
    auto ctx = rig.ctx.port_context();
    EXPECT_TRUE(port_list_add(ctx, 2, "/nowhere/a.wav", "A"));
    EXPECT_EQ(rig.decks[2].loading, "a.wav");
    EXPECT_TRUE(rig.ports.lists[2].empty());
    EXPECT_FALSE(port_list_add(ctx, 4, "/nowhere/b.wav", "B"));  // not a port: ignored
    rig.apply_loads(1);
}

TEST(PortLists, EightItemsAtMost) {
    for (bool with_next : {true, false}) {
        SCOPED_TRACE(with_next);
        PlayerRig rig;
        auto ctx = rig.ctx.port_context();
        rig.put(1, 48000);
        if (with_next) rig.ports.next[1] = prepared(rig, 1, "n.wav");
        const int room = with_next ? 6 : 7;
        for (int i = 0; i < room; ++i) EXPECT_TRUE(port_list_add(ctx, 1, "f" + std::to_string(i) + ".wav", "t"));
        EXPECT_FALSE(port_list_add(ctx, 1, "over.wav", "t"));
        EXPECT_EQ(rig.box_notice, "Port 2 has 8 items already");
        EXPECT_EQ(port_list_entries(rig.ports, 1).size(), 7u);
    }
}

TEST(PortLists, EditingGivesThePreparedNextBackFirst) {
    PlayerRig rig;
    auto ctx = rig.ctx.port_context();
    rig.put(0, 48000);
    rig.ports.next[0] = prepared(rig, 0, "n.wav");
    rig.ports.lists[0] = {{"a.wav", "a"}, {"b.wav", "b"}};
    auto* next_control = rig.ports.next[0]->sound.control.get();
    port_list_move_to_top(ctx, 0, 0);  // only gives the prepared one back
    EXPECT_FALSE(rig.ports.next[0]);
    EXPECT_EQ(paths_of(rig.ports, 0), (std::vector<std::string>{"n.wav", "a.wav", "b.wav"}));
    (void)next_control;
    EXPECT_EQ(rig.share().slots[0].control, rig.decks[0].sound->control);  // the deck's own sound again
    rig.ports.next[0] = prepared(rig, 0, "m.wav");
    rig.ports.lists[0].pop_front();
    remove_port_list_entry(ctx, 0, 0);  // removes the prepared entry
    EXPECT_EQ(paths_of(rig.ports, 0), (std::vector<std::string>{"a.wav", "b.wav"}));
    port_list_move_to_top(ctx, 0, 1);
    EXPECT_EQ(paths_of(rig.ports, 0), (std::vector<std::string>{"b.wav", "a.wav"}));
    remove_port_list_entry(ctx, 0, 9);  // out of range: ignored
    port_list_move_to_top(ctx, 0, 9);
    EXPECT_EQ(paths_of(rig.ports, 0), (std::vector<std::string>{"b.wav", "a.wav"}));
}

TEST(PortLists, AdvanceUsesOnlyAMatchingPreload) {
    PlayerRig rig;
    auto ctx = rig.ctx.port_context();
    rig.ports.lists[3] = {{"/music/head.wav", "h"}, {"/music/later.wav", "l"}};
    rig.ports.preloaded[3] = PortPreload{"/music/other.wav", test::synthetic(4800), std::nullopt, 3};
    advance_port_list(ctx, 3, true);
    EXPECT_FALSE(rig.ports.preloaded[3]);
    EXPECT_EQ(rig.decks[3].loading, "head.wav");  // loaded the normal way
    EXPECT_TRUE(rig.share().start_when_loaded[3]);
    rig.apply_loads(1);

    rig.ports.preloaded[3] = PortPreload{"/music/later.wav", test::synthetic(4800), std::nullopt, 3};
    advance_port_list(ctx, 3, true);
    ASSERT_TRUE(rig.decks[3].sound);  // installed at once
    EXPECT_EQ(rig.decks[3].path, std::filesystem::path("/music/later.wav"));
    rig.pull(480);
    EXPECT_TRUE(rig.decks[3].playing());
    advance_port_list(ctx, 3, true);  // empty list, nothing prepared: nothing
    EXPECT_TRUE(rig.decks[3].playing());
}

// Preloads stuck on a hung share must not multiply: at the limit, a wanted
// preload waits for a later frame instead of starting another thread.
TEST(PortLists, PreloadThreadsStayBounded) {
    PlayerRig rig;
    auto ctx = rig.ctx.port_context();
    for (size_t p = 0; p < 4; ++p) {
        rig.put(p, 48000);
        rig.ports.lists[p].push_back({"/hung/share/" + std::to_string(p) + ".wav", "x"});
    }
    rig.ports.preloads_alive->store(kMaxPreloadThreads);
    port_list_upkeep(ctx);
    for (size_t p = 0; p < 4; ++p) EXPECT_FALSE(rig.ports.in_flight[p]);
    rig.ports.preloads_alive->store(kMaxPreloadThreads - 1);
    port_list_upkeep(ctx);
    int started = 0;
    for (size_t p = 0; p < 4; ++p) started += rig.ports.in_flight[p].has_value();
    EXPECT_EQ(started, 1);
    port_list_upkeep(ctx);  // in flight already: not started twice
    test::eventually([&] { return rig.ports.preloads_alive->load() <= kMaxPreloadThreads - 1; });
    EXPECT_EQ(rig.ports.preloads_alive->load(), kMaxPreloadThreads - 1);
}

// Port 1 in sequence with one listed file: the frame loop's upkeep
// preloads it, installs it as the prepared next, the playing sound starts
// it at its segue frame, and the take-over keeps the old one sounding.
TEST(PortLists, SequenceTakesThePreparedNextAtTheSegue) {
    test::TempDir dir;
    const auto tone = test::make_audio({.format = test::AudioFormat::Wav, .seconds = 0.5, .rate = 48000});
    std::filesystem::copy_file(tone, dir / "next.wav");
    PlayerRig rig;
    rig.ctx.port_seq_flags[0] = true;
    auto ctx = rig.ctx.port_context();
    rig.put(0, 48000);
    rig.decks[0].control()->segue_frame = 9600;
    rig.share().set_next_deck(0, 0);  // the frame loop links a port in sequence to itself
    rig.ports.lists[0].push_back({(dir / "next.wav").string(), "Next"});
    rig.start(0);
    rig.pull(480);
    test::eventually([&] {
        if (rig.ports.next[0]) return true;
        port_list_upkeep(ctx);
        return false;
    });
    ASSERT_TRUE(rig.ports.next[0]);
    EXPECT_TRUE(rig.ports.lists[0].empty());
    EXPECT_EQ(rig.ports.preloads_alive->load(), 0);
    auto* old_control = rig.decks[0].control();
    for (int i = 0; i < 25; ++i) rig.pull(480);  // past the segue frame
    port_list_upkeep(ctx);
    ASSERT_FALSE(rig.ports.next[0]);
    EXPECT_NE(rig.decks[0].control(), old_control);
    EXPECT_TRUE(rig.decks[0].playing());
    ASSERT_EQ(rig.ports.still_sounding.size(), 1u);  // the old sound plays on
    EXPECT_EQ(rig.ports.still_sounding[0].control.get(), old_control);
    for (int i = 0; i < 100; ++i) rig.pull(480);  // the old one reaches its end
    port_list_upkeep(ctx);
    EXPECT_TRUE(rig.ports.still_sounding.empty());
}

}  // namespace
}  // namespace vyr::portlist
