/*
 * Turns a press on a Button Box cell into navigation, a selection or a playing sound. A press
 * looks up the cell on the current page and then changes the box path, the folder view or the
 * selection in the shared app state, or hands an instant sound to the box decks. A sound starts
 * straight from the cache when it can, and is otherwise loaded and marked to start once loaded.
 * Each box deck remembers the mapped path it was given, which is how a later press on the same
 * sound finds it again.
 */
#include "control/box_actions.h"

#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "buttonbox/folder_listing.h"
#include "engine/cue_file.h"
#include "engine/deck_loader.h"
#include "paths/path_mapping.h"

namespace vyr::control {

namespace {

using engine::kDeckCount;
using engine::kFirstBoxDeck;

// A deck counts as loading when either its own flag or the flag in the shared outputs is set;
// without outputs only the first one is asked.
bool deck_loading(const app::AppState& state, size_t deck) {
    if (state.decks[deck].loading) return true;
    const engine::DeckShare* share = state.output_set ? state.output_set->deck_share.get() : nullptr;
    return share && share->loading[deck].load(std::memory_order_acquire);
}

// Puts the cache's copy of a sound on `deck` and starts it; false when the
// mixer refused it (the caller then loads the file instead).
bool start_cached(app::AppState& state, size_t deck, const std::string& mapped,
                  const engine::DecodedAudio& cached) {
    // The deck is reset before anything can fail, so after a false return it is empty and the
    // caller can load the file onto it.
    engine::reset_deck(state.decks, state.share(), deck);
    engine::OutputSet* outputs = state.outputs();
    if (!outputs) return false;
    std::optional<engine::CueInfo> cue = engine::read_companion_cues(mapped);
    Result<engine::LoadedSound> sound = engine::start_deck_sound(*outputs, deck, cached);
    if (!sound) return false;
    sound.value().path = mapped;
    engine::install_loaded_sound(state.decks, *state.share(), deck, std::move(sound).value(), std::move(cue));
    state.decks[deck].path = mapped;
    // Stored in mapped form because box_deck_for_path maps the pressed path before comparing.
    state.decks[deck].box_button_path = mapped;
    engine::start_deck(state.decks, state.share(), deck);
    return true;
}

// Plays a file on a box deck. A second press while its sound plays fades
// it out; a press while it still loads does nothing.
void play_box_file(app::AppState& state, const std::string& path) {
    state.answer_silent_start();
    if (std::optional<size_t> held = box_deck_for_path(state, path)) {
        engine::Deck& d = state.decks[*held];
        // box_deck_for_path returns a deck that has a sound or is loading, so no sound here means
        // the load is still under way.
        if (!d.sound) return;  // still loading
        if (d.playing()) {
            engine::PlayControl* c = d.control();
            // A further press during the fade does not request a second one. A deck whose sound
            // has stopped falls through, and the press starts the file afresh.
            if (!c->fading.load(std::memory_order_acquire)) c->request_fade(state.settings.fade_ms);
            return;
        }
    }
    const std::string mapped = paths::map_path(state.paths_text, path);
    // The deck chosen here is the one that plays, whether the sound comes
    // from the cache or from a load.
    const size_t deck = choose_box_deck(state);
    // start_cached comes last in the condition because it resets the deck; it must not run without
    // a cached sound and outputs.
    if (const engine::DecodedAudio* cached = state.box_cache.find(mapped);
        cached && state.outputs() && start_cached(state, deck, mapped, *cached))
        return;
    engine::DeckShare* share = state.share();
    engine::load_deck(state.loads, state.decks, share, deck, mapped);
    // Lets a second press find this deck while the load is still running, so the file is not
    // loaded twice.
    state.decks[deck].box_button_path = mapped;
    // Without outputs the load cannot install a sound; nothing to start.
    if (share) share->start_when_loaded[deck].store(true, std::memory_order_release);
}

void select_box_file(app::AppState& state, const BoxCell& cell) {
    // Pressing the selected file again clears the selection; another file replaces it.
    if (state.selection && paths::same_path(state.selection->path, cell.path)) {
        state.selection.reset();
        return;
    }
    state.selection = app::Selection{cell.path, cell.caption};
}

void open_folder(app::AppState& state, size_t index) {
    const buttonbox::ButtonBox& box = open_box(state);
    if (index >= box.buttons.size()) return;
    const buttonbox::Button& b = box.buttons[index];
    if (b.kind != buttonbox::ButtonKind::Folder) return;
    std::string mapped = paths::map_path(state.paths_text, b.path);
    FolderView view;
    // The view takes its copy first, since the next line moves the mapped path into the scan. The
    // view opens at once and the list arrives later through the receiver.
    view.folder = mapped;
    view.listing = buttonbox::start_folder_scan(std::move(mapped));
    view.label = buttonbox::cell_label(b);
    view.look = buttonbox::look_of(b);
    view.instant = b.instant;
    state.folder_view = std::move(view);  // an older view, and its listing, go
}

}  // namespace

size_t choose_box_deck(const app::AppState& state) {
    // Takes the first deck that is neither loading nor playing; the search below runs only when
    // all of them are busy.
    for (size_t d = kFirstBoxDeck; d < kDeckCount; ++d)
        if (!deck_loading(state, d) && !state.decks[d].playing()) return d;
    // Picks the deck that started longest ago, and one with no start time beats any that has one.
    // With start times 10:05, none and 10:01 the second deck is chosen and kept. Equal times keep
    // the lower deck. The result can still be playing, so its sound gives way to the new one.
    size_t best = kFirstBoxDeck;
    for (size_t d = kFirstBoxDeck + 1; d < kDeckCount; ++d) {
        const auto& mine = state.decks[d].started_at;
        const auto& theirs = state.decks[best].started_at;
        if (!theirs) continue;
        if (!mine || *mine < *theirs) best = d;
    }
    return best;
}

std::optional<size_t> box_deck_for_path(const app::AppState& state, std::string_view path) {
    const std::string mapped = paths::map_path(state.paths_text, path);
    for (size_t d = kFirstBoxDeck; d < kDeckCount; ++d) {
        const engine::Deck& deck = state.decks[d];
        // A remembered path alone is not enough: the deck must also hold a sound or be loading
        // one.
        if (deck.box_button_path && paths::same_path(*deck.box_button_path, mapped) &&
            (deck.sound || deck_loading(state, d)))
            return d;
    }
    return std::nullopt;
}

void press_box_cell(app::AppState& state, size_t n) {
    // The cells are held in a local list, so the chosen cell stays valid while the state changes
    // below.
    const std::vector<BoxCell> cells = box_page_cells(state);
    if (n >= cells.size()) return;
    const BoxCell& cell = cells[n];
    switch (cell.kind) {
        case BoxCellKind::Empty: return;
        // The cell's position doubles as the button index in the open box; Up removes it again.
        case BoxCellKind::Box: state.box_path.push_back(n); return;
        case BoxCellKind::Folder: open_folder(state, n); return;
        case BoxCellKind::Up:
            // An open folder view closes first and leaves the box path alone, so leaving a folder
            // inside a sub box takes one press and leaving that sub box another.
            if (state.folder_view)
                state.folder_view.reset();  // back to the box that holds the Folder button
            else if (!state.box_path.empty())
                state.box_path.pop_back();
            return;
        case BoxCellKind::Prev:
            if (state.folder_view && state.folder_view->page > 0) --state.folder_view->page;
            return;
        case BoxCellKind::Next:
            // Pages count from 0: of 3 pages the last is 2, and 2 + 1 < 3 fails, so the view stays
            // there. Adding to the page instead of subtracting from the count also holds for a
            // count of 0.
            if (state.folder_view && state.folder_view->page + 1 < folder_page_count(*state.folder_view))
                ++state.folder_view->page;
            return;
        case BoxCellKind::Audio:
            // Only an instant cell plays on the press; the others just toggle the selection.
            if (cell.instant)
                play_box_file(state, cell.path);
            else
                select_box_file(state, cell);
            return;
    }
}

}  // namespace vyr::control
