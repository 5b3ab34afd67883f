// The frame's remote steps on the test audio device: every command applied
// (or dropped) as a table of set-up, commands and outcome; monitor-only;
// publishing only while a client is connected, at most every 100 ms; and
// the server start with its status texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <functional>

#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/free_port.h"
#include "remote/remote_shared.h"
#include "remote/server.h"

namespace vyr::test {
namespace {

using remote::Command;
using remote::CommandKind;
using K = CommandKind;

constexpr size_t kFrames = 48000 * 10;  // ten seconds

// The arguments run port index, then row, cell or list entry, then seek fraction, then pane. So
// cmd(K::PortListNext, 2, 2) names entry 2 of the list on port index 2, while a pane command has
// to spell out three zeros to reach the pane name.
Command cmd(K kind, uint64_t i = 0, uint64_t n = 0, double frac = 0, std::string pane = "", bool left = false) {
    Command c;
    c.kind = kind;
    c.i = i;
    c.n = n;
    c.frac = frac;
    c.pane = std::move(pane);
    c.left = left;
    return c;
}

// A command naming a playlist row or a Button Box cell.
Command row(K kind, uint64_t n) { return cmd(kind, 0, n); }

// A rig whose state holds a remote link with a sender the test keeps.
struct RemoteRig {
    FrameRig rig;
    // The half that holds the command sender. It lives as long as the rig, so the receiver in the
    // state keeps a sender for the whole case.
    remote::RemoteShared shared;

