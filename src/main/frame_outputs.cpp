// The output watchdog: a studio cannot afford a silent output. An output
// whose callbacks stop (a USB interface pulled out and put back, a driver
// that hangs) or whose stream keeps reporting errors is reopened on its
// device, and every sound that belongs to it is put back on the new stream,
// a playing one where it was. While the outputs could not be opened at all,
// they are tried again every 5 s.
//
//   sounds_that_exist, put_back ... the sounds of a reopened output
//   watch_open_outputs ............ stall and error tests, reopening
//   retry_outputs ................. the whole set while none is open
//   watch_outputs, log_and_show ... the step and its messages
#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/cart_source.h"
#include "main/frame_loop.h"
#include "util/log.h"

namespace vyr::frame {

namespace {

constexpr uint64_t kStalledAfterNs = 1'500'000'000;  // no callback for this long
constexpr uint64_t kFailingAfterNs = 1'500'000'000;  // errors for this long
constexpr uint64_t kErrorsQuietNs = 1'000'000'000;   // no new error for this long: healthy again
constexpr uint64_t kReopenEveryNs = 3'000'000'000;   // one reopening of an output per this
constexpr uint64_t kRetryOpenNs = 5'000'000'000;     // while none is open

uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// Every sound there is: the decks', the ports' prepared next sounds, and
// those still sounding after their port moved on.
std::vector<engine::LoadedSound*> sounds_that_exist(AppState& state) {
    std::vector<engine::LoadedSound*> sounds;
    for (auto& deck : state.decks)
        if (deck.sound) sounds.push_back(&*deck.sound);
    for (auto& next : state.ports.next)
        if (next) sounds.push_back(&next->sound);
    for (auto& s : state.ports.still_sounding) sounds.push_back(&s);
    return sounds;
}

// Puts one sound on the new stream of output `index`. A sound that played
// carries on from its published position; one that was fading or stopped
// waits at its start (its fade is cut short with the old stream). The
// PlayControl is the deck's own, so the deck keeps its state.
void put_back(AppState& state, engine::OutputSet& set, size_t index, engine::LoadedSound& sound) {
    engine::PlayControl& c = *sound.control;
    const bool carry_on =
        c.playing.load(std::memory_order_acquire) && !c.fading.load(std::memory_order_acquire);
    uint64_t frame = 0;
    if (carry_on) {
        frame = std::min(c.position.load(std::memory_order_relaxed), sound.frames);
    } else if (c.playing.load(std::memory_order_acquire)) {
        c.position.store(0, std::memory_order_relaxed);
    }
    if (!carry_on) {
        c.fading.store(false, std::memory_order_relaxed);
        c.playing.store(false, std::memory_order_release);
    }
    const size_t out_index = std::min(index, set.outputs.size() - 1);
    engine::AudioOutput& out = set.outputs[out_index];
    if (set.deck_share)
        c.mix_order.store(set.deck_share->take_mix_order(out_index), std::memory_order_relaxed);
    auto source = std::make_unique<engine::CartSource>(sound.samples, sound.deck, sound.control, out.race_flag,
                                                       set.deck_share, sound.rate, sound.channels);
    source->continue_at(frame, carry_on, c.segue_passed.load(std::memory_order_acquire));
    auto added = out.mixer ? out.mixer->add(std::move(source))
                           : Result<engine::Mixer::SourceId>(make_error("the output has no mixer"));
    if (!added) {
        // Nothing will play it now: say it stopped rather than leave the
        // deck showing a sound that plays in silence.
        c.fading.store(false, std::memory_order_relaxed);
        c.playing.store(false, std::memory_order_release);
        log_and_show(state, fmt::format("Can't play {} after reopening the output: {}", sound.name, added.error()));
    }
}

// Reopens output `index` for `reason`; the frame's message.
std::string reopen(AppState& state, engine::OutputSet& set, size_t index, const char* reason,
                   const std::vector<engine::LoadedSound*>& sounds, uint64_t now) {
    engine::AudioOutput& out = set.outputs[index];
    out.last_reopen_try = now;  // the new output keeps it
    const std::string label = out.name.empty() ? std::string("Audio") : fmt::format("Output {}", out.name);
    const Status reopened = state.env.audio ? engine::reopen_output(*state.env.audio, set, index)
                                            : Status(make_error(std::string(engine::kNoOutputDeviceText)));
    if (!reopened) return fmt::format("{} {}; reopening failed: {} (retrying)", label, reason, reopened.error());
    for (engine::LoadedSound* sound : sounds) {
        if (sound->output != index || !sound->control) continue;
        if (sound->control->closed.load(std::memory_order_acquire)) continue;
        put_back(state, set, index, *sound);
    }
    return fmt::format("{} {}: device reopened (reconnect #{})", label, reason, set.reconnects);
}

void watch_open_outputs(AppState& state, engine::OutputSet& set) {
    const uint64_t now = state.now_ns();
    const auto sounds = sounds_that_exist(state);
    for (size_t i = 0; i < set.outputs.size(); ++i) {
        engine::AudioOutput& out = set.outputs[i];
        const uint64_t stamp = out.stats ? out.stats->last_stamp.load(std::memory_order_relaxed) : now;
        const uint64_t age = since(now, stamp);

        // Errors: failing since the count began to move, healthy again once
        // it has stood still for a second.
        const uint32_t errors = out.error_count ? out.error_count->load(std::memory_order_relaxed) : 0;
        bool erroring = false;
        if (errors == out.count_seen) {
            if (since(now, out.count_seen_at) > kErrorsQuietNs) out.erroring_since.reset();
            else erroring = out.erroring_since.has_value();
        } else {
            out.count_seen = errors;
            out.count_seen_at = now;
            if (!out.erroring_since) out.erroring_since = now;
            erroring = true;
        }

        if (since(now, out.last_reopen_try) < kReopenEveryNs) continue;
        // A failing output that also stopped calling back counts as stalled.
        const char* reason = nullptr;
        if (age > kStalledAfterNs) reason = "stalled";
        else if (erroring && since(now, *out.erroring_since) > kFailingAfterNs) reason = "failing";
        if (!reason) continue;
        // Each reopening says what happened, even when several outputs are
        // in trouble in the same frame.
        log_and_show(state, reopen(state, set, i, reason, sounds, now));
    }
    // Sources that ended are freed here, on this thread, so a closed sound's
    // samples do not wait in memory for the next sound to be added.
    for (auto& out : set.outputs)
        if (out.mixer) out.mixer->release_finished();
}

void retry_outputs(AppState& state) {
    const uint64_t now = state.now_ns();
    if (since(now, state.outputs_opened_at) <= kRetryOpenNs) return;
    state.outputs_opened_at = now;
    if (!state.env.audio) return;
    auto opened = engine::open_audio_outputs(*state.env.audio, state.settings, state.output_request.buffer(),
                                             state.output_request.sample_rate());
    if (!opened) {
        state.output_error = opened.error();
        return;
    }
    state.output_set.emplace(std::move(opened).value());
    state.output_error.clear();
    log_and_show(state, "Audio device opened");
}

}  // namespace

void log_and_show(AppState& state, const std::string& message) {
    const std::time_t when = std::time_t(state.unix_ns() / 1'000'000'000);
    state.error_line(vyr::format_log_line(when, message));
    state.set_status(message);
}

void watch_outputs(AppState& state) {
    if (engine::OutputSet* set = state.outputs()) watch_open_outputs(state, *set);
    else retry_outputs(state);
}

}  // namespace vyr::frame
