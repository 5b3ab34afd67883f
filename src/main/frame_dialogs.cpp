// The answers of the file dialogs the frame loop itself acts on: a playlist
// file to open ("playlist"), audio files to become a playlist ("files") and
// audio files for a port's list ("port0" .. "port3"). Every other key
// belongs to the view that opened its dialog and is left waiting for it.
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "dialogs/pending_dialogs.h"
#include "main/frame_loop.h"
#include "paths/unicode_text.h"
#include "playlist/playlist.h"
#include "playlist/playlist_file.h"
#include "portlist/port_lists.h"

namespace vyr::frame {

namespace {

using Paths = std::vector<std::filesystem::path>;

// The title a port's list shows for a picked file: its name without the
// last extension. A name whose only dot leads (".jingle") is its own title;
// a path that ends without a file name gives none. Paths written on Windows
// may reach us too, so both separators end a folder.
std::string port_title(const std::filesystem::path& path) {
    const std::string text = path.string();
    const size_t cut = text.find_last_of("/\\");
    std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    if (name == "." || name == "..") name.clear();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return paths::utf8_lossy(name);
}

std::optional<Paths> take(AppState& state, std::string_view key) {
    if (!state.env.dialogs) return std::nullopt;
    return state.env.dialogs->take_dialog_result(key);
}

void files_as_playlist(AppState& state, const Paths& chosen) {
    std::vector<playlist::PlaylistEntry> entries;
    entries.reserve(chosen.size());
    for (const auto& p : chosen) entries.push_back({p.string(), std::nullopt});
    auto ctx = app::player_context(state);
    // Nothing starts by itself: the new list waits for Start.
    player::set_playlist(ctx, playlist::playlist_from_entries("Selected files", entries), false);
    // A playlist file still being read was chosen before this: it must not
    // replace these files when it finally arrives.
    app::note_playlist_installed(state);
}

void add_to_port(AppState& state, size_t port, const Paths& chosen) {
    for (const auto& p : chosen) {
        // A full port has said so on the status line; the rest of this
        // choice has nowhere to go.
        if (!app::add_to_port_list(state, port, p.string(), port_title(p))) break;
    }
}

}  // namespace

void take_dialog_results(AppState& state) {
    if (auto chosen = take(state, "playlist"); chosen && !chosen->empty()) {
        // The dialog picks one file; should it give more, only the first counts.
        // Read on a worker: a file on a hung share must not stop the frames.
        app::read_playlist_later(state, chosen->front(), {app::PlaylistPurpose::Kind::Open});
    }
    if (auto chosen = take(state, "files"); chosen && !chosen->empty()) files_as_playlist(state, *chosen);
    for (size_t port = 0; port < engine::kPortCount; ++port) {
        if (auto chosen = take(state, fmt::format("port{}", port)); chosen && !chosen->empty())
            add_to_port(state, port, *chosen);
    }
}

}  // namespace vyr::frame
