#include "views/buttonbox/box_actions.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/deck_loader.h"
#include "paths/path_mapping.h"

namespace vyr::views {

namespace {

using engine::kDeckCount;
using engine::kFirstBoxDeck;

bool deck_loading(const app::AppState& state, size_t deck) {
    if (state.decks[deck].loading) return true;
    const engine::DeckShare* share = state.output_set ? state.output_set->deck_share.get() : nullptr;
    return share && share->loading[deck].load(std::memory_order_acquire);
}

// A box deck for a new sound: the first that neither loads nor plays;
// when all eight are busy, the one started longest ago (one that never
// started counts as oldest; equal stamps go to the lower deck).
size_t choose_box_deck(const app::AppState& state) {
    for (size_t d = kFirstBoxDeck; d < kDeckCount; ++d)
        if (!deck_loading(state, d) && !state.decks[d].playing()) return d;
    size_t best = kFirstBoxDeck;
    for (size_t d = kFirstBoxDeck + 1; d < kDeckCount; ++d) {
        const auto& mine = state.decks[d].started_at;
        const auto& theirs = state.decks[best].started_at;
        if (!theirs) continue;
        if (!mine || *mine < *theirs) best = d;
    }
    return best;
}

// Plays a file on a box deck. A second press while its sound plays fades
// it out, as the tiles' own "press again to stop" does; a press while it
// still loads does nothing.
void play_box_file(app::AppState& state, const std::string& path) {
    const std::string mapped = paths::map_path(state.paths_text, path);
    std::optional<size_t> deck = box_deck_for_path(state, path);
    if (deck) {
        engine::Deck& d = state.decks[*deck];
        if (!d.sound) return;  // still loading
        if (d.playing()) {
            engine::PlayControl* c = d.control();
            if (!c->fading.load(std::memory_order_acquire)) c->request_fade(state.settings.fade_ms);
            return;
        }
    } else {
        deck = choose_box_deck(state);
    }
    engine::DeckShare* share = state.share();
    engine::load_deck(state.loads, state.decks, share, *deck, mapped);
    state.decks[*deck].box_button_path = mapped;
    // Without outputs the load cannot install a sound; nothing to start.
    if (share) share->start_when_loaded[*deck].store(true, std::memory_order_release);
}

void press_folder_cell(app::AppState& state, FolderView& view, size_t cell) {
    const size_t pages = folder_page_count(view);
    if (cell == 0) {
        if (view.page == 0) {
            state.folder_view.reset();  // back to the box that holds the Folder button
        } else {
            --view.page;
        }
        return;
    }
    if (cell == kBoxPageCells - 1) {
        if (view.page + 1 < pages) ++view.page;
        return;
    }
    const size_t match = view.page * kFolderFilesPerPage + (cell - 1);
    if (match >= view.matches.size()) return;
    const size_t entry = view.matches[match];
    if (entry >= view.entries.size()) return;
    play_box_file(state, view.entries[entry].string());
}

}  // namespace

size_t folder_page_count(const FolderView& view) {
    return std::max<size_t>(1, (view.matches.size() + kFolderFilesPerPage - 1) / kFolderFilesPerPage);
}

std::optional<size_t> box_deck_for_path(const app::AppState& state, std::string_view path) {
    const std::string mapped = paths::map_path(state.paths_text, path);
    for (size_t d = kFirstBoxDeck; d < kDeckCount; ++d) {
        const engine::Deck& deck = state.decks[d];
        if (deck.box_button_path && paths::same_path(*deck.box_button_path, mapped) &&
            (deck.sound || deck_loading(state, d)))
            return d;
    }
    return std::nullopt;
}

void press_box_cell(app::AppState& state, size_t cell) {
    if (cell >= kBoxPageCells) return;
    if (state.folder_view) press_folder_cell(state, *state.folder_view, cell);
}

}  // namespace vyr::views
