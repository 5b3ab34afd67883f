// Timed commands: see timed_commands.h.
#include "player/timed_commands.h"

#include <fmt/format.h>
#include <vector>

#include "paths/audio_locate.h"
#include "paths/path_mapping.h"
#include "playlist/playlist_file.h"

namespace vyr::player {

using Kind = playlist::ItemState::Kind;

namespace {

std::string_view trim(std::string_view s) {
    const auto ws = " \t\r\n\f\v";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// An unsigned decimal: an optional "+", then digits only, within 64 bits.
std::optional<uint64_t> parse_unsigned(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = uint64_t(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

bool playlist_deck_playing(const PlayerContext& ctx) {
    for (size_t d = engine::kFirstPlaylistDeck; d < engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount; ++d)
        if (ctx.decks[d].playing()) return true;
    return false;
}

std::string auto_on(PlayerContext& ctx) {
    ctx.player.playout_mode = PlayoutMode::Auto;
    if (playlist_deck_playing(ctx)) return "Auto";
    // Only claim a start when an item really started or is set to start as
    // soon as it has loaded.
    if (ctx.player.next_item && start_playlist_at(ctx, *ctx.player.next_item)) return "Auto, started";
    return "Auto, nothing to start";
}

std::string play_deck(PlayerContext& ctx, std::string_view raw_arg, bool& failed) {
    const auto n = parse_unsigned(trim(raw_arg));
    if (!n || *n < 1 || *n > 4) {
        failed = true;
        return fmt::format("PLAY_DECK: no port {}", raw_arg);
    }
    switch (press_deck_play(ctx, size_t(*n - 1))) {
        case PlayOutcome::Started: return fmt::format("Port {}", *n);
        case PlayOutcome::FadeRequested: return fmt::format("Port {} fading out", *n);
        case PlayOutcome::StopRequested: return fmt::format("Port {} stopped", *n);
        case PlayOutcome::Ignored: break;
    }
    return fmt::format("Port {}: nothing to play", *n);
}

// LOAD_PLAYLIST once its file has been read: installs the playlist, the
// item on air carrying on at its top.
std::string install_loaded_playlist(PlayerContext& ctx, const std::string& path, Result<playlist::Playlist> loaded) {
    if (!loaded.ok()) {
        ctx.player.playlist_error = loaded.error();
        return fmt::format("couldn't load {}: {}", path, loaded.error());
    }
    playlist::Playlist pl = std::move(loaded).value();
    size_t tracks = 0;
    for (const auto& it : pl.items)
        if (!it.state.is(Kind::Note)) ++tracks;

    const auto on = on_air_playlist_deck(ctx);
    std::optional<size_t> link = on ? ctx.decks[*on].playlist_item : std::nullopt;
    if (on && link && ctx.player.playlist && *link < ctx.player.playlist->items.size()) {
        // The item on air carries on at the top of the new playlist.
        playlist::PlaylistItem copy = ctx.player.playlist->items[*link];
        copy.state = playlist::ItemState::in_player(*on);
        pl.items.insert(pl.items.begin(), std::move(copy));
        pl.next = 0;
        // Only the deck on air keeps a link. During a segue the old item
        // still sounds out on another deck; linked to its old row 0 it
        // would be taken for the carried item, and its end would mark that
        // one Played while it plays on.
        for (size_t d = engine::kFirstPlaylistDeck; d < engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount; ++d)
            ctx.decks[d].playlist_item.reset();
        ctx.decks[*on].playlist_item = 0;
        set_playlist(ctx, std::move(pl), true);
        ctx.player.next_item = following_item(ctx, 0);
    } else {
        set_playlist(ctx, std::move(pl), false);
    }
    return fmt::format("loaded {} ({} tracks)", paths::path_file_name(path).value_or(""), tracks);
}

}  // namespace

std::string TimedRun::text() const {
    if (answers.empty()) return "nothing to do";
    return fmt::format("{}", fmt::join(answers, ", "));
}

TimedRun continue_timed_command(PlayerContext& ctx, TimedRun run) {
    const std::string line = std::move(run.rest);
    run.rest.clear();
    run.load_path.reset();
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(';', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view piece = trim(std::string_view(line).substr(start, end - start));
        start = end + 1;
        if (piece.empty()) continue;
        const size_t slash = piece.find('/');
        const std::string name = upper_ascii(trim(piece.substr(0, slash)));
        // The argument is everything after the first "/" of the raw command.
        std::string_view arg;
        if (slash != std::string_view::npos) arg = piece.substr(slash + 1);
        if (name == "AUTO_ON") {
            run.answers.push_back(auto_on(ctx));
        } else if (name == "AUTO_OFF") {
            ctx.player.playout_mode = PlayoutMode::LiveAssist;
            run.answers.push_back("Live Assist");
        } else if (name == "PLAY_DECK") {
            run.answers.push_back(play_deck(ctx, arg, run.failed));
        } else if (name == "LOAD_PLAYLIST") {
            // The file is read by the caller; the commands after this one
            // run on the state that the new playlist leaves.
            run.load_path = paths::map_path(ctx.paths_text, trim(arg));
            if (start < line.size()) run.rest = line.substr(start);
            return run;
        } else {
            run.answers.push_back(fmt::format("{}: not a command VYR knows yet", name));
            run.failed = true;
        }
    }
    return run;
}

TimedRun start_timed_command(PlayerContext& ctx, std::string_view line) {
    TimedRun run;
    run.rest = std::string(line);
    return continue_timed_command(ctx, std::move(run));
}

TimedRun finish_timed_load(PlayerContext& ctx, TimedRun run, Result<playlist::Playlist> loaded) {
    if (!run.load_path) return run;
    if (!loaded.ok()) run.failed = true;
    run.answers.push_back(install_loaded_playlist(ctx, *run.load_path, std::move(loaded)));
    return continue_timed_command(ctx, std::move(run));
}

std::string run_timed_command(PlayerContext& ctx, std::string_view line) {
    TimedRun run = start_timed_command(ctx, line);
    while (run.load_path) {
        auto loaded = playlist::load_playlist_file(*run.load_path);
        run = finish_timed_load(ctx, std::move(run), std::move(loaded));
    }
    return run.text();
}

}  // namespace vyr::player
