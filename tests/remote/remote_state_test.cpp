// The state snapshot from fixture states on the test audio device: the
// playlist window, the port texts and sequence numbers, Manual mode, a
// sample rate of 0, and the text's form (compact, keys sorted).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "remote/remote_state.h"

namespace vyr::test {
namespace {

using json = nlohmann::json;

constexpr size_t kFrames = 48000 * 10;

json snapshot(FrameRig& rig) { return json::parse(remote::remote_state_text(rig.s())); }

TEST(RemoteState, PlaylistWindowAroundTheItemOnAir) {
    struct Case {
        size_t on_air;
        size_t first;
        size_t count;
    };
    for (const Case c : {Case{10, 9, 42}, Case{0, 0, 42}, Case{99, 98, 2}}) {
        FrameRig rig;
        open_playlist(rig, playlist_of(100));
        rig.s().player.playlist->items[c.on_air].played_stop = "09:00:00";
        rig.s().player.playlist->items[c.on_air].played_start = "08:59:00";
        play_on_deck(rig, 4, kFrames, c.on_air);
        const json s = snapshot(rig);
        const json& items = s["playlist"]["items"];
        EXPECT_EQ(s["playlist"]["count"], 100);
        ASSERT_EQ(items.size(), c.count) << c.on_air;
        EXPECT_EQ(items[0]["n"], c.first);
        const json& on_air = items[c.on_air - c.first];
        EXPECT_EQ(on_air["state"], "onair");
        EXPECT_TRUE(on_air["stop"].is_null());
        EXPECT_EQ(on_air["start"], "08:59:00");
        EXPECT_FALSE(on_air["next"]);
        EXPECT_FALSE(s["on_air"].is_null());
        EXPECT_DOUBLE_EQ(s["on_air"]["dur"].get<double>(), 10.0);
    }
}

TEST(RemoteState, NextItemWithoutOnAirAndNoPlaylist) {
    FrameRig rig;
    EXPECT_TRUE(snapshot(rig)["playlist"].is_null());
    EXPECT_TRUE(snapshot(rig)["on_air"].is_null());
    auto pl = playlist_of(60);
    pl.items[20].sched = "10:30";
    pl.items[21].state = playlist::ItemState::failed("Can't open x");
    open_playlist(rig, std::move(pl));
    rig.s().player.next_item = 20;
    rig.s().player.playout_mode = player::PlayoutMode::Manual;
    const json items = snapshot(rig)["playlist"]["items"];
    EXPECT_EQ(items[0]["n"], 19);
    EXPECT_TRUE(items[1]["next"]);
    EXPECT_EQ(items[1]["start"], "10:30");
    EXPECT_EQ(items[1]["state"], "wait");
    EXPECT_EQ(items[2]["state"], "failed");
    EXPECT_EQ(items[2]["error"], "Can't open x");
    EXPECT_TRUE(items[0]["error"].is_null());
    for (const auto& item : items) EXPECT_TRUE(item["stop_flag"]);  // Manual: every item stops
}

TEST(RemoteState, PortTextsAndSequenceNumbers) {
    FrameRig rig;
    auto& s = rig.s();
    s.decks[0].error = "Can't open a.wav: No such file";
    put_sound(rig, 2, flat_sound(kFrames));  // Port 3 loaded
    json ports = snapshot(rig)["ports"];
    EXPECT_EQ(ports[0]["status"], "ERROR");
    EXPECT_EQ(ports[0]["title"], "Can't open a.wav: No such file");
    EXPECT_EQ(ports[1]["status"], "");
    EXPECT_EQ(ports[1]["title"], "");
    EXPECT_EQ(ports[1]["seq_next"], 3);  // Port 2 has nothing of its own: Port 3 follows
    EXPECT_EQ(ports[2]["status"], "READY");
    EXPECT_EQ(ports[2]["title"], "flat");
    EXPECT_TRUE(ports[2]["loaded"]);
    EXPECT_EQ(ports[2]["dur"], 10.0);
    EXPECT_EQ(ports[2]["pos"], 0.0);
    EXPECT_EQ(ports[1]["pos"], 0);
    EXPECT_TRUE(ports[1]["next"].is_null());

    s.decks[2].ended = true;  // Port 3 spent: Port 4, then Port 1 are tried
    put_sound(rig, 3, flat_sound(kFrames));
    ports = snapshot(rig)["ports"];
    EXPECT_EQ(ports[2]["status"], "ENDED");
    EXPECT_EQ(ports[1]["seq_next"], 4);
    s.ports.lists[1].push_back({"/x/b.wav", "B side"});
    ports = snapshot(rig)["ports"];
    EXPECT_EQ(ports[1]["seq_next"], 2);  // its own list comes first
    EXPECT_EQ(ports[1]["list"], json::array({"B side"}));

    // The artist line of the cue file names the port.
    playlist::CueInfo cue;
    cue.entries.push_back({"INFO", "ARTIST", "The Band"});
    s.decks[3].cue = cue;
    EXPECT_EQ(snapshot(rig)["ports"][3]["title"], "The Band");
    // An error wins over all but ENDED and LOADING.
    s.decks[3].error = "bad";
    EXPECT_EQ(snapshot(rig)["ports"][3]["status"], "ERROR");
}

TEST(RemoteState, PlayingPortIsOnAirAndSampleRateZeroGivesNull) {
    FrameRig rig;
    play_on_deck(rig, 0, kFrames);
    rig.s().port_seq_flags[0] = true;
    put_sound(rig, 1, flat_sound(kFrames));
    json ports = snapshot(rig)["ports"];
    EXPECT_EQ(ports[0]["status"], "ON AIR");
    EXPECT_TRUE(ports[0]["playing"]);
    EXPECT_GT(ports[0]["pos"].get<double>(), 0.0);
    EXPECT_EQ(ports[1]["status"], "NEXT");
    EXPECT_TRUE(ports[1]["queued"]);

    auto& d = rig.s().decks[2];
    d.sound.emplace();
    d.sound->rate = 0;
    d.sound->frames = 1000;
    d.sound->control = std::make_shared<engine::PlayControl>();
    d.sound->control->segue_frame.store(500);
    const json port = snapshot(rig)["ports"][2];
    EXPECT_TRUE(port["pos"].is_null());
    EXPECT_TRUE(port["dur"].is_null());
    EXPECT_TRUE(port["next"].is_null());
}

TEST(RemoteState, CompactTextWithSortedKeys) {
    FrameRig rig;
    open_playlist(rig, playlist_of(3));
    rig.s().player.playlist->items[0].title = std::string("bad \xFF byte");
    const std::string text = remote::remote_state_text(rig.s());
    EXPECT_EQ(text.find(' ') == std::string::npos || text.find(": ") == std::string::npos, true);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const std::vector<std::string> keys = {"\"box\":", "\"build\":", "\"info\":", "\"mode\":", "\"monitor\":",
                                           "\"on_air\":", "\"panes\":", "\"playlist\":", "\"ports\":", "\"t\":\"state\""};
    size_t at = 0;
    for (const auto& k : keys) {
        const size_t found = text.find(k, at);
        ASSERT_NE(found, std::string::npos) << k;
        at = found;
    }
    EXPECT_EQ(text.rfind("{\"box\":", 0), 0u);
    EXPECT_NE(text.find("bad \xEF\xBF\xBD byte"), std::string::npos);  // replaced, not thrown
    EXPECT_EQ(json::parse(text)["panes"], json({{"left", "playlist"}, {"right", "buttons"}}));
    EXPECT_EQ(json::parse(text)["mode"], "Live Assist");
}

}  // namespace
}  // namespace vyr::test
