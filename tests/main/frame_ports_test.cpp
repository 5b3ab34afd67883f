// The ports' lists through the frame's step: preloads, the prepared next
// sound and the hand-over at the segue, Seq turned off, idle and ended
// ports moving on, a file that can't be decoded, ports held after Shift+Esc;
// and the Button Box's least upkeep.
//
// The steps that run before this one in a frame (deck loads, edges, port
// links) are played here by small stand-ins, so these tests depend on
// nothing but the port lists and the state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "main/frame_rig.h"
#include "player/player_rig.h"
#include "portlist/port_lists.h"
#include "support/audio_fixtures.h"
#include "support/eventually.h"

namespace vyr::test {
namespace {

using portlist::PortListEntry;

struct PortsRig {
    FrameRig rig;
    TempDir files;

    explicit PortsRig(FrameRigOptions options = {}) : rig(std::move(options)) {}

    app::AppState& s() { return rig.s(); }
    engine::Deck& deck(size_t d) { return s().decks[d]; }

    // A real file for the preload threads (half a second, 48 kHz).
    std::string file(const std::string& name) {
        const auto tone = make_audio({.format = AudioFormat::Wav, .seconds = 0.5, .rate = 48000});
        std::filesystem::copy_file(tone, files / name, std::filesystem::copy_options::overwrite_existing);
        return (files / name).string();
    }
    // A file that exists but holds no audio.
    std::string broken(const std::string& name) {
        files.write(name, "this is not audio");
        return (files / name).string();
    }

    // A synthetic sound installed on `d` as a finished load would, playing
    // when `start`.
    void put(size_t d, size_t frames, bool start = true) {
        auto sound = engine::start_deck_sound(*s().outputs(), d, synthetic(frames));
        ASSERT_TRUE(sound.ok()) << sound.error();
        engine::install_loaded_sound(s().decks, *s().share(), d, std::move(sound).value(), std::nullopt);
        if (start) deck(d).control()->request_start(false, kNone64);
    }

    // Stand-ins for the port links of the frame (a port in sequence is
    // linked to itself) and the stop edge (a port that stopped has ended).
    void before_ports() {
        for (size_t p = 0; p < engine::kPortCount; ++p) {
            if (s().share()) s().share()->set_next_deck(p, s().port_seq_flags[p] ? p : engine::kNoDeck);
            auto& d = deck(p);
            if (d.was_playing && !d.playing()) d.ended = true;
            d.was_playing = d.playing();
        }
    }

    // Pulls `ms` of output, then this frame's port step.
    void frame(uint32_t ms = 20) {
        rig.advance(ms);
        before_ports();
        frame::keep_port_lists(s());
    }

    // Runs the port step until no preload is under way; the bound guards
    // only against a hang, so no result depends on a thread's speed.
    void settle_preloads() {
        EXPECT_TRUE(eventually([&] {
            frame::keep_port_lists(s());
            bool busy = false;
            for (const auto& f : s().ports.in_flight) busy = busy || f.has_value();
            return !busy;
        })) << "a preload never finished";
        frame::keep_port_lists(s());
    }

