#include "app/playlist_loads.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/app_state.h"

namespace vyr::app {

namespace {

bool timed_read_waiting(const AppState& state) {
    const auto& waiting = state.playlist_loads.waiting;
    return std::any_of(waiting.begin(), waiting.end(),
                       [](const auto& w) { return w.purpose.kind == PlaylistPurpose::Kind::Timed; });
}

void finish_open(AppState& state, playlist::FinishedRead done, bool overtaken) {
    // A later choice is on air already; this one's outcome, good or bad,
    // no longer concerns the presenter.
    if (overtaken) return;
    if (!done.outcome.ok()) {
        // The open playlist stays; the info panel shows why in its name's place.
        state.player.playlist_error = done.outcome.error();
        return;
    }
    state.playlist_loads.on_air_ticket = done.ticket;
    start_playlist_now(state, std::move(done.outcome).value());
}

void finish_daily(AppState& state, playlist::FinishedRead done, const PlaylistPurpose& purpose, bool overtaken) {
    auto& status = state.player.daily_status;
    if (!done.outcome.ok()) {
        // The playlist on air stays; the file is tried again after the wait.
        status = fmt::format("{}: {}", purpose.daily_name, done.outcome.error());
        return;
    }
    state.daily_date = purpose.day;
    // A playlist opened by hand after this read began is on air: the day's
    // file counts as loaded, as it would have been had it come first.
    if (overtaken) return;
    status = fmt::format("Loaded {}", done.path.string());
    state.playlist_loads.on_air_ticket = done.ticket;
    // May replace the message: a playlist whose times have all passed says so.
    start_playlist_now(state, std::move(done.outcome).value());
}

void finish_timed(AppState& state, playlist::FinishedRead done, PlaylistPurpose purpose) {
    // The schedule's playlist goes on air when its file arrives.
    if (done.outcome.ok())
        state.playlist_loads.on_air_ticket = std::max(state.playlist_loads.on_air_ticket, done.ticket);
    auto ctx = player_context(state);
    purpose.timed = player::finish_timed_load(ctx, std::move(purpose.timed), std::move(done.outcome));
    if (purpose.timed.load_path) {
        // The rest of the line holds another LOAD_PLAYLIST.
        const std::filesystem::path next = *purpose.timed.load_path;
        read_playlist_later(state, next, std::move(purpose));
        return;
    }
    const std::string message = fmt::format("{}: {}", purpose.timed_label, purpose.timed.text());
    state.error_line(message);
    state.set_status(message);
    if (purpose.timed_report)
        *purpose.timed_report = timed::TimedRunReport{true, purpose.timed.text(), purpose.timed.failed};
    // The events that fell due meanwhile, in order, until one waits again.
    auto& backlog = state.playlist_loads.timed_backlog;
    while (!backlog.empty() && !timed_read_waiting(state)) {
        TimedBacklogEntry entry = std::move(backlog.front());
        backlog.erase(backlog.begin());
        run_timed_event(state, std::move(entry.label), entry.command, std::move(entry.report));
    }
}

}  // namespace

void read_playlist_later(AppState& state, const std::filesystem::path& path, PlaylistPurpose purpose) {
    // The context is taken here, on the user-interface thread: the worker
    // touches nothing of the state.
    const std::uint64_t ticket = state.playlist_loads.reads.start(path, state.env.read_context());
    state.playlist_loads.waiting.push_back({ticket, std::move(purpose)});
}

void take_playlist_reads(AppState& state) {
    for (playlist::FinishedRead& done : state.playlist_loads.reads.take_finished()) {
        auto& waiting = state.playlist_loads.waiting;
        auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& w) { return w.ticket == done.ticket; });
        if (it == waiting.end()) continue;
        PlaylistPurpose purpose = std::move(it->purpose);
        waiting.erase(it);
        // Each read arrives once, so an equal ticket is a playlist put on air by hand after it began.
        const bool overtaken = done.ticket <= state.playlist_loads.on_air_ticket;
        switch (purpose.kind) {
            case PlaylistPurpose::Kind::Open: finish_open(state, std::move(done), overtaken); break;
            case PlaylistPurpose::Kind::Daily: finish_daily(state, std::move(done), purpose, overtaken); break;
            case PlaylistPurpose::Kind::Timed: finish_timed(state, std::move(done), std::move(purpose)); break;
        }
    }
}

void run_timed_event(AppState& state, std::string label, const std::string& command,
                     std::shared_ptr<timed::TimedRunReport> report) {
    if (timed_read_waiting(state)) {
        state.playlist_loads.timed_backlog.push_back({std::move(label), command, std::move(report)});
        return;
    }
    auto ctx = player_context(state);
    player::TimedRun run = player::start_timed_command(ctx, command);
    if (run.load_path) {
        // LOAD_PLAYLIST: the file is read on a worker; the rest of the line
        // and the report follow once it is in.
        const std::filesystem::path file = *run.load_path;
        PlaylistPurpose purpose{PlaylistPurpose::Kind::Timed};
        purpose.timed = std::move(run);
        purpose.timed_label = std::move(label);
        purpose.timed_report = std::move(report);
        read_playlist_later(state, file, std::move(purpose));
        return;
    }
    const std::string message = fmt::format("{}: {}", label, run.text());
    state.error_line(message);
    state.set_status(message);
    if (report) *report = timed::TimedRunReport{true, run.text(), run.failed};
}

void note_playlist_installed(AppState& state) {
    state.playlist_loads.on_air_ticket = state.playlist_loads.reads.last_ticket();
}

bool daily_read_waiting(const AppState& state) {
    const auto& waiting = state.playlist_loads.waiting;
    return std::any_of(waiting.begin(), waiting.end(),
                       [](const auto& w) { return w.purpose.kind == PlaylistPurpose::Kind::Daily; });
}

}  // namespace vyr::app
