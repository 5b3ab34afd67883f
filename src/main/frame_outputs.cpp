// The output watchdog: a studio cannot afford a silent output. An output
// whose callbacks stop (a USB interface pulled out and put back, a driver
// that hangs) or whose stream keeps reporting errors is reopened on its
// device, and every sound that belongs to it is put back on the new stream,
// a playing one where it was. While the outputs could not be opened at all,
// they are tried again every 5 s.
//
// Opening a stream refreshes the device list and waits for the driver (from
// 50 ms to seconds; for ever on a hung one), and closing a stalled stream
// can hang as well: the frame must not wait for either, least of all while
// the presenter is in the configuration window picking another device. So
// the opening runs on a worker, one attempt at a time per output, and a
// later frame installs what it opened; old and unwanted streams are closed
// on a thread of their own. A result that no longer fits (its output or the
// settings changed meanwhile) is dropped.
//
//   sounds_that_exist, put_back ... the sounds of a reopened output
//   close_off_frame, on_worker .... the threads of the device work
//   watch_open_outputs ............ stall and error tests, reopening
//   retry_outputs ................. the whole set while none is open
//   watch_outputs, log_and_show ... the step and its messages
#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "engine/cart_source.h"
#include "main/frame_loop.h"
#include "util/channel.h"
#include "util/log.h"
#include "util/thread.h"