    // Splits one set of cells in two: the link moves into the app state, where the frame functions
    // look for it, and the other half stays here. The binding named s hides the member function
    // s() inside this constructor, which is why the state is reached through rig.s().
    RemoteRig() {
        auto [link, s] = remote::make_remote_cells("");
        shared = std::move(s);
        rig.s().remote = std::move(link);
    }
    app::AppState& s() { return rig.s(); }
    // Queues the whole list before one single call that drains it, so the commands of a case
    // arrive together as they would within one frame. No frame runs afterwards: a check sees the
    // requests and flags the commands left behind, not what the audio side later makes of them.
    void send(const std::vector<Command>& commands) {
        for (const auto& c : commands) shared.command_tx.send(c);
        frame::apply_remote_commands(s());
    }
    // Callers dereference the result without a check, so a case may use this only for a deck on
    // which its setup has put a sound.
    engine::PlayControl* control(size_t deck) { return s().decks[deck].control(); }
};

// True once the TCP handshake on loopback succeeds. Nothing is sent or read, so this shows that
// something listens on the port, not that it answers requests. A failed socket call gives -1, on
// which connect fails too, so the result is then false.
bool connects(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Puts the ten-second sound on a deck without starting it. Decks 0 to 3 are the ports and 4 to 6
// the playlist decks; giving a row ties the sound to that playlist row.
void stopped_sound(RemoteRig& r, size_t deck, std::optional<size_t> row = {}) {
    put_sound(r.rig, deck, flat_sound(kFrames), row);
}

// The functions receive the rig as an argument instead of capturing one, so the table can be built
// once while each case runs on a rig of its own.
struct Case {
    std::string name;
    std::function<void(RemoteRig&)> setup;
    std::vector<Command> commands;
    std::function<void(RemoteRig&)> check;
};

TEST(ApplyRemoteCommands, EveryCommand) {
    const std::vector<Case> table = {
        {"port_play on Port 2 starts it",
         [](RemoteRig& r) { stopped_sound(r, 1); },
         {cmd(K::PortPlay, 1)},
         [](RemoteRig& r) { EXPECT_TRUE(r.control(1)->start_request.load()); }},
        {"port_play on a fifth port does nothing",
         [](RemoteRig& r) { stopped_sound(r, 0); },
         {cmd(K::PortPlay, 4), cmd(K::PortPlay, ~uint64_t{0})},
         [](RemoteRig& r) { EXPECT_FALSE(r.control(0)->start_request.load()); }},
        {"two commands in one frame both apply, in order",
         [](RemoteRig& r) { play_on_deck(r.rig, 0, kFrames); },
         {cmd(K::PortSeq, 2), cmd(K::PortSeq, 2), cmd(K::PortSeq, 2)},
         [](RemoteRig& r) { EXPECT_TRUE(r.s().port_seq_flags[2]); }},
        {"port_cue on a playing port stops it ready",
         [](RemoteRig& r) { play_on_deck(r.rig, 2, kFrames); r.s().decks[2].ended = true; },
         {cmd(K::PortCue, 2)},
         [](RemoteRig& r) {
             // Cueing a playing port takes two marks: the stop request for the audio side, and
             // cue_again on the deck to have it ready once it has stopped.
             EXPECT_TRUE(r.s().decks[2].cue_again);
             EXPECT_TRUE(r.control(2)->stop_request.load());
             // Setup turned this flag on by hand, so false here shows that the command itself
             // cleared it.
             EXPECT_FALSE(r.s().decks[2].ended);
         }},
        {"port_cue on an empty port does nothing",
         [](RemoteRig&) {},
         {cmd(K::PortCue, 2)},
         [](RemoteRig& r) { EXPECT_FALSE(r.s().decks[2].cue_again); }},
        {"port_fade fades over fade_ms",
         [](RemoteRig& r) { play_on_deck(r.rig, 3, kFrames); r.s().fade_ms = 1500; },
         {cmd(K::PortFade, 3)},
         [](RemoteRig& r) { EXPECT_EQ(r.control(3)->fade_request.load(), 1500u); }},
        {"port_fade with fade_ms 0 fades over 1 ms",
         [](RemoteRig& r) { play_on_deck(r.rig, 3, kFrames); r.s().fade_ms = 0; },
         {cmd(K::PortFade, 3)},
         [](RemoteRig& r) { EXPECT_EQ(r.control(3)->fade_request.load(), 1u); }},
        {"port_end on a port with an empty list empties it",
         [](RemoteRig& r) { stopped_sound(r, 1); },
         {cmd(K::PortEnd, 1)},
         [](RemoteRig& r) { EXPECT_FALSE(r.s().decks[1].sound.has_value()); }},
        {"port_tap without a selection leaves the port",
         [](RemoteRig&) {},
         {cmd(K::PortTap, 0)},
         [](RemoteRig& r) {
             // With nothing selected, a tap must neither begin a load nor add to the waiting list.
             EXPECT_FALSE(r.s().decks[0].loading.has_value());
             EXPECT_TRUE(r.s().ports.lists[0].empty());
         }},
        {"port_tap with a selection uses it up on a full port too",
         [](RemoteRig& r) {
             play_on_deck(r.rig, 0, kFrames);
             // A playing sound with seven more waiting makes the port full. The list still holds
             // seven afterwards, so the held sound was not added, yet the selection is gone all
             // the same.
             for (int k = 0; k < 7; ++k) r.s().ports.lists[0].push_back({"/x/q.wav", "q"});
             r.s().selection = app::Selection{"/x/a.wav", "a"};
         },
         {cmd(K::PortTap, 0)},
         [](RemoteRig& r) {
             EXPECT_FALSE(r.s().selection.has_value());
             EXPECT_EQ(r.s().ports.lists[0].size(), 7u);
         }},
        {"port_tap with a selection loads an idle port",
         [](RemoteRig& r) { r.s().selection = app::Selection{"/x/a.wav", "a"}; },
         {cmd(K::PortTap, 1)},
         [](RemoteRig& r) {
             EXPECT_FALSE(r.s().selection.has_value());
             // Only the start of the load is checked. Its result is never waited for, so the path
             // does not have to lead to a real file.
             EXPECT_TRUE(r.s().decks[1].loading.has_value());
         }},
        {"port_seek past the end puts a stopped port on its last frame",
         [](RemoteRig& r) { stopped_sound(r, 0); },
         {cmd(K::PortSeek, 0, 0, 1.5)},
         [](RemoteRig& r) {
             // 1.5 times 480000 would be frame 720000, which is held to 479999, the last frame of
             // the sound. On a stopped port the position moves at once along with the target,
             // whereas a playing port gets a seek_request and the source carries out the jump.
             EXPECT_EQ(r.control(0)->seek_target.load(), int64_t(kFrames - 1));
             EXPECT_EQ(r.control(0)->position.load(), kFrames - 1);
         }},
        {"port_seek below 0 goes to frame 0",
         [](RemoteRig& r) { stopped_sound(r, 0); r.control(0)->position.store(1000); },
         {cmd(K::PortSeek, 0, 0, -3)},
         [](RemoteRig& r) { EXPECT_EQ(r.control(0)->position.load(), 0u); }},
        {"port_seek on a playing port asks the source to ramp over",
         [](RemoteRig& r) { play_on_deck(r.rig, 0, kFrames); },
         {cmd(K::PortSeek, 0, 0, 0.5)},
         [](RemoteRig& r) { EXPECT_EQ(r.control(0)->seek_request.load(), int64_t(kFrames / 2)); }},
        {"port_seek on an ended port does nothing",
         [](RemoteRig& r) { stopped_sound(r, 0); r.s().decks[0].ended = true; },
         {cmd(K::PortSeek, 0, 0, 0.5)},
         [](RemoteRig& r) { EXPECT_EQ(r.control(0)->seek_target.load(), engine::kNoFrame); }},
        {"port_list_next and port_list_remove edit the list, out of range ignored",
         [](RemoteRig& r) {
             play_on_deck(r.rig, 2, kFrames);
             r.s().ports.lists[2] = {{"/x/a.wav", "a"}, {"/x/b.wav", "b"}, {"/x/c.wav", "c"}};
         },
         {cmd(K::PortListNext, 2, 2), cmd(K::PortListRemove, 2, 1), cmd(K::PortListRemove, 2, 99)},
         [](RemoteRig& r) {
             // Traced from a, b, c: making entry 2 next moves it to the front, giving c, a, b;
             // removing entry 1 takes out a, leaving c, b; entry 99 does not exist and changes
             // nothing. The result depends on the commands being applied in the order sent.
             const auto& l = r.s().ports.lists[2];
             ASSERT_EQ(l.size(), 2u);
             EXPECT_EQ(l[0].title, "c");
             EXPECT_EQ(l[1].title, "b");
         }},
        {"pl_start on the row on air fades it once",
         [](RemoteRig& r) {
             open_playlist(r.rig, playlist_of(5));
             // Row 2 is on air on deck 4, so starting it again means fading it out. With fade_ms
             // at 0 the request becomes 1 ms, as it does for port_fade.
             play_on_deck(r.rig, 4, kFrames, 2);
             r.s().fade_ms = 0;
         },
         {row(K::PlStart, 2)},
         [](RemoteRig& r) { EXPECT_EQ(r.control(4)->fade_request.load(), 1u); }},
        {"pl_start on another row starts that row",
         [](RemoteRig& r) { open_playlist(r.rig, playlist_of(5)); },
         {row(K::PlStart, 3)},
         [](RemoteRig& r) {
             bool loading = false;
             // Any of the three playlist decks may take the row, so the check looks for row 3 on
             // each of them and does not rely on which one is picked.
             for (size_t d = 4; d < 7; ++d) loading = loading || r.s().decks[d].playlist_item == size_t(3);
             EXPECT_TRUE(loading);
         }},
        {"rows beyond the playlist do nothing",
         [](RemoteRig& r) { open_playlist(r.rig, playlist_of(2)); },
         {row(K::PlStart, 2), row(K::PlStop, 2), row(K::PlFad, 5), row(K::PlDone, 9), row(K::PlTap, 2)},
         [](RemoteRig& r) {
             // The two rows have indexes 0 and 1, so command index 2 is the first one past the
             // end. Neither row may pick up a mark from a command meant for a row that is not
             // there.
             for (const auto& item : r.s().player.playlist->items) {
                 EXPECT_FALSE(item.stop);
                 EXPECT_FALSE(item.fad);
             }
             EXPECT_FALSE(r.s().decks[4].loading.has_value());
         }},
        {"row commands without a playlist do nothing",
         [](RemoteRig&) {},
         {row(K::PlStart, 0), row(K::PlStop, 0), row(K::PlTap, 0), cmd(K::PlNext)},
         [](RemoteRig& r) { EXPECT_FALSE(r.s().player.playlist.has_value()); }},
        {"pl_stop, pl_fad and pl_done toggle their row",
         [](RemoteRig& r) { open_playlist(r.rig, playlist_of(3)); },
         {row(K::PlStop, 1), row(K::PlFad, 2), row(K::PlFad, 2), row(K::PlFad, 2), row(K::PlDone, 0)},
         [](RemoteRig& r) {
             const auto& items = r.s().player.playlist->items;
             EXPECT_TRUE(items[1].stop);
             // Row 2 was toggled three times: on, off, on. An odd count ends on, which a command
             // that merely set the mark would also give, but a dropped or doubled toggle would
             // not.
             EXPECT_TRUE(items[2].fad);
             EXPECT_TRUE(items[0].state.is(playlist::ItemState::Kind::Played));
         }},
        {"pl_tap without a selection makes the first playable row from n next",
         [](RemoteRig& r) {
             // From row 1 the search passes over the note in row 1 and the failed row 2 and stops
             // at row 3. That row has already been played, so a played row still counts as
             // playable and can be made next again.
             auto pl = playlist_of(5);
             pl.items[1].state = playlist::ItemState::note();
             pl.items[2].state = playlist::ItemState::failed("x");
             pl.items[3].state = playlist::ItemState::played();
             open_playlist(r.rig, std::move(pl));
             r.s().player.next_item = 0;
         },
         {row(K::PlTap, 1)},
         [](RemoteRig& r) { EXPECT_EQ(r.s().player.next_item, size_t(3)); }},
        {"pl_tap on a Note row followed only by Failed and Note rows leaves the next item",
         [](RemoteRig& r) {
             // The search runs from row 2 to the end and finds nothing to play. It does not wrap
             // round to row 0, so the next item stays at 1.
             auto pl = playlist_of(4);
             pl.items[2].state = playlist::ItemState::note();
             pl.items[3].state = playlist::ItemState::failed("x");
             open_playlist(r.rig, std::move(pl));
             r.s().player.next_item = 1;
         },
         {row(K::PlTap, 2)},
         [](RemoteRig& r) { EXPECT_EQ(r.s().player.next_item, size_t(1)); }},
        {"pl_tap with a selection inserts it before the row and uses it up",
         [](RemoteRig& r) {
             open_playlist(r.rig, playlist_of(3));
             r.s().selection = app::Selection{"/nowhere/held.wav", "Held"};
         },
         {row(K::PlTap, 1)},
         [](RemoteRig& r) {
             const auto& items = r.s().player.playlist->items;
             // Inserting before row 1 makes three rows four, with the held sound at index 1 and
             // the old row 1 now at index 2.
             ASSERT_EQ(items.size(), 4u);
             EXPECT_EQ(items[1].title, "Held");
             EXPECT_FALSE(r.s().selection.has_value());
         }},
        {"pl_next starts the next item",
         [](RemoteRig& r) { open_playlist(r.rig, playlist_of(3)); r.s().player.next_item = 2; },
         {cmd(K::PlNext)},
         [](RemoteRig& r) {
             bool taken = false;
             for (size_t d = 4; d < 7; ++d) taken = taken || r.s().decks[d].playlist_item == size_t(2);
             EXPECT_TRUE(taken);
         }},
        {"pl_fade fades every playing playlist deck",
         [](RemoteRig& r) {
             open_playlist(r.rig, playlist_of(3));
             play_on_deck(r.rig, 4, kFrames, 0);
             play_on_deck(r.rig, 5, kFrames, 1);
             // Deck 6 holds a sound for row 2 but is not playing, so the fade has to leave it
             // alone. Its fade_request stays at 0, the value of a deck nobody asked to fade.
             stopped_sound(r, 6, 2);
         },
         {cmd(K::PlFade)},
         [](RemoteRig& r) {
             EXPECT_EQ(r.control(4)->fade_request.load(), r.s().fade_ms);
             EXPECT_EQ(r.control(5)->fade_request.load(), r.s().fade_ms);
             EXPECT_EQ(r.control(6)->fade_request.load(), 0u);
         }},
        {"seek moves the playlist deck on air",
         [](RemoteRig& r) { open_playlist(r.rig, playlist_of(3)); play_on_deck(r.rig, 5, kFrames, 0); },
         {cmd(K::Seek, 0, 0, 0.25)},
         [](RemoteRig& r) { EXPECT_EQ(r.control(5)->seek_request.load(), int64_t(kFrames / 4)); }},
        {"seek with no playlist deck on air does nothing",
         [](RemoteRig& r) { stopped_sound(r, 4, 0); },
         {cmd(K::Seek, 0, 0, 0.5)},
         [](RemoteRig& r) { EXPECT_EQ(r.control(4)->seek_target.load(), engine::kNoFrame); }},
        {"three mode_next come back round",
         [](RemoteRig& r) { r.s().player.playout_mode = player::PlayoutMode::Auto; },
         {cmd(K::ModeNext), cmd(K::ModeNext), cmd(K::ModeNext)},
         [](RemoteRig& r) { EXPECT_EQ(r.s().player.playout_mode, player::PlayoutMode::Auto); }},
        {"one mode_next: Auto to Manual",
         [](RemoteRig& r) { r.s().player.playout_mode = player::PlayoutMode::Auto; },
         {cmd(K::ModeNext)},
         [](RemoteRig& r) { EXPECT_EQ(r.s().player.playout_mode, player::PlayoutMode::Manual); }},
        {"box_press clears the Button Box message",
         [](RemoteRig& r) { r.s().box_notice = "No audio in x"; },
         {row(K::BoxPress, 99)},
         [](RemoteRig& r) { EXPECT_EQ(r.s().box_notice, ""); }},
        {"cancel_select drops the selection",
         [](RemoteRig& r) { r.s().selection = app::Selection{"/x/a.wav", "a"}; },
         {cmd(K::CancelSelect)},
         [](RemoteRig& r) { EXPECT_FALSE(r.s().selection.has_value()); }},
        {"pane naming the other side's kind swaps the panes",
         [](RemoteRig& r) { r.s().left_pane = app::PaneKind::Playlist; r.s().right_pane = app::PaneKind::ButtonBox; },
         {cmd(K::Pane, 0, 0, 0, "buttons", true)},
         [](RemoteRig& r) {
             // The left side asks for the kind the right side is showing. The right side takes
             // over the left one's old kind, so the same kind does not appear twice.
             EXPECT_EQ(r.s().left_pane, app::PaneKind::ButtonBox);
             EXPECT_EQ(r.s().right_pane, app::PaneKind::Playlist);
         }},
        {"pane on the right with a new kind",
         [](RemoteRig& r) { r.s().left_pane = app::PaneKind::Playlist; r.s().right_pane = app::PaneKind::ButtonBox; },
         {cmd(K::Pane, 0, 0, 0, "production", false)},
         [](RemoteRig& r) {
             EXPECT_EQ(r.s().left_pane, app::PaneKind::Playlist);
             EXPECT_EQ(r.s().right_pane, app::PaneKind::Production);
         }},
        {"pane names compare exactly",
         [](RemoteRig& r) { r.s().left_pane = app::PaneKind::Playlist; },
         {cmd(K::Pane, 0, 0, 0, "Buttons", true), cmd(K::Pane, 0, 0, 0, "", true)},
         [](RemoteRig& r) { EXPECT_EQ(r.s().left_pane, app::PaneKind::Playlist); }},
        {"monitor-only drops every command",
         [](RemoteRig& r) {
             // The commands that follow would each leave a visible trace if applied: a changed
             // pane, a start request, a sequence flag and a new mode. Each of the four is checked.
             r.s().settings.remote_monitor_only = true;
             r.s().left_pane = app::PaneKind::Playlist;
             stopped_sound(r, 0);
         },
         {cmd(K::Pane, 0, 0, 0, "buttons", true), cmd(K::PortPlay, 0), cmd(K::PortSeq, 1), cmd(K::ModeNext)},
         [](RemoteRig& r) {
             EXPECT_EQ(r.s().left_pane, app::PaneKind::Playlist);
             EXPECT_FALSE(r.control(0)->start_request.load());
             EXPECT_FALSE(r.s().port_seq_flags[1]);
             // Live Assist is the mode a new state starts in, so finding it here means mode_next
             // was not applied.
             EXPECT_EQ(r.s().player.playout_mode, player::PlayoutMode::LiveAssist);
         }},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps decks, lists and selection from leaking into the next one.
        RemoteRig r;
        c.setup(r);
        r.send(c.commands);
        // A failed ASSERT inside a check returns only from that lambda, so the loop carries on
        // with the remaining cases, and the trace names the one that failed.
        c.check(r);
    }
}

TEST(ApplyRemoteCommands, WithoutALinkNothingHappens) {
    FrameRig rig;
    ASSERT_FALSE(rig.s().remote.has_value());
    frame::apply_remote_commands(rig.s());  // no link: nothing to drain, nothing to fail
    frame::publish_remote_state(rig.s());
}

TEST(PublishRemoteState, OnlyWhileAClientIsConnectedAndAtMostEvery100ms) {
    RemoteRig r;
    auto& link = *r.s().remote;
    // 400 ms of frames, enough for several publications if the 100 ms interval were the only
    // condition.
    for (int k = 0; k < 20; ++k) r.rig.frame(20);
    EXPECT_EQ(link.state_version->load(), 0u);  // nobody connected: nothing built
    EXPECT_EQ(*link.state_snapshot->get(), "{}");

    // The count is set by hand in place of a real connection; publishing looks at this number
    // alone.
    link.client_count->store(1);
    for (int k = 0; k < 50; ++k) r.rig.frame(20);  // one second of 20 ms frames
    const uint64_t v = link.state_version->load();
    // 1000 ms at one publication per 100 ms makes about ten. One either way is allowed for where
    // the first and last one fall among the frames.
    EXPECT_GE(v, 9u);
    EXPECT_LE(v, 11u);
    const auto text = link.state_snapshot->get();
    // Calling rfind with position 0 tests the start of the text only, so this is a prefix check;
    // the next one accepts its text anywhere.
    EXPECT_EQ(text->rfind(R"({"box":)", 0), 0u);
    EXPECT_NE(text->find(R"("t":"state")"), std::string::npos);
}

TEST(StartRemoteServer, PortZeroStaysOff) {
    FrameRig rig;  // the rig turns the remote off unless asked
    rig.frame();
    rig.frame();
    // The flag records that the start step has been dealt with, not that a server is running: here
    // it is set while no link exists.
    EXPECT_TRUE(rig.s().remote_started);
    EXPECT_FALSE(rig.s().remote.has_value());
}

TEST(StartRemoteServer, ListensOnceAndSaysWhere) {
    // Only this half is kept, since the listener below needs something to serve and no app state
    // takes part.
    remote::RemoteShared probe = remote::make_remote_cells("").second;
    FrameRig rig(FrameRigOptions{.remote = true});
    auto& s = rig.s();
    s.settings.remote_pin = "";
    // Another listener holds one port: starting on it fails with the
    // system's text, and the program carries on.
    auto taken = remote::start_remote_listener(probe, "127.0.0.1", 0);
    ASSERT_TRUE(taken.ok());
    // Port 0 let the system choose a free port, and value() holds the one it chose. The rig is now
    // pointed at that occupied port.
    s.settings.remote_port = taken.value();
    rig.frame();
    // A failed start still leaves a link in the state, because the link carries the status text
    // that explains the failure.
    ASSERT_TRUE(s.remote.has_value());
    // Only the beginning is compared, as the rest is the system's own error text and differs
    // between systems.
    EXPECT_EQ(s.remote->remote_status.rfind(fmt::format("Remote couldn't use port {}: ", taken.value()), 0), 0u)
        << s.remote->remote_status;
    EXPECT_TRUE(s.remote->command_rx.disconnected());  // no sender is left
    // The main window's status line says so too.
    ASSERT_TRUE(s.status_message.has_value());
    EXPECT_EQ(s.status_message->text, s.remote->remote_status);


    // On a free port it listens, says where, and warns that it has no PIN.
    FrameRig second(FrameRigOptions{.remote = true});
    auto& t = second.s();
    t.settings.remote_pin = "";
    t.settings.remote_port = free_loopback_port();
    // Two frames, so that the loop also runs once with the listener already up. The status must
    // still report success afterwards, not a failure to take the port a second time.
    second.frame();
    second.frame();
    ASSERT_TRUE(t.remote.has_value());
    // The host part depends on the machine, so only the beginning and the port at the end are
    // checked.
    EXPECT_EQ(t.remote->remote_status.rfind("Remote on http://", 0), 0u) << t.remote->remote_status;
    EXPECT_TRUE(t.remote->remote_status.ends_with(fmt::format(":{}", t.settings.remote_port)));
    ASSERT_TRUE(t.status_message.has_value());
    // The status line is searched for the warning instead of being compared with remote_status,
    // which ends with the port number and so does not end in a warning.
    EXPECT_NE(t.status_message->text.find("no PIN"), std::string::npos);
    EXPECT_TRUE(connects(t.settings.remote_port));
}

}  // namespace
}  // namespace vyr::test