    // Installs finished deck loads, as the frame's deck-load step does.
    void settle_loads() {
        EXPECT_TRUE(eventually([&] {
            while (auto r = s().loads.receiver.try_recv())
                engine::apply_deck_load(s().decks, s().outputs(), std::move(*r));
            bool busy = false;
            for (const auto& d : s().decks) busy = busy || d.loading.has_value();
            return !busy;
        })) << "a deck load never finished";
    }
};

// With Seq on the head is prepared on the output before the segue and
// taken over at it, the old sound sounding on; with Seq off it waits
// decoded and becomes the deck's sound, not playing, once the port ends.
TEST(KeepPortLists, SeqOnPreparesAndHandsOverSeqOffWaitsForTheEnd) {
    for (bool seq : {true, false}) {
        SCOPED_TRACE(seq ? "Seq on" : "Seq off");
        PortsRig r;
        r.s().port_seq_flags[0] = seq;
        r.put(0, 9600);  // 0.2 s
        r.deck(0).control()->segue_frame = 4800;
        const std::string next = r.file("next.wav");
        r.s().ports.lists[0].push_back({next, "Next"});
        r.frame();
        r.settle_preloads();
        auto* old_control = r.deck(0).control();
        if (seq) {
            ASSERT_TRUE(r.s().ports.next[0]);
            EXPECT_TRUE(r.s().ports.lists[0].empty());
            EXPECT_FALSE(r.s().ports.preloaded[0]);
            EXPECT_EQ(r.s().share()->slots[0].control, r.s().ports.next[0]->sound.control);
            for (int i = 0; i < 8; ++i) r.frame();  // past the segue frame
            EXPECT_FALSE(r.s().ports.next[0]);
            EXPECT_NE(r.deck(0).control(), old_control);
            EXPECT_TRUE(r.deck(0).playing());
            EXPECT_EQ(r.deck(0).path, std::filesystem::path(next));
            ASSERT_EQ(r.s().ports.still_sounding.size(), 1u);  // the old one plays out
            for (int i = 0; i < 8; ++i) r.frame();
            EXPECT_TRUE(r.s().ports.still_sounding.empty());
        } else {
            EXPECT_FALSE(r.s().ports.next[0]);
            ASSERT_TRUE(r.s().ports.preloaded[0]);
            EXPECT_EQ(r.s().ports.lists[0].size(), 1u);
            for (int i = 0; i < 12 && r.deck(0).control() == old_control; ++i) r.frame();
            EXPECT_NE(r.deck(0).control(), old_control);  // the preload, installed at once
            EXPECT_TRUE(r.s().ports.lists[0].empty());
            r.frame();
            EXPECT_FALSE(r.deck(0).playing());
            EXPECT_FALSE(r.deck(0).ended);
        }
    }
}

// A preload that arrives after the segue frame is never prepared: the
// port waits for its end, then (Seq on) plays the entry at once.
TEST(KeepPortLists, NothingIsPreparedPastTheSegueAndAnEndedPortInSequencePlaysOn) {
    PortsRig r;
    r.s().port_seq_flags[2] = true;
    r.put(2, 9600);
    r.deck(2).control()->segue_frame = 480;
    r.s().ports.lists[2].push_back({r.file("late.wav"), "Late"});
    r.frame();
    r.frame();  // past the segue now
    ASSERT_TRUE(r.deck(2).control()->segue_passed.load());
    r.settle_preloads();
    EXPECT_FALSE(r.s().ports.next[2]);
    ASSERT_TRUE(r.s().ports.preloaded[2]);
    auto* old_control = r.deck(2).control();
    for (int i = 0; i < 12 && r.deck(2).control() == old_control; ++i) r.frame();
    ASSERT_NE(r.deck(2).control(), old_control);
    r.frame();
    EXPECT_TRUE(r.deck(2).playing());
}

TEST(KeepPortLists, SeqTurnedOffGivesThePreparedEntryBack) {
    PortsRig r;
    r.s().port_seq_flags[1] = true;
    r.put(1, 48000);
    r.deck(1).control()->segue_frame = 40000;
    const std::string a = r.file("a.wav"), b = r.file("b.wav");
    r.s().ports.lists[1] = {{a, "A"}, {b, "B"}};
    r.frame();
    r.settle_preloads();
    ASSERT_TRUE(r.s().ports.next[1]);
    r.s().port_seq_flags[1] = false;
    r.frame();
    EXPECT_FALSE(r.s().ports.next[1]);
    EXPECT_EQ(portlist::port_list_entries(r.s().ports, 1),
              (std::vector<PortListEntry>{{a, "A"}, {b, "B"}}));
    EXPECT_EQ(r.s().share()->slots[1].control.get(), r.deck(1).control());
    EXPECT_TRUE(r.deck(1).playing());
}

// The head removed while its preload runs: a result for it is dropped
// whenever it comes, and the new head is preloaded and prepared.
TEST(KeepPortLists, RemovedHeadWhilePreloading) {
    PortsRig r;
    r.s().port_seq_flags[0] = true;
    r.put(0, 48000);
    r.deck(0).control()->segue_frame = 40000;
    const std::string a = r.file("a.wav"), b = r.file("b.wav");
    r.s().ports.lists[0] = {{a, "A"}, {b, "B"}};
    r.frame();
    ASSERT_EQ(r.s().ports.in_flight[0], a);
    auto ctx = app::port_context(r.s());
    portlist::remove_port_list_entry(ctx, 0, 0);
    r.frame();
    // A late result for the removed file, as its thread might send it now.
    r.s().ports.sender.send(portlist::PortPreload{a, synthetic(4800), std::nullopt, 0});
    r.settle_preloads();
    ASSERT_TRUE(r.s().ports.next[0]);
    EXPECT_EQ(r.s().ports.next[0]->entry.path, b);
    EXPECT_TRUE(r.s().ports.lists[0].empty());
    EXPECT_FALSE(r.s().ports.preloaded[0]);
}

// A head that can't be decoded leaves the list once, with a message, and
// the entry behind it is prepared in time; it is not preloaded again.
TEST(KeepPortLists, AFileThatCannotBeDecodedIsSkippedOnceWithAMessage) {
    PortsRig r;
    r.s().port_seq_flags[3] = true;
    r.put(3, 96000);
    r.deck(3).control()->segue_frame = 90000;
    const std::string bad = r.broken("bad.wav"), good = r.file("good.wav");
    r.s().ports.lists[3] = {{bad, ""}, {good, "Good"}};
    r.frame();
    r.settle_preloads();
    r.settle_preloads();
    ASSERT_TRUE(r.s().ports.next[3]);
    EXPECT_EQ(r.s().ports.next[3]->entry.path, good);
    EXPECT_TRUE(r.s().ports.lists[3].empty());
    ASSERT_TRUE(r.s().status_message);
    EXPECT_TRUE(r.s().status_message->text.starts_with("Can't play bad.wav on Port 4: ")) << r.s().status_message->text;
    ASSERT_EQ(r.rig.errors.size(), 1u);
    EXPECT_EQ(r.rig.errors[0], "2026-12-14 09:00:01 " + r.s().status_message->text);
}

// After Shift+Esc a port in sequence whose sound stopped does not start its
// next entry: it takes it without playing, and a prepared next goes back.
// The same port not held plays on.
TEST(KeepPortLists, APortHeldAfterStopAllIsNotStartedByTheSequence) {
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "not held");
        PortsRig r;
        r.s().port_seq_flags[0] = true;
        r.put(0, 48000);
        r.deck(0).control()->segue_frame = 40000;
        r.s().ports.lists[0].push_back({r.file("a.wav"), "A"});
        r.frame();
        r.settle_preloads();
        ASSERT_TRUE(r.s().ports.next[0]);
        // Shift+Esc: every deck stops and is held.
        r.deck(0).control()->request_stop();
        r.s().held_by_stop_all[0] = held;
        auto* old_control = r.deck(0).control();
        r.frame();
        r.frame();
        r.settle_loads();  // held: the entry is loaded the normal way
        ASSERT_TRUE(r.deck(0).sound);
        ASSERT_NE(r.deck(0).control(), old_control);  // moved on to the entry
        EXPECT_EQ(r.deck(0).playing(), !held);
        r.frame();
        EXPECT_EQ(r.deck(0).playing(), !held);
        EXPECT_TRUE(r.s().ports.lists[0].empty());
    }
}

