// The state snapshot from fixture states on the test audio device: the
// playlist window, the port texts and sequence numbers, Manual mode, a
// sample rate of 0, and the text's form (compact, keys sorted).
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "remote/remote_state.h"
#include "util/build_stamp.h"

namespace vyr::test {
namespace {

using json = nlohmann::json;

// Ten seconds at 48,000 frames a second, which is where the durations of 10.0 expected below come
// from.
constexpr size_t kFrames = 48000 * 10;

// The golden text: the two buttons, then 46 empty cells alike.
std::string golden_text() {
    // The keys stand in sorted order because the golden text is compared byte for byte: a new cell
    // field has to be added here at its alphabetical place, and in the two written-out cells below
    // as well.
    const std::string empty_cell = "{\"c1\":\"#282830\",\"c2\":\"#0e0e12\",\"caption\":\"\",\"fading\":false,\"frac\":null,\"instant\":false,\"kind\":\"empty\",\"left\":null,\"loading\":false,\"playing\":false,\"selected\":false,\"shade\":\"tb\",\"text\":\"#ffffff\"}";
    // Number forms count here: the loaded port has `dur` 4.0 and `pos` 0.0, the unloaded ones a
    // plain 0, a difference that a comparison of parsed values would miss. The 0:03:20 in `line2`
    // is the 200 seconds of the next item alone. Port 1 has a null `seq_next` although Port 2 has
    // a list entry, since a list serves its own port, while Ports 3 and 4 find the sound loaded in
    // Port 1.
    std::string text = "{\"box\":{\"cells\":[{\"c1\":\"#010203\",\"c2\":\"#fafbfc\",\"caption\":\"Jingle A\",\"fading\":false,\"frac\":null,\"instant\":true,\"kind\":\"audio\",\"left\":null,\"loading\":false,\"playing\":false,\"selected\":true,\"shade\":\"lr\",\"text\":\"#ff8000\"},{\"c1\":\"#282830\",\"c2\":\"#0e0e12\",\"caption\":\"Beds\",\"fading\":false,\"frac\":null,\"instant\":false,\"kind\":\"box\",\"left\":null,\"loading\":false,\"playing\":false,\"selected\":false,\"shade\":\"tb\",\"text\":\"#ffffff\"}";
    for (int k = 0; k < 46; ++k) text += "," + empty_cell;
    return text + "],\"selected\":\"A\",\"status\":\"No audio in Beds\",\"trail\":\"Buttons\"},\"build\":\"BUILD\",\"info\":{\"alert\":false,\"clock\":\"9:00:01am\",\"clock_label\":\"Time\",\"clock_red\":false,\"end_time\":\"--:--\",\"in_intro\":false,\"level\":0.0,\"line1\":\"test.pltxt\",\"line2\":\"2 to go of 2  \xC2\xB7  0:03:20\",\"third\":\"--:--\",\"third_label\":\"Intro\",\"title\":\"Nothing on air\",\"total\":\"--:--\",\"up\":\"--:--\"},\"mode\":\"Auto\",\"monitor\":false,\"on_air\":null,\"panes\":{\"left\":\"playlist\",\"right\":\"buttons\"},\"playlist\":{\"count\":3,\"items\":[{\"dur\":\"1:01.2\",\"error\":null,\"fad\":false,\"int\":\"\",\"n\":0,\"next\":false,\"predicted\":false,\"start\":\"09:00\",\"state\":\"wait\",\"stop\":null,\"stop_flag\":false,\"title\":\"Morning Theme\"},{\"dur\":\"3:20.0\",\"error\":null,\"fad\":true,\"int\":\"Q0:12F\",\"n\":1,\"next\":true,\"predicted\":false,\"start\":null,\"state\":\"wait\",\"stop\":null,\"stop_flag\":false,\"title\":\"item1\"},{\"dur\":\"\",\"error\":null,\"fad\":false,\"int\":\"\",\"n\":2,\"next\":false,\"predicted\":false,\"start\":null,\"state\":\"note\",\"stop\":null,\"stop_flag\":false,\"title\":\"Read the \\\"weather\\\"\"}],\"name\":\"test.pltxt\"},\"ports\":[{\"dur\":4.0,\"fading\":false,\"level\":0.0,\"list\":[],\"loaded\":true,\"next\":null,\"playing\":false,\"pos\":0.0,\"queued\":false,\"seq\":false,\"seq_next\":null,\"spent\":false,\"status\":\"READY\",\"title\":\"flat\"},{\"dur\":0,\"fading\":false,\"level\":0.0,\"list\":[\"B side\"],\"loaded\":false,\"next\":null,\"playing\":false,\"pos\":0,\"queued\":false,\"seq\":false,\"seq_next\":2,\"spent\":false,\"status\":\"\",\"title\":\"\"},{\"dur\":0,\"fading\":false,\"level\":0.0,\"list\":[],\"loaded\":false,\"next\":null,\"playing\":false,\"pos\":0,\"queued\":false,\"seq\":false,\"seq_next\":1,\"spent\":false,\"status\":\"\",\"title\":\"\"},{\"dur\":0,\"fading\":false,\"level\":0.0,\"list\":[],\"loaded\":false,\"next\":null,\"playing\":false,\"pos\":0,\"queued\":false,\"seq\":true,\"seq_next\":1,\"spent\":false,\"status\":\"\",\"title\":\"\"}],\"t\":\"state\"}";
}

// Going through the real text means that malformed JSON throws and fails the test. Parsing loses
// key order and spacing, so the tests of the text's form work on the raw string instead.
json snapshot(FrameRig& rig) { return json::parse(remote::remote_state_text(rig.s())); }

TEST(RemoteState, PlaylistWindowAroundTheItemOnAir) {
    struct Case {
        size_t on_air;
        size_t first;
        size_t count;
    };
    // The window opens one item before the one on air and holds at most 42. Item 10 gives 9 to 50;
    // item 0 has nothing before it, so 0 to 41; item 99 gives only 98 and 99, as the list of 100
    // ends there.
    for (const Case c : {Case{10, 9, 42}, Case{0, 0, 42}, Case{99, 98, 2}}) {
        FrameRig rig;
        open_playlist(rig, playlist_of(100));
        // A stop time left on an item that is playing again must not show: `stop` is expected to
        // be null below, while the start time comes through unchanged.
        rig.s().player.playlist->items[c.on_air].played_stop = "09:00:00";
        rig.s().player.playlist->items[c.on_air].played_start = "08:59:00";
        play_on_deck(rig, 4, kFrames, c.on_air);
        const json s = snapshot(rig);
        const json& items = s["playlist"]["items"];
        EXPECT_EQ(s["playlist"]["count"], 100);
        // Fatal on a wrong size, because the lines below index into a const array, where the
        // library does not check that the element exists.
        ASSERT_EQ(items.size(), c.count) << c.on_air;
        EXPECT_EQ(items[0]["n"], c.first);
        // Positions in the window are offset from those in the playlist: item 10 in a window that
        // starts at 9 is element 1.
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
    // Taken by value: the subscripts return references into the temporary snapshot, which is gone
    // at the end of the statement.
    const json items = snapshot(rig)["playlist"]["items"];
    // With nothing on air the window is placed around the next item instead: 20 gives a start of
    // 19, so element 1 is item 20 and element 2 the failed item 21.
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
    // Decks count from 0 and ports from 1, so deck 2 is Port 3. `seq_next` carries the port's
    // number, not the deck's index.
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
    // 480,000 frames at 48,000 a second.
    EXPECT_EQ(ports[2]["dur"], 10.0);
    EXPECT_EQ(ports[2]["pos"], 0.0);
    EXPECT_EQ(ports[1]["pos"], 0);
    EXPECT_TRUE(ports[1]["next"].is_null());

    s.decks[2].ended = true;  // Port 3 spent: Port 4, then Port 1 are tried
    // The search from Port 2 now finds its own list empty and Port 3 ended, and stops at Port 4,
    // which has just been loaded.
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
    // This entry takes the place of the sound's own name, "flat", as the port's title.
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
    // With this flag set on the playing port, the loaded port after it reads NEXT and counts as
    // queued; in the test above, a loaded port with nothing playing before it reads READY.
    rig.s().port_seq_flags[0] = true;
    put_sound(rig, 1, flat_sound(kFrames));
    json ports = snapshot(rig)["ports"];
    EXPECT_EQ(ports[0]["status"], "ON AIR");
    EXPECT_TRUE(ports[0]["playing"]);
    EXPECT_GT(ports[0]["pos"].get<double>(), 0.0);
    EXPECT_EQ(ports[1]["status"], "NEXT");
    EXPECT_TRUE(ports[1]["queued"]);

    // Built by hand to get a rate of 0. Turning frames into seconds divides by the rate, and the
    // result would not be a finite number, which JSON cannot hold.
    auto& d = rig.s().decks[2];
    d.sound.emplace();
    d.sound->rate = 0;
    d.sound->frames = 1000;
    d.sound->control = std::make_shared<engine::PlayControl>();
    // Gives `next` a point to convert. A loaded port without a segue has a null `next` anyway, so
    // without this line the check would not show how the rate is handled.
    d.sound->control->segue_frame.store(500);
    const json port = snapshot(rig)["ports"][2];
    EXPECT_TRUE(port["pos"].is_null());
    EXPECT_TRUE(port["dur"].is_null());
    EXPECT_TRUE(port["next"].is_null());
}

// A Button Box page: button 1 a Box, button 0 an instant jingle in
// orange on a left-to-right shade, held as the selection under the other
// separator.
void jingle_page(FrameRig& rig) {
    auto& s = rig.s();
    s.top_box = buttonbox::new_button_box();
    // Taken only after `top_box` has been assigned, so that it refers to a button of the new page.
    auto& jingle = s.top_box.buttons[0];
    jingle.kind = buttonbox::ButtonKind::Audio;
    jingle.path = "/j/a.wav";
    jingle.label = "Jingle A";
    // The fourth component does not reach the snapshot: 255, 128, 0 is written as #ff8000.
    jingle.text_colour = {255, 128, 0, 255};
    jingle.colour1 = {1, 2, 3, 255};
    jingle.colour2 = {250, 251, 252, 255};
    jingle.shade = buttonbox::Shade::LeftRight;
    jingle.instant = true;
    auto& box = s.top_box.buttons[1];
    box.label = "Beds";
    buttonbox::make_box(box);
    // The selection is matched to a cell by its path, with both kinds of separator treated alike;
    // "A" is only the name shown for it.
    s.selection = app::Selection{"\\j\\a.wav", "A"};
    s.box_notice = "No audio in Beds";
}

TEST(RemoteState, ButtonBoxPage) {
    FrameRig rig;
    jingle_page(rig);
    const json box = snapshot(rig)["box"];
    EXPECT_EQ(box["selected"], "A");
    EXPECT_EQ(box["status"], "No audio in Beds");
    // The two buttons set up by `jingle_page` and 46 empty ones. Fatal, since cells are indexed
    // below.
    ASSERT_EQ(box["cells"].size(), 48u);
    const json& a = box["cells"][0];
    EXPECT_EQ(a["kind"], "audio");
    EXPECT_EQ(a["caption"], "Jingle A");
    EXPECT_EQ(a["text"], "#ff8000");
    EXPECT_EQ(a["c1"], "#010203");
    EXPECT_EQ(a["c2"], "#fafbfc");
    EXPECT_EQ(a["shade"], "lr");
    EXPECT_TRUE(a["instant"]);
    EXPECT_TRUE(a["selected"]);  // the same file, written with backslashes
    EXPECT_FALSE(a["playing"]);
    EXPECT_TRUE(a["left"].is_null());
    EXPECT_EQ(box["cells"][1]["kind"], "box");
    EXPECT_EQ(box["cells"][2]["kind"], "empty");
    EXPECT_FALSE(box["cells"][2]["selected"]);
}

// A playing cell whose published position has run past the sound's end (a
// block that overshot, a seek at the last frame) has nothing left; the
// subtraction must not wrap round to half a million years.
TEST(RemoteState, PlayingCellTimeLeftNeverWrapsRound) {
    FrameRig rig;
    jingle_page(rig);
    play_on_deck(rig, 7, 48000);
    // The path ties the deck to the button: the cell with the same path shows this deck's
    // progress.
    rig.s().decks[7].box_button_path = "/j/a.wav";
    auto* c = rig.s().decks[7].control();
    c->position.store(24000);
    json cell = snapshot(rig)["box"]["cells"][0];
    EXPECT_TRUE(cell["playing"]);
    // Half of a one-second sound: 48,000 less 24,000 frames is 24,000, or 0.5 seconds, and the
    // fraction played is also 0.5.
    EXPECT_DOUBLE_EQ(cell["left"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(cell["frac"].get<double>(), 0.5);
    // 480 frames past the end. The time left is held at 0, but the fraction is not capped: 48,480
    // of 48,000 is 1.01.
    c->position.store(48000 + 480);
    cell = snapshot(rig)["box"]["cells"][0];
    EXPECT_DOUBLE_EQ(cell["left"].get<double>(), 0.0);
    EXPECT_GT(cell["frac"].get<double>(), 1.0);
}

// The whole text for a small fixture: a three-item playlist in Auto with
// the second item next, Port 1 loaded, Port 2 with a list entry, the
// jingle page with a selection and a message. The build stamp changes
// with every build and is compared apart.
TEST(RemoteState, GoldenText) {
    FrameRig rig;
    auto& s = rig.s();
    auto pl = playlist_of(3);
    pl.items[0].title = "Morning Theme";
    pl.items[0].duration = 61.25;
    pl.items[0].sched = "09:00";
    playlist::CueInfo cue;
    // The three fields are joined into the item's `int` text: opening Q, an intro of 12 seconds as
    // 0:12, ending F, giving "Q0:12F".
    cue.intro = 12.0;
    cue.opening = "Q";
    cue.ending = "F";
    pl.items[1].cue = cue;
    pl.items[1].duration = 200.0;
    pl.items[1].fad = true;
    // A note has an empty `dur` in the snapshot.
    pl.items[2].state = playlist::ItemState::note();
    pl.items[2].title = "Read the \"weather\"";
    open_playlist(rig, std::move(pl));
    s.player.next_item = 1;
    s.player.playout_mode = player::PlayoutMode::Auto;
    put_sound(rig, 0, flat_sound(48000 * 4));
    s.ports.lists[1].push_back({"/x/b.wav", "B side"});
    // Port 4 is not playing, so the flag shows as `seq` and makes no other port NEXT.
    s.port_seq_flags[3] = true;
    jingle_page(rig);

    std::string text = remote::remote_state_text(s);
    // Key and quotes are part of the search, so the stamp's characters occurring elsewhere in the
    // text cannot be taken for it.
    const std::string build = std::string("\"build\":\"") + kBuildStamp + "\"";
    const size_t at = text.find(build);
    // Fatal, because `replace` throws when given a position past the end.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, build.size(), "\"build\":\"BUILD\"");
    EXPECT_EQ(text, golden_text());
}

TEST(RemoteState, CompactTextWithSortedKeys) {
    FrameRig rig;
    open_playlist(rig, playlist_of(3));
    // The byte FF never occurs in valid UTF-8. The space after it also ends the hex escape, which
    // would otherwise take in the "b" as a further digit.
    rig.s().player.playlist->items[0].title = std::string("bad \xFF byte");
    const std::string text = remote::remote_state_text(rig.s());
    // Titles may contain spaces, so a space by itself proves nothing; what must not occur is one
    // straight after a colon, as indented JSON has.
    EXPECT_EQ(text.find(' ') == std::string::npos || text.find(": ") == std::string::npos, true);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const std::vector<std::string> keys = {"\"box\":", "\"build\":", "\"info\":", "\"mode\":", "\"monitor\":",
                                           "\"on_air\":", "\"panes\":", "\"playlist\":", "\"ports\":", "\"t\":\"state\""};
    size_t at = 0;
    for (const auto& k : keys) {
        // Each search starts where the last key was found, so a key written too early is missed
        // and the order is tested along with the presence.
        const size_t found = text.find(k, at);
        ASSERT_NE(found, std::string::npos) << k;
        at = found;
    }
    // `rfind` from position 0 can match only at the start, so this is a test of the prefix.
    EXPECT_EQ(text.rfind("{\"box\":", 0), 0u);
    EXPECT_NE(text.find("bad \xEF\xBF\xBD byte"), std::string::npos);  // replaced, not thrown
    EXPECT_EQ(json::parse(text)["panes"], json({{"left", "playlist"}, {"right", "buttons"}}));
    // The test sets no mode, so this is the one the rig starts with.
    EXPECT_EQ(json::parse(text)["mode"], "Live Assist");
}

// The text is written directly, not dumped from a JSON tree: on a busy
// state (ports and a box button playing, levels that are not finite,
// fractional seconds, titles with quotes, control characters, UTF-8 and
// broken bytes, estimated starts) it is exactly what the library itself
// writes for the same value.
TEST(RemoteState, TextIsWhatTheLibraryWritesForTheSameValue) {
    FrameRig rig;
    auto& s = rig.s();
    auto pl = playlist_of(60);
    pl.items[20].title = "Tab\there \"quoted\" back\\slash \x01 caf\xC3\xA9 \xE2\x80\x94 end";
    // C3 opens a two-byte character, but a space follows, so the sequence is broken and has to be
    // replaced for the text to parse at all.
    pl.items[21].title = std::string("broken \xC3 byte");
    pl.items[22].state = playlist::ItemState::failed("No such file: \"x.wav\"\n");
    pl.items[23].duration = 61.25;
    open_playlist(rig, std::move(pl));
    s.player.playout_mode = player::PlayoutMode::Auto;
    // The odd 123 frames make the duration a long fraction, so the writer's digits for a double
    // are compared with the library's.
    play_on_deck(rig, 4, 48000 * 7 + 123, 19);
    s.player.next_item = 20;
    play_on_deck(rig, 0, 44100 * 3 + 7);
    // JSON has no NaN or infinity; both levels must come out as null.
    s.decks[0].meter = std::numeric_limits<float>::quiet_NaN();
    s.decks[1].meter = std::numeric_limits<float>::infinity();
    s.decks[2].meter = 0.3f;
    s.ports.lists[2].push_back({"/x/c.wav", "Caf\xC3\xA9 \"live\""});
    jingle_page(rig);
    play_on_deck(rig, 7, 48000 * 2 + 1);
    s.decks[7].box_button_path = "/j/a.wav";

    const std::string text = remote::remote_state_text(s);
    // The library keeps object keys sorted, so writing the parsed value again also proves the key
    // order. The arguments ask for compact output with UTF-8 left as it is; with escaping on, the
    // accented titles would differ.
    EXPECT_EQ(json::parse(text).dump(-1, ' ', false, json::error_handler_t::replace), text);
    const json snap = json::parse(text);
    EXPECT_TRUE(snap["ports"][0]["level"].is_null());
    EXPECT_TRUE(snap["ports"][1]["level"].is_null());
    EXPECT_TRUE(snap["ports"][2]["level"].is_number_float());
    // Item 19 is on air, so the window starts at 18 and element 2 is item 20, the next one, whose
    // start is an estimate.
    EXPECT_TRUE(snap["playlist"]["items"][2]["predicted"].get<bool>());
    // The tree and the text must agree, so a field added to one has to appear in the other. No
    // frame runs between the two calls, which could otherwise change the state. The levels must be
    // null in the tree too, as a NaN would not compare equal.
    EXPECT_EQ(remote::build_remote_state(s), snap);
}

}  // namespace
}  // namespace vyr::test
