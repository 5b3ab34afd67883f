/*
 * Filters an open folder's files by the words of a search. The text is split at spaces and tabs,
 * and the indices of the fitting entries are rebuilt from scratch in listing order.
 */
#include "views/buttonbox/box_state.h"

#include <utility>

#include "paths/unicode_text.h"

namespace vyr::views {

void search_folder_entries(FolderView& view, std::string text) {
    view.search = std::move(text);
    std::vector<std::string> words;
    {
        std::string lower = paths::unicode_lower(view.search);
        size_t i = 0;
        while (i < lower.size()) {
            while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
            size_t j = i;
            while (j < lower.size() && lower[j] != ' ' && lower[j] != '\t') ++j;
            if (j > i) words.push_back(lower.substr(i, j - i));
            i = j;
        }
    }
    view.matches.clear();
    for (size_t k = 0; k < view.entries.size(); ++k) {
        std::string name = paths::unicode_lower(paths::utf8_lossy(view.entries[k].filename().string()));
        // Words match anywhere in the name and in any order: "live jaz" keeps "Jazz Live.mp3".
        // With no words, every entry stays.
        bool all = true;
        for (const auto& w : words)
            if (name.find(w) == std::string::npos) {
                all = false;
                break;
            }
        if (all) view.matches.push_back(k);
    }
    view.page = 0;
}

}  // namespace vyr::views
