// Decks: the fifteen player slots of the program, the sound a deck holds,
// and the table that all decks and all their sample sources share.
//
//   deck numbering ........ kDeckCount, port / playlist / box ranges
//   DeckShare ............. per-deck slot locks, sequence links, ducking,
//                           loading and start-when-loaded flags
//   LoadedSound ........... a deck's installed sound; dropping it closes
//                           its PlayControl, which ends its CartSource
//   Deck, reset_deck ...... the user-interface thread's record of a deck
//
// There is no engine thread: decks change only on the user-interface
// thread; the audio threads see them only through PlayControl and
// DeckShare.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/play_control.h"
#include "engine/shared_array.h"
#include "playlist/cue_info.h"

namespace vyr::engine {

using playlist::CueInfo;

// --- numbering ------------------------------------------------------------

inline constexpr size_t kDeckCount = 15;
inline constexpr size_t kFirstPortDeck = 0;      // decks 0-3: Ports 1-4
inline constexpr size_t kPortCount = 4;
inline constexpr size_t kFirstPlaylistDeck = 4;  // decks 4-6: the playlist players
inline constexpr size_t kPlaylistDeckCount = 3;
inline constexpr size_t kFirstBoxDeck = 7;       // decks 7-14: the box players
inline constexpr size_t kBoxDeckCount = 8;
// Deck indices shared with the audio threads use all ones as "none".
inline constexpr uint64_t kNoDeck = kNone64;

// Any thread. Deck indices may come from the network: every engine entry
// point checks them with this and ignores one that is out of range.
constexpr bool valid_deck(uint64_t deck) { return deck < kDeckCount; }
constexpr bool is_port_deck(uint64_t deck) { return deck < kFirstPlaylistDeck; }
constexpr bool is_playlist_deck(uint64_t deck) {
    return deck >= kFirstPlaylistDeck && deck < kFirstPlaylistDeck + kPlaylistDeckCount;
}
constexpr bool is_box_deck(uint64_t deck) { return deck >= kFirstBoxDeck && deck < kDeckCount; }

// --- DeckShare ---------------------------------------------------------------

// One per open set of outputs, shared by every deck and every CartSource
// of that set. The slot locks are taken blocking on the user-interface
// thread and only tried on the audio threads; nobody holds two at once.
struct DeckShare {
    struct Slot {
        std::mutex lock;
        std::shared_ptr<PlayControl> control;  // the deck's installed sound, if any
    };

    std::array<Slot, kDeckCount> slots;
    // For deck d, the deck to start when d passes its segue frame (kNoDeck =
    // none). The frame loop writes it from the ports' sequence flags.
    std::array<std::atomic<uint64_t>, kDeckCount> next_deck;
    // The deck whose sound ducks the playlist players now, and their gain.
    // Written by the playing sources; a closing source clears its own deck
    // with a compare-and-exchange.
    std::atomic<uint64_t> ducking_deck{kNoDeck};
    std::atomic<float> duck_level{1.0f};
    std::atomic<bool> skip_lead_in{false};  // copy of the setting, refreshed every frame
    std::array<std::atomic<bool>, kDeckCount> loading{};            // a load is under way
    std::array<std::atomic<bool>, kDeckCount> start_when_loaded{};  // start once installed

    // User-interface thread.
    DeckShare();
    DeckShare(const DeckShare&) = delete;
    DeckShare& operator=(const DeckShare&) = delete;

    // User-interface thread. Puts `control` (may be null) in the deck's
    // slot, releasing the one it held. Out-of-range decks are ignored.
    void set_slot(size_t deck, std::shared_ptr<PlayControl> control);

    // User-interface thread. The deck to start at `deck`'s segue frame
    // (kNoDeck to clear). Out-of-range decks are ignored; an out-of-range
    // `next` clears the link.
    void set_next_deck(size_t deck, uint64_t next);

    // Audio thread. Result of one attempt to start the next deck of a
    // sequence at a segue frame.
    enum class SegueStart {
        Done,      // started, flagged to start when loaded, or nothing to start
        Busy,      // the slot lock was busy: try again at a later frame
        NotEarly,  // (early attempts) the next sound is not pulled before `self`
    };
    // Audio thread (the CartSource of `self`). Starts the sound in
    // `next`'s slot unless it is `self`, closed or already playing; when
    // `next` is still loading, flags it to start as soon as it is installed.
    // `delay_ns` (audio time) is how far into the block that sound takes
    // the start the start belongs. With `early`, only a sound that the same
    // mixer pulls before `self` is started (armed one block ahead, since it
    // has already been pulled for the block in which the segue falls).
    // Never waits for a lock.
    SegueStart try_start_next(uint64_t next, const PlayControl* self, uint64_t delay_ns,
                              bool early = false);

