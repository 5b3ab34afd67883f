// The program's audio outputs: the main output on the system's default
// device, plus one output per distinct device that the settings name for
// the ports, the playlist faders and the Button Box. Each output is one
// stream with one Mixer and one CallbackMonitor; the set also carries the
// decks' DeckShare and the table of which output each deck plays on.
//
//   AudioOutput, OutputSet ...... the records (OutputStats is in
//                                 callback_monitor.h)
//   open_audio_outputs .......... the whole set, with its fallbacks
//   open_output_stream .......... one output: requested settings first,
//                                 the device's defaults once more on failure
//   lookup / find_output_device . devices by exact name
//   output_stream_error ......... the error callback of every output stream
//
// Threads: everything here runs on the user-interface thread, except the
// error callback (the layer's stream thread) and the monitor (audio thread),
// and the opening functions, which the output watchdog runs on workers
// (they touch only the system and what they make).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audioio/device.h"
#include "engine/callback_monitor.h"
#include "engine/deck.h"
#include "engine/mixer.h"
#include "util/result.h"

namespace vyr::schedule {
struct Settings;
}

namespace vyr::engine {

// The text of a missing default output device.
inline constexpr std::string_view kNoOutputDeviceText = "No default output device available";

// The name of the system's default device for the preview and mix players.
inline constexpr std::string_view kSystemDefaultDevice = "(system default)";

struct AudioOutput {
    // Output watchdog: absent while healthy; when the error count began to move.
    std::optional<uint64_t> erroring_since;
    // Owns the running stream; dropping the record stops it.
    std::unique_ptr<audioio::Stream> stream;
    std::string name;         // as requested; empty for the main output
    // "{} Hz, {} ch, {}, buffer {}": rate, channels, sample format, and
    // "Default" or "Fixed(frames)".
    std::string description;
    std::shared_ptr<Mixer> mixer;
    std::shared_ptr<OutputStats> stats;
    // Raised by the monitor while the output races; the CartSources that
    // play here share it and stay silent meanwhile.
    std::shared_ptr<std::atomic<bool>> race_flag;
    // Stream errors reported by the layer; wraps at 2^32. Written only by
    // the error callback, read by the watchdog.
    std::shared_ptr<std::atomic<uint32_t>> error_count;
    uint64_t last_reopen_try = 0;  // ns since start: opening, then watchdog tries
    uint64_t count_seen_at = 0;    // watchdog
    uint32_t count_seen = 0;       // watchdog
};

struct OutputSet {
    std::vector<AudioOutput> outputs;  // [0] is the main output
    std::string main_description;
    // Trimmed names that failed to open, in output-key order; a name that
    // several keys give is listed once per key.
    std::vector<std::string> failed_names;
    std::optional<uint32_t> requested_buffer;
    std::optional<uint32_t> requested_rate;
    std::shared_ptr<DeckShare> deck_share;
    // For deck d, the index into outputs of the output it plays on.
    std::array<size_t, kDeckCount> deck_output{};
    uint32_t reconnects = 0;

    // UI thread. The output deck `deck` plays on, clamped to the open
    // outputs; 0 (the main output) for a deck out of range.
    size_t output_for_deck(size_t deck) const;

    // UI thread. Routes `deck` to `output` (the playlist player does this
    // per item). A deck or output index out of range is ignored.
    void set_deck_output(size_t deck, size_t output);

    // UI thread. The first output whose name equals `name` exactly (after
    // trimming `name`); 0 for a blank name or no match.
    size_t output_named(std::string_view name) const;
};

// Opening ---------------------------------------------------------------------

// Any thread. Opens the main output and one output per distinct device that
// `outputs` (the seven output-key entries of the settings, in key order)
// names, fills the deck table and makes a fresh DeckShare. Only a failing
// main output fails the whole (with its text, nothing printed); a failing
// named output prints "Output {}: {}" and its decks play on the main one.
Result<OutputSet> open_audio_outputs(audioio::AudioSystem& system,
                                     std::span<const std::string> outputs,
                                     std::optional<uint32_t> requested_buffer,
                                     std::optional<uint32_t> requested_rate);
Result<OutputSet> open_audio_outputs(audioio::AudioSystem& system, const schedule::Settings& settings,
                                     std::optional<uint32_t> requested_buffer,
                                     std::optional<uint32_t> requested_rate);

// Any thread. One output on the device named `name` (empty: the system's
// default), with the requested buffer (frames) and rate (0 = the device's)
// when given. When that fails for any reason but a missing named device,
// prints "Requested audio settings failed on {} ({}); using device
// defaults" and tries once more with the device's own configuration.
Result<AudioOutput> open_output_stream(audioio::AudioSystem& system, const std::string& name,
                                       std::optional<uint32_t> requested_buffer,
                                       std::optional<uint32_t> requested_rate);

// UI thread. Reopens output `index` of `set` by its name with the set's
// requested values, as the watchdog does: the new record takes the old
// one's place (keeping its last reopen try), output 0 renews the main
// description, and reconnects counts up. The decks that played there must
// add their sounds to the new mixer again. An index out of range fails.
Status reopen_output(audioio::AudioSystem& system, OutputSet& set, size_t index);

// UI thread. The second half of reopen_output, for an output opened
// elsewhere (a worker): `fresh` takes the place of output `index` as above;
// returns the old record, whose stream the caller closes where it likes.
// An index out of range changes nothing and hands `fresh` back.
AudioOutput install_reopened_output(OutputSet& set, size_t index, AudioOutput fresh);

// Devices ---------------------------------------------------------------------

struct FoundDevice {
    audioio::Device device;
    audioio::StreamConfig config;  // its default output configuration
};

// UI thread. Empty name: the system's default output device. Otherwise the
// first output device, in the layer's order, whose name equals `name`
// exactly; "{name}: not found" when none does.
Result<FoundDevice> lookup_output_device(audioio::AudioSystem& system, const std::string& name);

// UI thread. For the preview and mix players: "(system default)" is the
// system's default output device; any other text the first output device
// of exactly that name. Absent when none matches or the list can't be read.
std::optional<audioio::Device> find_output_device(audioio::AudioSystem& system,
                                                  std::string_view name);

// Stream errors -----------------------------------------------------------------

// UI thread (makes it); the callback runs on the stream thread. Counts
// every error in `count` with one atomic add and prints errors 1 to 5 and
// every 1000th after them, as "{label}: audio stream error #{}: {}{}"
// where the label is "Audio" for the main output and "Output {name}" for
// the others, so a studio with several devices can tell which one failed.
// Printing never allocates.
audioio::ErrorCallback output_stream_error(std::string output_name,
                                           std::shared_ptr<std::atomic<uint32_t>> count);

// Any thread. The line the callback prints for error number `n` (1-based),
// or nothing when that error is not printed.
std::optional<std::string> stream_error_line(std::string_view output_name, uint32_t n,
                                             std::string_view text);

}  // namespace vyr::engine
