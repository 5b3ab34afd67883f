// The ports' lists and the Button Box's decks, once per frame.
#include <algorithm>
#include <utility>

#include "main/frame_loop.h"

namespace vyr::frame {

void keep_port_lists(AppState& state) {
    auto ctx = app::port_context(state);
    // After Shift+Esc a port stays stopped until someone starts a port or
    // the playlist again: for the lists it is out of sequence meanwhile, so
    // an ended port takes its next entry without playing it and a prepared
    // next goes back to the list.
    for (size_t p = 0; p < engine::kPortCount; ++p)
        if (state.held_by_stop_all[p]) ctx.seq_flags[p] = false;
    for (const std::string& message : portlist::port_list_upkeep(ctx)) log_and_show(state, message);
}

namespace {

// Keeps a decoded sound of the Button Box by its path, replacing an older
// answer for the same file.
void keep_box_sound(views::BoxSoundCache& cache, engine::BoxDecodeResult result) {
    cache.requested.erase(result.path);
    if (auto old = cache.sounds.find(result.path); old != cache.sounds.end()) {
        const uint64_t bytes = old->second.samples.size() * sizeof(int16_t);
        cache.bytes -= std::min(cache.bytes, bytes);
        cache.sounds.erase(old);
    }
    if (!result.outcome) {
        cache.failed[result.path] = result.outcome.error();
        return;
    }
    cache.failed.erase(result.path);
    cache.bytes += result.outcome.value().samples.size() * sizeof(int16_t);
    cache.sounds.emplace(std::move(result.path), std::move(result.outcome).value());
}

}  // namespace

void update_box_players(AppState& state) {
    // A box deck whose sound played to its end is emptied, so the button
    // shows it idle and the sound's samples are let go.
    for (size_t d = engine::kFirstBoxDeck; d < engine::kDeckCount; ++d) {
        const engine::PlayControl* c = state.decks[d].control();
        if (c && !c->playing.load(std::memory_order_acquire) && c->ended.load(std::memory_order_acquire))
            engine::reset_deck(state.decks, state.share(), d);
    }
    while (auto result = state.box_decode_results.try_recv()) keep_box_sound(state.box_cache, std::move(*result));
}

}  // namespace vyr::frame