    // User-interface thread. The mixer turn of a source about to be added
    // to output `output` (see PlayControl::mix_order).
    uint64_t take_mix_order(size_t output) {
        return (uint64_t(output) << 48) | (++mix_sequence_ & ((uint64_t(1) << 48) - 1));
    }

private:
    uint64_t mix_sequence_ = 0;  // user-interface thread only
};

// --- LoadedSound -------------------------------------------------------------

// A deck's installed sound. Move-only: a moved sound keeps playing (the
// port lists keep sounds that still sound after their deck took another);
// a dropped one closes its PlayControl, so its CartSource leaves the mixer
// at its next block. User-interface thread.
struct LoadedSound {
    std::string name;                // file name, as the decoder gave it
    std::filesystem::path path;      // the file it was decoded from, when the installer knows it
    std::shared_ptr<PlayControl> control;
    SharedArray<int16_t> samples;    // interleaved
    SharedArray<float> level_envelope;  // dB per 10 ms block
    SharedArray<float> peak_envelope;   // peak per 10 ms block
    size_t deck = 0;
    size_t output = 0;               // index into the open outputs
    uint64_t frames = 0;
    uint64_t lead_in_frame = 0;      // first audible frame
    uint32_t rate = 0;
    float decode_time = 0;           // seconds
    uint16_t channels = 0;

    LoadedSound() = default;
    LoadedSound(LoadedSound&& o) noexcept;
    LoadedSound& operator=(LoadedSound&& o) noexcept;
    LoadedSound(const LoadedSound&) = delete;
    LoadedSound& operator=(const LoadedSound&) = delete;
    ~LoadedSound() { close(); }

    // User-interface thread. Silences the sound for good: marks its control
    // closed and lets go of it.
    void close();

    // Any thread. Seconds of sound.
    double seconds() const { return rate ? double(frames) / rate : 0.0; }
};

// --- Deck --------------------------------------------------------------------

// One player slot, owned by the application state. User-interface thread.
struct Deck {
    std::optional<double> last_start_latency_ms;  // as the source measured it
    std::optional<size_t> playlist_item;          // playlist decks: the item it holds
    std::optional<CueInfo> cue;                   // companion data of the sound
    std::optional<LoadedSound> sound;             // absent while empty or loading
    std::optional<std::string> loading;           // file name of the load under way
    std::optional<std::string> error;             // last load error of a deck with no playlist item
    std::optional<std::string> box_button_path;   // box decks: the button whose sound it holds
    std::optional<std::filesystem::path> path;    // the path given to the last load
    std::optional<uint64_t> started_at;           // ns since start: last playing edge
    std::optional<uint64_t> saved_segue;          // segue frame before a Start Offset moved it
    uint64_t load_generation = 0;                 // 0 after a reset; loads use 1 and up
    float meter = 0.0f;                           // 0..1
    bool was_playing = false;                     // the frame loop's edge memory
    bool ended = false;                           // ports: the sound finished
    bool cue_again = false;                       // ports: stopped by Cue while playing

    // User-interface thread. The sound's control, or null.
    PlayControl* control() const { return sound ? sound->control.get() : nullptr; }
    bool playing() const {
        return sound && sound->control && sound->control->playing.load(std::memory_order_acquire);
    }
};

using Decks = std::array<Deck, kDeckCount>;

// User-interface thread. Empties a deck: its sound closes (its source ends
// at its next block), its load generation becomes 0 so a load in flight is
// dropped when it arrives, and in `share` (null while no output is open)
// its loading and start-when-loaded flags, its slot and its sequence link
// are cleared. The ducking deck is left to the closing source. An
// out-of-range deck is ignored.
void reset_deck(Decks& decks, DeckShare* share, size_t deck);

// User-interface thread. The start protocol on a deck's sound: plays from
// the pending seek target, else the in frame (the lead-in frame with skip
// lead-in). Nothing when the deck is out of range or holds no sound.
// `automatic` starts (start-when-loaded, restored starts) measure no latency.
void start_deck(Decks& decks, const DeckShare* share, size_t deck, bool automatic = false);

}  // namespace vyr::engine
