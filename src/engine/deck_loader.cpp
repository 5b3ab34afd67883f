#include "engine/deck_loader.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "engine/cart_source.h"
#include "engine/cue_file.h"
#include "util/thread.h"

namespace vyr::engine {

namespace {

// The last component of a path as text; empty when it has none. Paths
// written on Windows arrive here too, so both separators split.
std::string file_name_of(const std::filesystem::path& path) {
    const std::string s = path.string();
    const size_t cut = s.find_last_of("/\\");
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

}  // namespace

void load_deck(DeckLoads& loads, Decks& decks, DeckShare* share, size_t deck,
               const std::filesystem::path& path, std::optional<size_t> playlist_item) {
    if (!valid_deck(deck)) return;
    if (share) {
        share->loading[deck].store(true, std::memory_order_release);
        share->set_slot(deck, nullptr);
    }
    const uint64_t g = ++loads.generation;
    Deck& d = decks[deck];
    d.load_generation = g;
    d.sound.reset();  // closes it: its source leaves the mixer at its next block
    d.cue.reset();
    d.error.reset();
    d.last_start_latency_ms.reset();
    d.playlist_item = playlist_item;
    d.was_playing = false;
    d.ended = false;
    d.cue_again = false;
    d.path = path;
    d.loading = file_name_of(path);
    // A sound decoded ahead is queued at once. After a crash that puts the
    // item back in the first frame; a loader thread may be scheduled only
    // after it on a busy machine, and the next frame comes after the first
    // drawing and the fonts grown for the first texts: tenths of a second
    // more off the air.
    if (loads.ready)
        if (auto ready = loads.ready(path)) {
            deck_loader_thread(loads.sender, path, deck, g,
                               [&ready](const std::filesystem::path&) { return std::move(*ready); });
            return;
        }
    spawn_detached(fmt::format("deck load {}", deck + 1),
                   [sender = loads.sender, path, deck, g, decode = loads.decode]() mutable {
                       deck_loader_thread(std::move(sender), std::move(path), deck, g, decode);
                   });
}

void deck_loader_thread(Sender<DeckLoadResult> sender, std::filesystem::path path, size_t deck,
                        uint64_t generation, const DecodeFn& decode) {
    DeckLoadResult r;
    r.deck = deck;
    r.generation = generation;
    try {
        r.cue = read_companion_cues(path);
    } catch (...) {
        // The cues are extras: the sound may still decode.
        report_thread_exception(std::current_exception());
    }
    r.outcome = decode_on_worker(decode, path);
    sender.send(std::move(r));  // dropped when the program is ending
}

Result<LoadedSound> start_deck_sound(OutputSet& outputs, size_t deck, DecodedAudio decoded) {
    if (!valid_deck(deck)) return make_error(fmt::format("Can't play {}: no such player", decoded.name));
    if (outputs.outputs.empty()) {
        return make_error(fmt::format("Can't play {}: no audio output is open", decoded.name));
    }
    const size_t out_index = outputs.output_for_deck(deck);
    AudioOutput& out = outputs.outputs[out_index];

    auto control = std::make_shared<PlayControl>();
    control->lead_in_frame.store(decoded.first_audible_frame, std::memory_order_relaxed);
    if (outputs.deck_share)
        control->mix_order.store(outputs.deck_share->take_mix_order(out_index), std::memory_order_relaxed);
    auto source = std::make_unique<CartSource>(decoded.samples, deck, control, out.race_flag,
                                               outputs.deck_share, decoded.rate, decoded.channels);
    if (!out.mixer) return make_error(fmt::format("Can't play {}: the output has no mixer", decoded.name));
    auto added = out.mixer->add(std::move(source));
    if (!added) return make_error(fmt::format("Can't play {}: {}", decoded.name, added.error()));
    if (outputs.deck_share) outputs.deck_share->set_slot(deck, control);

    LoadedSound s;
    s.name = std::move(decoded.name);
    s.control = std::move(control);
    s.samples = std::move(decoded.samples);
    s.level_envelope = std::move(decoded.level_envelope);
    s.peak_envelope = std::move(decoded.peak_envelope);
    s.deck = deck;
    s.output = out_index;
    s.channels = decoded.channels;
    s.frames = decoded.channels ? s.samples.size() / decoded.channels : 0;
    s.lead_in_frame = decoded.first_audible_frame;
    s.rate = decoded.rate;
    s.decode_time = decoded.decode_time;
    return s;
}

uint64_t cue_frame(double seconds, uint32_t rate, uint64_t frames) {
    if (!(seconds > 0)) return 0;  // negative and NaN count as 0
    const double f = seconds * double(rate);
    if (!(f < double(frames))) return frames;
    return std::min(frames, uint64_t(f));
}

void install_loaded_sound(Decks& decks, DeckShare& share, size_t deck, LoadedSound sound,
                          std::optional<CueInfo> cue) {
    if (!valid_deck(deck)) return;
    PlayControl& c = *sound.control;
    const uint64_t in = cue && cue->auto_start_point
                            ? cue_frame(*cue->auto_start_point, sound.rate, sound.frames)
                            : sound.lead_in_frame;
    c.in_frame.store(in, std::memory_order_relaxed);
    if (cue && cue->auto_out_point) {
        c.segue_frame.store(cue_frame(*cue->auto_out_point, sound.rate, sound.frames),
                            std::memory_order_relaxed);
    }
    const float level = cue && cue->duck ? float(std::pow(10.0, double(*cue->duck) / 20.0)) : 1.0f;
    c.level.store(level, std::memory_order_relaxed);

    share.loading[deck].store(false, std::memory_order_release);
    const bool start_now = share.start_when_loaded[deck].exchange(false, std::memory_order_acq_rel);
    if (start_now) c.request_start(share.skip_lead_in.load(std::memory_order_relaxed), kNone64);

    Deck& d = decks[deck];
    d.cue = std::move(cue);
    d.saved_segue.reset();
    d.sound = std::move(sound);  // the previous sound, if any, closes here
}

DeckLoadApplied apply_deck_load(Decks& decks, OutputSet* outputs, DeckLoadResult result) {
    DeckLoadApplied applied;
    applied.deck = result.deck;
    if (!valid_deck(result.deck)) return applied;
    Deck& d = decks[result.deck];
    if (result.generation != d.load_generation) return applied;  // overtaken: freed here

    const size_t deck = result.deck;
    DeckShare* share = outputs ? outputs->deck_share.get() : nullptr;
    applied.playlist_item = d.playlist_item;
    d.loading.reset();

    std::string error;
    if (!result.outcome) {
        error = result.outcome.error();
    } else if (!outputs || !share) {
        error = fmt::format("Can't play {}: no audio output is open", result.outcome->name);
    } else {
        auto sound = start_deck_sound(*outputs, deck, std::move(result.outcome).value());
        if (sound) {
            // The sound knows the file it came from, as the port lists'
            // prepared sounds do.
            if (d.path) sound->path = *d.path;
            install_loaded_sound(decks, *share, deck, std::move(sound).value(), std::move(result.cue));
            applied.kind = DeckLoadApplied::Kind::Installed;
            return applied;
        }
        error = sound.error();
    }

    applied.kind = DeckLoadApplied::Kind::Failed;
    applied.error = error;
    if (share) {
        share->loading[deck].store(false, std::memory_order_release);
        applied.start_when_loaded = share->start_when_loaded[deck].exchange(false, std::memory_order_acq_rel);
    }
    if (d.playlist_item) {
        reset_deck(decks, share, deck);
    } else {
        d.error = std::move(error);
    }
    return applied;
}

}  // namespace vyr::engine
