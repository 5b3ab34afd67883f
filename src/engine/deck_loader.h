// Deck loading and sound installation.
//
// A load must never stall the user interface or the audio: load_deck only
// prepares the deck and starts a short-lived loader thread, which reads
// the companion cues, decodes the whole file and sends a DeckLoadResult
// back. The frame loop drains those messages every frame and hands each to
// apply_deck_load, which installs the sound. Every load carries a
// generation; a result whose generation no longer matches its deck (a
// newer load, or a reset, overtook it) is dropped whole.
//
//   DeckLoads ............ the generation counter and the load channel
//   load_deck ............ start a load (user-interface thread)
//   deck_loader_thread ... the loader's body (its own thread)
//   start_deck_sound ..... put decoded audio on a deck's output
//   install_loaded_sound . in frame, segue frame, level, start-when-loaded
//   apply_deck_load ...... what the frame loop does with one result
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/deck.h"
#include "engine/decode_service.h"
#include "engine/decoder.h"
#include "engine/outputs.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::engine {

// A sound some earlier work has already decoded for `path` (a relaunch's
// restart wait), handed out once; none: the load decodes as ever.
using ReadySoundFn = std::function<std::optional<Result<DecodedAudio>>(const std::filesystem::path&)>;

// One message per load, sent by the loader thread.
struct DeckLoadResult {
    Result<DecodedAudio> outcome = make_error("");
    size_t deck = 0;
    uint64_t generation = 0;
    std::optional<CueInfo> cue;  // read before decoding, also when decoding fails
};

// What the application state keeps for deck loading. User-interface thread;
// loader threads hold copies of the sender.
struct DeckLoads {
    uint64_t generation = 0;  // last generation handed out; loads use 1 and up
    DecodeFn decode;          // empty: decode_audio_file
    ReadySoundFn ready;       // empty: every load decodes on its thread
    Sender<DeckLoadResult> sender;
    Receiver<DeckLoadResult> receiver;

    DeckLoads() {
        auto [tx, rx] = make_channel<DeckLoadResult>();
        sender = std::move(tx);
        receiver = std::move(rx);
    }
};

// User-interface thread. Starts loading `path` into `deck`: marks it
// loading in `share` (null while no output is open) and empties its slot
// so no segue start can reach the old sound, takes the next generation,
// drops the old sound, cue, error and latency, records the item, path and
// loading text, and starts a detached deck_loader_thread. A sound that
// `loads.ready` hands out needs no decoding: its result (with the cues,
// read here) is queued before this returns, for the next frame. Start-when-
// loaded and the sequence link are left as they are. An out-of-range deck
// is ignored.
void load_deck(DeckLoads& loads, Decks& decks, DeckShare* share, size_t deck,
               const std::filesystem::path& path, std::optional<size_t> playlist_item = std::nullopt);

// Its own (guarded) thread; load_deck's for a sound already decoded. Reads
// the cues, decodes the file and sends the result; a result whose receiver
// is gone is dropped. An exception on the way is reported to the crash log
// and sent as the failed load "Can't decode {}: {}", so the deck does not
// stay loading for ever.
void deck_loader_thread(Sender<DeckLoadResult> sender, std::filesystem::path path, size_t deck,
                        uint64_t generation, const DecodeFn& decode = {});

// User-interface thread, while outputs are open. Puts `decoded` (consumed)
// on the mixer of the deck's output (the last open output when the deck's
// table entry lies beyond them) behind a new PlayControl, stores that
// control in the deck's slot and returns the sound, silent until started.
// Fails with "Can't play {}: {}" when the mixer refuses the source (full,
// or a format it cannot convert) or the deck is out of range.
Result<LoadedSound> start_deck_sound(OutputSet& outputs, size_t deck, DecodedAudio decoded);

// User-interface thread. Completes the installation of a loaded sound with
// the cue that came with its load: in frame (Auto Start Point, else the
// first audible frame), segue frame (Auto Out Point; otherwise the frame
// loop sets it from the level envelope), duck level, loading cleared, an
// immediate start when start-when-loaded was set (no latency measured),
// and the sound and cue stored in the deck.
void install_loaded_sound(Decks& decks, DeckShare& share, size_t deck, LoadedSound sound,
                          std::optional<CueInfo> cue);

// Any thread. A cue time in seconds as a frame of a sound: negative or
// not-a-number counts as 0, truncated, capped at `frames`.
uint64_t cue_frame(double seconds, uint32_t rate, uint64_t frames);

// What apply_deck_load did, for the caller's playlist bookkeeping.
struct DeckLoadApplied {
    enum class Kind {
        Dropped,    // stale generation or deck out of range: nothing changed
        Installed,  // the deck holds the sound now
        Failed,     // the load failed; `error` says why
    };
    Kind kind = Kind::Dropped;
    size_t deck = 0;
    // The playlist item the deck held: on Installed it is in this player
    // now; on Failed the deck was reset and the item has failed with
    // `error`.
    std::optional<size_t> playlist_item;
    std::string error;
    // On Failed: the deck was to start as soon as it was loaded, so whoever
    // asked for that start must move on to something else.
    bool start_when_loaded = false;
};

// User-interface thread (the frame loop, for each drained result). A
// result for a stale generation is dropped. A failure clears the deck's
// loading and start-when-loaded flags and goes to the playlist item (the
// deck is reset) or becomes the deck's error text. Decoded audio is
// installed with start_deck_sound and install_loaded_sound. With no output
// open (`outputs` null) a current result cannot play: it fails with
// "Can't play {}: no audio output is open" instead of leaving the deck,
// and its playlist item, loading for ever.
DeckLoadApplied apply_deck_load(Decks& decks, OutputSet* outputs, DeckLoadResult result);

}  // namespace vyr::engine
