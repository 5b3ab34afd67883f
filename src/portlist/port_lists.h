// Port lists: the queue of files waiting to play on each of the four ports
// after the sound in the port's deck, the prepared next sound a port in
// sequence takes over at its segue frame, and the preloads that decode the
// head of a list ahead of time.
//
//   PortListEntry, PortNext, PortPreload ... the records
//   PortLists ............................. everything kept for the ports
//   PortContext ........................... what the operations act on
//   port_list_entries / port_list_add ..... the list as shown; adding
//   return / remove / move_to_top ......... editing
//   advance_port_list / take_port_next .... moving a port on
//   port_preload_thread, port_list_upkeep . the per-frame preparation
//
// Everything runs on the user-interface thread except the preload thread,
// which owns its path and a sender and touches nothing shared.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/deck.h"
#include "engine/deck_loader.h"
#include "engine/decoder.h"
#include "engine/outputs.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::portlist {

using engine::CueInfo;

// A port holds its deck's sound plus this many listed: the prepared next
// sound, when there is one, and the queued entries together.
inline constexpr size_t kPortListLimit = 7;

// At most this many preload threads decode at once, however quickly the
// lists change; a wanted preload that finds them all busy starts at a
// later frame.
inline constexpr int kMaxPreloadThreads = 4;

struct PortListEntry {
    std::string path;   // as the caller gave it, not yet mapped
    std::string title;  // shown in the list
    bool operator==(const PortListEntry&) const = default;
};

// A decoded next sound already on the port's output, silent until started.
struct PortNext {
    std::optional<CueInfo> cue;
    engine::LoadedSound sound;
    std::string path;  // mapped
    PortListEntry entry;
};

// One preload thread's message, and the slot that keeps it for its port.
struct PortPreload {
    std::string path;  // mapped
    Result<engine::DecodedAudio> decoded = make_error("");
    std::optional<CueInfo> cue;
    size_t port = 0;
};

struct PortLists {
    std::array<std::deque<PortListEntry>, engine::kPortCount> lists;
    std::array<std::optional<PortNext>, engine::kPortCount> next;
    std::array<std::optional<PortPreload>, engine::kPortCount> preloaded;
    std::array<std::optional<std::string>, engine::kPortCount> in_flight;  // mapped path
    // Sounds that still played when their deck took its prepared next; they
    // play to their end and are dropped by drop_silent_sounds.
    std::vector<engine::LoadedSound> still_sounding;
    Sender<PortPreload> sender;
    Receiver<PortPreload> receiver;
    // Preload threads alive now (shared with them).
    std::shared_ptr<std::atomic<int>> preloads_alive = std::make_shared<std::atomic<int>>(0);

    PortLists() {
        auto [tx, rx] = make_channel<PortPreload>();
        sender = std::move(tx);
        receiver = std::move(rx);
    }
};

// The pieces of the application state the port operations use.
struct PortContext {
    engine::Decks& decks;
    engine::DeckLoads& loads;
    engine::OutputSet* outputs;  // null while no output is open
    PortLists& ports;
    std::string_view paths_text;  // path mapping
    bool skip_lead_in = false;
    std::string* box_notice = nullptr;  // the Button Box's status text
    std::array<bool, engine::kPortCount> seq_flags{};
};

// Ports are 0-3; any other index is ignored by every operation (it can only
// come from a caller's mistake or from outside input).
constexpr bool valid_port(size_t port) { return port < engine::kPortCount; }

// The list as the ports strip shows it: the prepared next's entry, then the
// queued entries. Its indices are the ones the editing operations take.
std::vector<PortListEntry> port_list_entries(const PortLists& ports, size_t port);

// Loads the file at once into an idle port (empty or ended, with nothing
// listed), else queues it while the port has room. A full port refuses it
// and sets the notice "Port {} has 8 items already". True when taken.
bool port_list_add(PortContext& ctx, size_t port, std::string path, std::string title);

// Puts a prepared next back at the front of the list; its sound is dropped.
void return_port_next(PortContext& ctx, size_t port);
// Both give the prepared next back first; an index outside the list is
// ignored.
void remove_port_list_entry(PortContext& ctx, size_t port, size_t index);
void port_list_move_to_top(PortContext& ctx, size_t port, size_t index);

// The port's deck takes `next`; the sound it replaces keeps sounding to its
// end when it still plays.
void take_port_next(PortContext& ctx, size_t port, PortNext next);

// Moves the port on to its prepared next or its list head (a matching
// preload installs at once, else the file is loaded); `play_now` also
// starts it.
void advance_port_list(PortContext& ctx, size_t port, bool play_now);

// Its own thread: decodes `path`, reads its cues and sends one message.
void port_preload_thread(Sender<PortPreload> sender, std::string path, size_t port);

// The status line's word on a file a port passed over: "Can't play {name}
// on Port {port + 1}: {reason}".
std::string cant_play_on_port(std::string_view name, size_t port, std::string_view reason);

// User-interface thread, once per frame: takes preload results, drops
// still-sounding sounds that stopped, hands over prepared sounds that began
// to play, gives back those of ports whose Seq flag is off, moves idle,
// ended and failed ports on to their next entry (an ended port in sequence
// plays it at once; the entry after a failed file waits, READY), and
// prepares or preloads each playing port's list head. A head whose file
// can't be decoded is taken off the list instead of being preloaded again
// and again. The result holds one message (cant_play_on_port) per file
// passed over: a failed load the port moved on from, or such a head. A
// failed file with nothing after it stays on its port, ERROR showing.
std::vector<std::string> port_list_upkeep(PortContext& ctx);

}  // namespace vyr::portlist