TEST(KeepPortLists, IdlePortsMoveOnButNotWithoutOutputs) {
    {
        PortsRig r;
        r.s().ports.lists[2] = {{"/nowhere/a.wav", "A"}, {"/nowhere/b.wav", "B"}};
        r.frame();  // idle: the head is loaded, not started
        EXPECT_EQ(r.deck(2).loading, "a.wav");
        EXPECT_EQ(r.s().ports.lists[2].size(), 1u);
        r.settle_loads();
    }
    {
        PortsRig r({.open_output = false});
        r.s().ports.lists[1] = {{"/nowhere/a.wav", "A"}, {"/nowhere/b.wav", "B"}};
        for (int i = 0; i < 3; ++i) r.frame();
        EXPECT_EQ(r.s().ports.lists[1].size(), 2u);  // kept for when an output opens
        EXPECT_FALSE(r.deck(1).loading);
    }
}

// A file that fails to load is passed over wherever it stands: the port
// moves on to the entry behind it without starting that one (READY, in
// sequence or not), and the status line names the file and says why, once.
// With nothing behind it the file stays on the port, its error showing.
TEST(KeepPortLists, AFailedFileIsPassedOverAndNamedUnlessNothingFollowsIt) {
    struct Case {
        const char* name;
        bool sound_first;  // the port plays a sound before its list
        bool seq;
        bool good_after;   // a good file follows the missing one
    };
    const Case cases[] = {
        {"at the head of the list", false, false, true},
        {"after a sound, Seq off", true, false, true},
        {"after a sound, Seq on", true, true, true},
        {"with nothing after it", false, false, false},
    };
    constexpr size_t kPort = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortsRig r;
        r.s().port_seq_flags[kPort] = c.seq;
        if (c.sound_first) {
            r.put(kPort, 9600);  // 0.2 s, its segue passed on the first frame: nothing is prepared
            r.deck(kPort).control()->segue_frame = 480;
        }
        const std::string missing = (r.files / "missing.wav").string(), good = r.file("good.wav");
        auto ctx = app::port_context(r.s());
        // As "Load files…" gives them to the port.
        ASSERT_TRUE(portlist::port_list_add(ctx, kPort, missing, "missing"));
        if (c.good_after) ASSERT_TRUE(portlist::port_list_add(ctx, kPort, good, "good"));

        std::optional<std::string> why;  // the error the port showed
        auto on_good = [&] { return r.deck(kPort).sound && r.deck(kPort).path == std::filesystem::path(good); };
        for (int i = 0; i < 40 && !on_good(); ++i) {
            r.frame();
            r.settle_loads();
            if (r.deck(kPort).error) why = r.deck(kPort).error;
        }
        ASSERT_TRUE(why) << "the missing file never failed";
        r.frame();
        r.frame();
        if (c.good_after) {
            ASSERT_TRUE(on_good()) << "the port never moved on";
            EXPECT_FALSE(r.deck(kPort).error);
            EXPECT_FALSE(r.deck(kPort).playing());
            EXPECT_FALSE(r.deck(kPort).ended);
            EXPECT_TRUE(portlist::port_list_entries(r.s().ports, kPort).empty());
            ASSERT_TRUE(r.s().status_message);
            EXPECT_EQ(r.s().status_message->text, "Can't play missing.wav on Port 3: " + *why);
            ASSERT_EQ(r.rig.errors.size(), 1u);  // said once, and logged
            EXPECT_TRUE(r.rig.errors[0].ends_with(" " + r.s().status_message->text)) << r.rig.errors[0];
        } else {
            EXPECT_EQ(r.deck(kPort).error, why);
            EXPECT_FALSE(r.deck(kPort).loading);
            EXPECT_FALSE(r.deck(kPort).sound);
            EXPECT_FALSE(r.s().status_message);
            EXPECT_TRUE(r.rig.errors.empty());
        }
    }
}