namespace vyr::frame {

namespace {

using app::OutputReopening;
using app::OutputsOpening;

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

// Destroys `doomed` (streams, or what holds them) on a thread of its own:
// a stream's close waits for the driver. Where no thread can start, here.
template <class T>
void close_off_frame(T doomed) {
    auto held = std::make_shared<std::optional<T>>(std::move(doomed));
    try {
        spawn_detached("output close", [held] { held->reset(); });
    } catch (const std::system_error&) {
        held->reset();
    }
}

// Runs `open` on a worker and hands its result back through the returned
// channel. An exception in it (memory) is reported to the crash log and
// fails the attempt; so does a thread that cannot start. The program's exit
// waits for none: the worker is detached, and once the frame's end of the
// channel is gone its result (with any stream) is dropped on the worker.
template <class T, class Open>
Receiver<Result<T>> on_worker(const char* name, Open open) {
    auto [tx, rx] = make_channel<Result<T>>();
    auto body = [sender = tx, open = std::move(open)]() mutable {
        Result<T> outcome = make_error("");
        try {
            outcome = open();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            report_thread_exception(error);
            outcome = make_error(fmt::format("Can't open audio device: {}", exception_reason(error)));
        }
        sender.send(std::move(outcome));
    };
    try {
        spawn_detached(name, std::move(body));
    } catch (const std::system_error& e) {
        tx.send(make_error(fmt::format("Can't open audio device: {}", e.what())));
    }
    return std::move(rx);
}

std::string output_label(const engine::AudioOutput& out) {
    return out.name.empty() ? std::string("Audio") : fmt::format("Output {}", out.name);
}

// Starts reopening output `index` for `reason` on a worker.
void start_reopen(AppState& state, engine::OutputSet& set, size_t index, const char* reason, uint64_t now) {
    engine::AudioOutput& out = set.outputs[index];
    out.last_reopen_try = now;  // the new output keeps it
    OutputReopening job;
    job.index = index;
    job.renews = out.stats;
    job.reason = reason;
    if (!state.env.audio) {
        auto [tx, rx] = make_channel<Result<engine::AudioOutput>>();
        tx.send(make_error(std::string(engine::kNoOutputDeviceText)));
        job.result = std::move(rx);
    } else {
        job.result = on_worker<engine::AudioOutput>(
            "output reopen", [audio = state.env.audio, name = out.name, buffer = set.requested_buffer,
                              rate = set.requested_rate] {
                return engine::open_output_stream(*audio, name, buffer, rate);
            });
    }
    state.output_reopenings.push_back(std::move(job));
}

// Installs a finished reopening of output `job.index` and puts its sounds
// back; the frame's message, or none when the result came too late for
// its output (the set or the output was replaced meanwhile).
std::optional<std::string> finish_reopen(AppState& state, engine::OutputSet& set, OutputReopening& job,
                                         Result<engine::AudioOutput> fresh) {
    const size_t index = job.index;
    if (index >= set.outputs.size() || set.outputs[index].stats != job.renews) {
        if (fresh) close_off_frame(std::move(fresh).value());
        return std::nullopt;
    }
    const std::string label = output_label(set.outputs[index]);
    if (!fresh) return fmt::format("{} {}; reopening failed: {} (retrying)", label, job.reason, fresh.error());
    // The old stream, stalled perhaps on a hung driver, is closed
    // elsewhere. A failing one still calls back until then: its mixer
    // leaves play first, so none of its sounds plays on twice or takes a
    // request meant for the new stream once put back below.
    engine::AudioOutput old = engine::install_reopened_output(set, index, std::move(fresh).value());
    if (old.mixer) old.mixer->retire();
    close_off_frame(std::move(old));
    for (engine::LoadedSound* sound : sounds_that_exist(state)) {
        if (sound->output != index || !sound->control) continue;
        if (sound->control->closed.load(std::memory_order_acquire)) continue;
        put_back(state, set, index, *sound);
    }
    return fmt::format("{} {}: device reopened (reconnect #{})", label, job.reason, set.reconnects);
}

// The reopenings that finished, in output order within a frame. Each says
// what happened, even when several outputs are in trouble at once.
void take_reopenings(AppState& state, engine::OutputSet& set) {
    auto& jobs = state.output_reopenings;
    for (size_t k = 0; k < jobs.size();) {
        auto fresh = jobs[k].result.try_recv();
        if (!fresh) {
            ++k;
            continue;
        }
        OutputReopening job = std::move(jobs[k]);
        jobs.erase(jobs.begin() + std::ptrdiff_t(k));
        if (auto message = finish_reopen(state, set, job, std::move(*fresh))) log_and_show(state, *message);
    }
}

bool reopening(const AppState& state, size_t index) {
    return std::any_of(state.output_reopenings.begin(), state.output_reopenings.end(),
                       [&](const OutputReopening& job) { return job.index == index; });
}

void watch_open_outputs(AppState& state, engine::OutputSet& set) {
    take_reopenings(state, set);
    const uint64_t now = state.now_ns();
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

        // One attempt at a time: a worker hung on the driver is not joined
        // by another every 3 s.
        if (reopening(state, i)) continue;
        if (since(now, out.last_reopen_try) < kReopenEveryNs) continue;
        // A failing output that also stopped calling back counts as stalled.
        const char* reason = nullptr;
        if (age > kStalledAfterNs) reason = "stalled";
        else if (erroring && since(now, *out.erroring_since) > kFailingAfterNs) reason = "failing";
        if (!reason) continue;
        start_reopen(state, set, i, reason, now);
    }
    // Sources that ended are freed here, on this thread, so a closed sound's
    // samples do not wait in memory for the next sound to be added.
    for (auto& out : set.outputs)
        if (out.mixer) out.mixer->release_finished();
}

// Installs a finished attempt. One asked with other settings than those
// in force now is dropped: the next attempt opens what they name.
void take_opened_outputs(AppState& state) {
    if (!state.outputs_opening) return;
    auto opened = state.outputs_opening->result.try_recv();
    if (!opened) return;
    const OutputsOpening job = std::move(*state.outputs_opening);
    state.outputs_opening.reset();
    if (state.output_set || job.outputs != state.settings.outputs || !(job.request == state.output_request)) {
        if (*opened) close_off_frame(std::move(*opened).value());
        return;
    }
    if (!*opened) {
        state.output_error = opened->error();
        return;
    }
    state.output_set.emplace(std::move(*opened).value());
    state.output_error.clear();
    log_and_show(state, "Audio device opened");
}

void retry_outputs(AppState& state) {
    take_opened_outputs(state);
    if (state.output_set || state.outputs_opening) return;
    const uint64_t now = state.now_ns();
    if (since(now, state.outputs_opened_at) <= kRetryOpenNs) return;
    state.outputs_opened_at = now;
    if (!state.env.audio) return;
    OutputsOpening job;
    job.outputs = state.settings.outputs;
    job.request = state.output_request;
    job.result = on_worker<engine::OutputSet>(
        "output open", [audio = state.env.audio, outputs = job.outputs, request = job.request] {
            return engine::open_audio_outputs(*audio, outputs, request.buffer(), request.sample_rate());
        });
    state.outputs_opening = std::move(job);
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
