// The ports' lists and the Button Box's decks, once per frame.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "boxplayer/box_cache.h"
#include "main/frame_loop.h"
#include "paths/path_mapping.h"
#include "control/box_cells.h"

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

// The folder of an open Folder button, once its listing thread has read it.
void install_folder_listing(AppState& state) {
    if (!state.folder_view || !state.folder_view->listing) return;
    control::FolderView& view = *state.folder_view;
    std::optional<std::vector<std::filesystem::path>> files = view.listing->try_recv();
    if (!files) return;
    view.listing.reset();
    if (files->empty()) state.box_notice = fmt::format("No audio in {}", view.label);
    view.entries = std::move(*files);
    std::string query = std::move(view.search);
    control::search_folder_entries(view, std::move(query));  // a search typed while it read applies now
}

// The mapped paths of the page's play-instantly files, in page order.
std::vector<std::string> wanted_box_sounds(const AppState& state) {
    std::vector<std::string> wanted;
    for (const control::BoxCell& cell : control::box_page_cells(state))
        if (cell.instant && cell.kind == control::BoxCellKind::Audio)
            wanted.push_back(paths::map_path(state.paths_text, cell.path));
    return wanted;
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
    install_folder_listing(state);
    while (auto result = state.box_decode_results.try_recv())
        boxplayer::take_decoded(state.box_cache, std::move(*result));
    const std::vector<std::string> wanted = wanted_box_sounds(state);
    boxplayer::evict_over_budget(state.box_cache, wanted);
    boxplayer::request_wanted(state.box_cache, wanted,
                              [&](const std::string& path) { return state.box_decode_requests.send(path); });
}

}  // namespace vyr::frame