// The whole frame: a port in sequence plays its two files one after the
// other, the second prepared while the first plays.
TEST(KeepPortLists, APortInSequencePlaysItsListThroughTheWholeFrame) {
    PortsRig r;
    auto& s = r.s();
    s.port_seq_flags[0] = true;
    auto ctx = app::port_context(s);
    const std::string one = r.file("one.wav"), two = r.file("two.wav");
    ASSERT_TRUE(portlist::port_list_add(ctx, 0, one, "One"));
    ASSERT_TRUE(portlist::port_list_add(ctx, 0, two, "Two"));
    // Frames that take no time while the loader and preload threads work.
    auto frames_until = [&](auto done) {
        return eventually([&] {
            if (done()) return true;
            r.rig.frame(0);
            return false;
        });
    };
    ASSERT_TRUE(frames_until([&] { return r.deck(0).sound.has_value(); }));
    r.deck(0).control()->request_start(false, kNone64);
    r.rig.frame();
    ASSERT_TRUE(r.deck(0).playing());
    ASSERT_TRUE(frames_until([&] { return s.ports.next[0].has_value(); }));
    auto* first = r.deck(0).control();
    for (int i = 0; i < 30 && r.deck(0).control() == first; ++i) r.rig.frame();
    EXPECT_NE(r.deck(0).control(), first);
    EXPECT_TRUE(r.deck(0).playing());
    EXPECT_EQ(r.deck(0).path, std::filesystem::path(two));
    EXPECT_TRUE(portlist::port_list_entries(s.ports, 0).empty());
}

