/*
 * Filters afresh from all entries, so a shortened search regains files and matches keep the
 * entries' order.
 */
#include "control/box_state.h"

#include <utility>

#include "buttonbox/folder_listing.h"

namespace vyr::control {

void search_folder_entries(FolderView& view, std::string text) {
    view.search = std::move(text);
    const std::vector<std::string> words = buttonbox::search_words(view.search);
    view.matches.clear();
    for (size_t k = 0; k < view.entries.size(); ++k)
        if (buttonbox::stem_matches(view.entries[k].native(), words)) view.matches.push_back(k);
    // The old page could lie beyond the new matches.
    view.page = 0;
}

}  // namespace vyr::control
