// The "Timed Events" page and its requests.
//
//   command lines ....... drop_load_playlist_commands, command_with_playlist
//   dialogs of a window . timed_import_key, timed_playlist_key, claim_window_id
//   requests ............ carry_out_timed_request, take_timed_dialog_results
//   the page ............ section_timed_events, draw_timed_events_page
#include "app/visual_text.h"
#include "views/config/timed_events_page.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app_state.h"
#include "app/playlist_loads.h"
#include "dialogs/file_dialogs.h"
#include "dialogs/pending_dialogs.h"
#include "legacy/text_decode.h"
#include "paths/folder_tree.h"
#include "schedule/keys.h"
#include "timed/day_triggers.h"
#include "timed/timed_file.h"
#include "views/config/config_pages.h"
#include "views/config/config_state.h"
#include "views/config/config_widgets.h"
#include "views/config/timed_view.h"
#include "util/channel.h"
#include "util/thread.h"
#include "views/paint.h"

namespace vyr::views {

// ---- Command lines -------------------------------------------------------------------

std::vector<std::string> drop_load_playlist_commands(std::string_view line) {
    // For "AUTO_ON; load_playlist/a.pls;;X" the pieces are "AUTO_ON", "load_playlist/a.pls", ""
    // and "X", and the result is "AUTO_ON" and "X", in their old order and spelling.
    std::vector<std::string> kept;
    std::size_t start = 0;
    // The last piece sets `start` to size + 1, which ends the loop. With "<=" a line that ends in
    // ";" gives one more piece, an empty one, which is skipped below.
    while (start <= line.size()) {
        std::size_t end = line.find(';', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view piece = legacy::trim_unicode_space(line.substr(start, end - start));
        start = end + 1;
        if (piece.empty()) continue;
        // "LOAD_PLAYLIST" has 13 characters, and `substr` would give a shorter head for a shorter
        // piece. Only the start is compared, so whatever follows the word, a path or nothing, goes
        // with it.
        if (piece.size() >= 13) {
            std::string head(piece.substr(0, 13));
            // Only the copied head is upper-cased, and only its ASCII letters; the piece that is
            // kept stays as typed.
            for (char& c : head)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (head == "LOAD_PLAYLIST") continue;
        }
        kept.emplace_back(piece);
    }
    return kept;
}

// The new load goes first, whatever place the old one had: choosing C:\new.pls for
// "AUTO_ON;LOAD_PLAYLIST/C:\old.pls" gives "LOAD_PLAYLIST/C:\new.pls;AUTO_ON".
std::optional<std::string> command_with_playlist(const std::filesystem::path& playlist, std::string_view old_line) {
    const std::string path = paths::display_text(playlist);
    if (path.find(';') != std::string::npos) return std::nullopt;
    std::string line = fmt::format("LOAD_PLAYLIST/{}", path);
    for (const std::string& piece : drop_load_playlist_commands(old_line)) {
        line += ';';
        line += piece;
    }
    return line;
}

// ---- Dialogs of a window ----------------------------------------------------------------

namespace {

// Openings of the configuration window in this process, numbered from 1.
std::atomic<std::uint64_t> g_last_window_id{0};

}  // namespace

// The window's number is part of the key, so an answer meant for a closed window can't reach the
// one opened after it.
std::string timed_import_key(std::uint64_t window_id) { return fmt::format("timed_import#{}", window_id); }
std::string timed_playlist_key(std::uint64_t window_id) { return fmt::format("timed_pl#{}", window_id); }

void claim_window_id(timed::TimedEditor& editor, dialogs::PendingDialogs& table) {
    // Zero means not numbered yet. This runs with each frame's requests, and after the first one
    // it ends here, so an editor keeps its number and its keys.
    if (editor.window_id != 0) return;
    // Incremented before it is read, so the first window gets 1 and none gets the 0 that stands
    // for unnumbered.
    editor.window_id = ++g_last_window_id;
    // A dialog answered after its window closed waits under that window's
    // key, which nobody asks for again: drop it. Each key holds at most
    // one answer, since a new dialog clears its key's old ones.
    for (std::uint64_t earlier = 1; earlier < editor.window_id; ++earlier) {
        // The answers are taken only to be thrown away: window 3 empties the keys of windows 1 and
        // 2.
        table.take_dialog_result(timed_import_key(earlier));
        table.take_dialog_result(timed_playlist_key(earlier));
    }
}

// ---- Requests ---------------------------------------------------------------------------

namespace {

void show_status(timed::TimedEditor& editor, std::string text, bool error) {
    editor.status = timed::TimedStatus{std::move(text), error};
}

// A run by hand shows its outcome once the whole line has run; a
// LOAD_PLAYLIST in it is read on a worker, so that may be frames later.
void show_pending_run(timed::TimedEditor& editor) {
    if (!editor.pending_run) return;
    // A reference into the optional, so the status must be built from it before the reset at the
    // end.
    const timed::PendingRun& run = *editor.pending_run;
    // The run stays pending, and each later frame looks at the report again until it is done.
    if (!run.report->done) {
        show_status(editor, fmt::format("Ran {}: reading the playlist\xE2\x80\xA6", run.command), false);
        return;
    }
    show_status(editor, fmt::format("Ran {}: {}", run.command, run.report->text), run.report->failed);
    editor.pending_run.reset();
}

void run_now(ConfigState& state, app::AppState& app, const std::string& command) {
    // Shared between the run and the editor, because a playlist read can finish frames after this
    // call has returned.
    auto report = std::make_shared<timed::TimedRunReport>();
    // Exactly as a firing timed event runs, with its log and status line.
    app::run_timed_event(app, fmt::format("Ran {}", command), command, report);
    state.timed.pending_run = timed::PendingRun{command, std::move(report)};
    // Called at once so that a line that is already done shows its outcome in this frame, without
    // the "reading" text first.
    show_pending_run(state.timed);
}

void start_import(ConfigState& state, const std::vector<std::filesystem::path>& chosen,
                  const TimedImportReader& reader) {
    // An empty choice leaves a read still running, and the status, as they are.
    if (chosen.empty()) return;
    const std::filesystem::path file = chosen.front();
    // A newer choice replaces a read still running; its result goes nowhere.
    auto [tx, rx] = make_channel<Result<std::vector<timed::TimedEvent>>>();
    state.timed_import = TimedImportRead{file, std::move(rx)};
    // The worker outlives this call, so it holds its own copies of the path and the reader and
    // touches nothing of `state`; the channel is its only way back.
    spawn_detached("timed import", [file, reader, tx = std::move(tx)] {
        Result<std::vector<timed::TimedEvent>> out = make_error("");
        try {
            out = reader(file);
        } catch (...) {
            // A reader that throws still yields a result to send, so the user sees the reason in
            // the status line.
            out = make_error(fmt::format("Can't read {}: {}", paths::display_text(file),
                                         describe_exception(std::current_exception())));
        }
        (void)tx.send(std::move(out));
    });
    show_status(state.timed, fmt::format("Reading {}\u2026", paths::display_text(file)), false);
}

void take_import(ConfigState& state) {
    if (!state.timed_import) return;
    // Looks without waiting, so a slow read never holds up the frame.
    std::optional<Result<std::vector<timed::TimedEvent>>> read = state.timed_import->result.try_recv();
    if (!read) {
        if (!state.timed_import->result.disconnected()) return;
        read = Result<std::vector<timed::TimedEvent>>(make_error(
            fmt::format("Can't read {}: the reading stopped", paths::display_text(state.timed_import->file))));
    }
    // Moved out before the reset, which destroys the read and the path with it; the messages below
    // still need the name.
    const std::filesystem::path file = std::move(state.timed_import->file);
    state.timed_import.reset();
    if (!read->ok()) {
        show_status(state.timed, read->error(), true);
        return;
    }
    std::vector<timed::TimedEvent> events = std::move(*read).value();
    // Counted before the events are moved into the editor. Blank slots are left out: 40 slots with
    // 3 filled in are reported as 3 events.
    const auto used = std::count_if(events.begin(), events.end(), [](const timed::TimedEvent& e) { return !blank_slot(e); });
    timed::load_timed_editor(state.timed, std::move(events));
    show_status(state.timed, fmt::format("{} events read from {}: press Save to keep them", used, paths::display_text(file)),
                false);
}

void take_playlist(ConfigState& state, const std::vector<std::filesystem::path>& chosen) {
    if (chosen.empty()) return;
    // Taken and cleared in one step, so one answer fills at most one row.
    const std::optional<unsigned> row = std::exchange(state.timed_pl_row, std::nullopt);
    // An import may have replaced the events while the dialog was open, so the remembered row can
    // lie past the end of the new list.
    if (!row || *row >= state.timed.events.size()) return;
    timed::TimedEvent& event = state.timed.events[*row];
    std::optional<std::string> line = command_with_playlist(chosen.front(), event.command);
    if (!line) {
        show_status(state.timed,
                    fmt::format("Can't use {} in a timed command: its path holds a \";\", which separates commands",
                                paths::display_text(chosen.front())),
                    true);
        // The row keeps its old command, and the editor isn't marked as changed.
        return;
    }
    event.command = std::move(*line);
    state.timed.changed = true;
}

}  // namespace

void take_timed_dialog_results(ConfigState& state, dialogs::PendingDialogs& table, const TimedImportReader& reader) {
    if (auto chosen = table.take_dialog_result(timed_import_key(state.timed.window_id)))
        start_import(state, *chosen, reader);
    // Runs every frame, not only when a file was just chosen, since the read ends in some later
    // one. It comes before the playlist answer so that the row is checked against the list the
    // import left.
    take_import(state);
    if (auto chosen = table.take_dialog_result(timed_playlist_key(state.timed.window_id))) take_playlist(state, *chosen);
}

void carry_out_timed_request(ConfigState& state, app::AppState& app, const std::optional<TimedRequest>& request) {
    dialogs::PendingDialogs& table = app.env.dialogs ? *app.env.dialogs : dialogs::pending_dialogs();
    // Must come before any dialog is started or asked for, as both keys are made from this number.
    claim_window_id(state.timed, table);
    show_pending_run(state.timed);
    if (request) {
        switch (request->kind) {
            case TimedRequest::Kind::RunNow: run_now(state, app, request->command); break;
            case TimedRequest::Kind::ImportFile:
                dialogs::start_dialog(table, timed_import_key(state.timed.window_id), dialogs::run_timed_import_dialog,
                                      dialogs::DialogKind::PickFile);
                break;
            case TimedRequest::Kind::PickPlaylist: {
                // The dialog answers with paths alone, so the row is remembered here until then. A
                // later pick overwrites it.
                state.timed_pl_row = request->row;
                const std::size_t playlist = std::size_t(schedule::PathKey::Playlist);
                const std::string folder = playlist < state.settings.paths.size() ? state.settings.paths[playlist] : "";
                dialogs::start_dialog(table, timed_playlist_key(state.timed.window_id), dialogs::run_timed_playlist_dialog,
                                      dialogs::DialogKind::PickFile, dialogs::start_folder_from_setting(folder));
                break;
            }
        }
    }
    // Done with or without a request: the answers belong to dialogs opened in earlier frames.
    take_timed_dialog_results(state, table);
}

// ---- The page ---------------------------------------------------------------------------

namespace {

void timed_events_toolbar(ConfigState& state, const std::filesystem::path& data_dir, std::optional<TimedRequest>& request) {
    // The bold face has the ellipsis; the body font shows it as "?".
    ImFont* bold = font_for({FontFamily::Bold, 13.0f});
    if (bold) ImGui::PushFont(bold);
    const bool import = ImGui::Button("Import VYR3 Timed_Events.Cfg\xE2\x80\xA6");
    if (bold) ImGui::PopFont();
    if (import) request = TimedRequest{TimedRequest::Kind::ImportFile, {}, 0};
    ImGui::SameLine();
    // ImGui also takes a widget's identity from its label, so the checkbox counts as a new one
    // when the number of rows changes.
    const std::string show_all = fmt::format("Show all {} rows", state.timed.events.size());
    ImGui::Checkbox(show_all.c_str(), &state.timed.show_all);
    ImGui::SameLine();
    // Worked out from the Timer path as it stands in the settings now, so the line follows an edit
    // on the Paths page.
    const std::filesystem::path file =
        timed::timed_events_cfg_path(schedule::path_setting(state.settings.paths, schedule::PathKey::Timer), data_dir);
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", app::visual_cstr(fmt::format("Saved in {}", paths::display_text(file))));
}

void section_timed_events(ConfigState& state, const std::filesystem::path& data_dir,
                          const std::vector<timed::TimedTrigger>& today, const timed::LocalMoment& now,
                          std::optional<TimedRequest>& request) {
    config_section("Timed events", [&] {
        timed_header_row(state.settings.timed_events, today, now, state.timed);
        timed_events_toolbar(state, data_dir, request);
        if (state.timed.status) {
            ImGui::PushStyleColor(ImGuiCol_Text, state.timed.status->error ? kErrorRed : kStatusGreen);
            // Handed over as an argument, not as the format, since file names and commands in the
            // status may hold a "%".
            ImGui::TextWrapped("%s", app::visual_cstr(state.timed.status->text));
            ImGui::PopStyleColor();
        }
    });
}

}  // namespace

void draw_timed_events_page(ConfigState& state, app::AppState& app, std::optional<TimedRequest>& request) {
    const timed::LocalMoment now = app::local_now(app);
    // Computed before the widgets run, so an edit made in this frame reaches the header row in the
    // next one.
    const std::vector<timed::TimedTrigger> today = timed::day_triggers(state.timed.events, now.date);
    std::optional<TimedRequest> page_request;
    section_timed_events(state, app.env.data_dir, today, now, page_request);
    // Chosen after the toolbar has run, so ticking "Show all" changes the table in the same frame.
    std::vector<std::size_t> rows = visible_timed_rows(state.timed.events, state.timed.show_all);
    config_section(nullptr, [&] { timed_day_chart(std::move(rows), state.timed, now, page_request); });
    // Overwrites the caller's value even when nothing was pressed, so a request from an earlier
    // frame isn't carried out twice.
    request = std::move(page_request);
}

}  // namespace vyr::views