// Whole frames: Port 1 in sequence reaches its end while Port 2 plays with
// its next sound prepared. Port 2 has its own sound on air, so Port 1 starts
// nothing: its prepared next waits for Port 2's own segue.
TEST(KeepPortLists, APortInSequenceDoesNotStartAPlayingPort) {
    PortsRig r;
    auto& s = r.s();
    s.port_seq_flags[0] = true;
    s.port_seq_flags[1] = true;
    r.put(1, 96000);  // 2 s
    r.rig.frame();
    s.ports.lists[1].push_back({r.file("next.wav"), "Next"});
    ASSERT_TRUE(eventually([&] {
        if (s.ports.next[1]) return true;
        r.rig.frame(0);
        return false;
    }));
    ASSERT_TRUE(r.deck(1).playing());
    auto* on_air = r.deck(1).control();
    r.put(0, 4800);  // 0.1 s
    for (int i = 0; i < 15; ++i) r.rig.frame();
    EXPECT_FALSE(r.deck(0).playing());
    EXPECT_EQ(r.deck(1).control(), on_air);
    EXPECT_TRUE(r.deck(1).playing());
    ASSERT_TRUE(s.ports.next[1]);
    EXPECT_FALSE(s.ports.next[1]->sound.control->playing.load());
}

TEST(UpdateBoxPlayers, EmptiesBoxDecksThatPlayedToTheirEnd) {
    PortsRig r;
    r.put(7, 960);          // plays to its end
    r.put(8, 96000);        // still playing
    r.put(9, 960, false);   // loaded, never started
    r.frame(40);
    frame::update_box_players(r.s());
    EXPECT_FALSE(r.deck(7).sound);
    EXPECT_TRUE(r.deck(8).playing());
    EXPECT_TRUE(r.deck(9).sound);
    EXPECT_FALSE(r.s().share()->slots[7].control);
}

TEST(UpdateBoxPlayers, KeepsDecodedBoxSoundsByPath) {
    PortsRig r;
    auto [tx, rx] = make_channel<engine::BoxDecodeResult>();
    r.s().box_decode_results = std::move(rx);
    auto& cache = r.s().box_cache;
    cache.pending = {"/box/a.wav", "/box/b.wav"};
    tx.send(engine::BoxDecodeResult{"/box/a.wav", synthetic(100)});
    tx.send(engine::BoxDecodeResult{"/box/b.wav", make_error("Can't open b.wav: No such file or directory")});
    frame::update_box_players(r.s());
    ASSERT_TRUE(cache.find("/box/a.wav"));
    EXPECT_TRUE(cache.find("\\box\\a.wav"));  // the same path with the other separator
    EXPECT_EQ(cache.total_bytes, 100u * 2 * sizeof(int16_t));
    EXPECT_EQ(cache.failed["/box/b.wav"], "Can't open b.wav: No such file or directory");
    EXPECT_TRUE(cache.pending.empty());
    // A newer answer for the same file replaces the older one.
    tx.send(engine::BoxDecodeResult{"/box/a.wav", synthetic(50)});
    frame::update_box_players(r.s());
    EXPECT_EQ(cache.total_bytes, 50u * 2 * sizeof(int16_t));
    frame::update_box_players(r.s());  // nothing waiting: does not block
}

}  // namespace
}  // namespace vyr::test
