#include "app/daily_playlist.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/playlist_loads.h"
#include "schedule/settings.h"
#include "timed/timed_check.h"

namespace vyr::app {

namespace {

// Tried in this order; the first file that exists wins, so a station that
// keeps several formats side by side gets the richest one.
constexpr std::array<std::string_view, 6> kDailyExtensions = {"pls", "pltxt", "m3u8", "m3u", "txt", "log"};

// A new day's file is looked for again this long after a miss or a failed
// load; the probes touch the file system, so not every frame.
constexpr uint64_t kDailyRetryNs = 30'000'000'000;

bool playlist_deck_on_air(const AppState& state) {
    for (size_t d = engine::kFirstPlaylistDeck; d < engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount; ++d)
        if (state.decks[d].playing()) return true;
    return false;
}

// A candidate counts only when it is a file: a folder named like today's
// playlist must not stop the search.
bool is_existing_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

void daily_playlist_tick(AppState& state, bool force) {
    if (!force && !state.settings.daily) return;
    const timed::LocalMoment now = local_now(state);
    const std::chrono::year_month_day today = now.date;
    auto& status = state.player.daily_status;

    if (!force) {
        if (state.daily_date == today) return;
        // One read of the day's file at a time: a file that hangs must not
        // gather a stuck worker every 30 s.
        if (daily_read_waiting(state)) return;
        // Installing resets the playlist decks: an earlier day's programme
        // plays to the end of its track first.
        if (state.daily_date && playlist_deck_on_air(state)) {
            status = "New day: will load once the current track ends";
            return;
        }
        if (state.daily_last_attempt) {
            const uint64_t mono = state.now_ns();
            // A clock reading earlier than the last attempt waits as well.
            if (mono < *state.daily_last_attempt || mono - *state.daily_last_attempt < kDailyRetryNs) return;
        }
    }
    state.daily_last_attempt = state.now_ns();

    const std::string name = schedule::daily_file_name(state.settings.date_format, today);
    std::optional<std::filesystem::path> found;
    if (auto folder = schedule::path_setting(state.settings.paths, schedule::PathKey::Playlist)) {
        for (std::string_view ext : kDailyExtensions) {
            std::filesystem::path candidate = std::filesystem::path(*folder) / fmt::format("{}.{}", name, ext);
            if (is_existing_file(candidate)) {
                found = std::move(candidate);
                break;
            }
        }
    }
    if (!found) {
        status = fmt::format("No playlist for {} in the folder (checking every 30 s)", name);
        return;
    }

    // Read on a worker; a later frame installs it (app/playlist_loads.h).
    PlaylistPurpose purpose{PlaylistPurpose::Kind::Daily};
    purpose.day = today;
    purpose.daily_name = name;
    read_playlist_later(state, *found, std::move(purpose));
}

}  // namespace vyr::app
