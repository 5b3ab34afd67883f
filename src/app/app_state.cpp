#include "app/app_state.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "app/data_file_checks.h"
#include "app/wait_prep.h"
#include "audioio/device.h"
#include "buttonbox/buttons_file.h"
#include "dialogs/pending_dialogs.h"
#include "paths/audio_locate.h"
#include "paths/data_folder.h"
#include "paths/path_mapping.h"
#include "timed/timed_file.h"
#include "util/clock.h"
#include "util/log.h"

namespace vyr::app {

AppEnv process_env(std::vector<std::string> args) {
    AppEnv env;
    env.data_dir = paths::data_folder();
    env.audio = &audioio::default_audio_system();
    env.monotonic_ns = [] { return vyr::now_ns(); };
    env.unix_ns = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    };
    env.raspberry_pi = paths::is_raspberry_pi();
    env.error_line = [](const std::string& line) {
        std::string whole = line + "\n";
        std::fwrite(whole.data(), 1, whole.size(), stderr);
        std::fflush(stderr);
    };
    env.dialogs = &dialogs::pending_dialogs();
    env.read_context = [] { return playlist::process_read_context(); };
    env.scan = player::scan_file;
    env.args = std::move(args);
    return env;
}

OutputRequest output_request_for(const schedule::Settings& settings, bool raspberry_pi) {
    OutputRequest r;
    r.buffer_requested = settings.audio_buffer.has_value() || raspberry_pi;
    r.buffer_frames = settings.audio_buffer.value_or(8192);
    r.rate_requested = settings.audio_rate.has_value() || raspberry_pi;
    r.rate = settings.audio_rate.value_or(44100);
    return r;
}

int when_playing_code(const std::string& text) {
    if (text == "stop") return 1;
    if (text == "restart") return 2;
    return 0;
}

void AppState::set_status(std::string text) {
    status_message = StatusMessage{std::move(text), unix_ns()};
}

void AppState::add_start_message(std::string text) {
    if (status_message) text = status_message->text + " \xC2\xB7 " + text;
    set_status(std::move(text));
}

bool AppState::answer_silent_start() {
    if (output_set) return false;
    set_status(std::string(kSilentStartText));
    return true;
}

namespace {

// A file start-up could not use: said on standard error and in the status
// line, where the presenter looks first.
void report_start_problem(AppState& s, const std::string& text) {
    s.error_line(text);
    s.add_start_message(text);
}

}  // namespace

std::unique_ptr<AppState> build_app_state(AppEnv env) {
    auto state = std::make_unique<AppState>();
    AppState& s = *state;
    s.env = std::move(env);
    if (!s.env.monotonic_ns) s.env.monotonic_ns = [] { return vyr::now_ns(); };
    if (!s.env.unix_ns)
        s.env.unix_ns = [] {
            return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count());
        };
    if (!s.env.error_line) s.env.error_line = [](const std::string& line) { vyr::log_line(line); };
    if (!s.env.scan) s.env.scan = player::scan_file;
    if (!s.env.read_context) s.env.read_context = [] { return playlist::process_read_context(); };

    // 1. The deck-load channel is made with `loads`; the scan channel with
    // the scanner, whose workers start with the first playlist.
    s.scanner = std::make_unique<player::PlaylistScanner>(s.env.scan);
    if (s.env.read_playlist_file) s.playlist_loads = PlaylistLoads(s.env.read_playlist_file);

    // 2-3. Settings and the audio folder (set before any decoding thread
    // exists).
    const auto settings_file = s.env.data_dir / std::string(schedule::kSettingsFileName);
    auto settings_read = schedule::read_settings_file(settings_file, schedule::default_settings());
    s.settings = std::move(settings_read.settings);
    if (settings_read.problem)
        report_start_problem(s,
                             keep_unusable_file(settings_file, *settings_read.problem, schedule::kMaxSettingsFileBytes));
    // The installation PIN was read with the defaults; a file of it that
    // had to be replaced means tablets no longer sign in with the old one.
    if (const auto& replaced = schedule::installation_pin_notice()) report_start_problem(s, *replaced);
    paths::set_audio_folder(schedule::path_setting(s.settings.paths, "audio"));

    // 4. Timed events: the file's list, or 150 default events.
    auto timer = schedule::path_setting(s.settings.paths, "timer");
    auto events = timed::read_timed_events_cfg(timed::timed_events_cfg_path(timer, s.env.data_dir));
    if (events.ok()) {
        s.timed_event_list = std::move(events).value();
    } else {
        s.timed_event_list.assign(timed::kMinTimedSlots, timed::default_timed_event());
    }

    // 5-6. The outputs.
    s.output_request = output_request_for(s.settings, s.env.raspberry_pi);
    if (s.env.audio) {
        // A relaunch opened them during its restart wait, with the same
        // settings; otherwise (or when they differ now) they open here.
        if (auto ready = take_prepared_outputs(*s.env.audio, s.settings.outputs, s.output_request.buffer(),
                                               s.output_request.sample_rate())) {
            s.output_set.emplace(std::move(*ready));
        } else {
            auto opened = engine::open_audio_outputs(*s.env.audio, s.settings, s.output_request.buffer(),
                                                     s.output_request.sample_rate());
            if (opened.ok()) s.output_set.emplace(std::move(opened).value());
            else s.output_error = opened.error();
        }
    } else {
        s.output_error = std::string(engine::kNoOutputDeviceText);
    }
    s.outputs_opened_at = s.now_ns();

    // 7-8. Decks (made empty with the state) and the setting copies.
    s.skip_lead_in = s.settings.skip_lead_in;
    s.fade_ms = s.settings.fade_ms;
    s.next_db = s.settings.next_db;
    s.when_playing = when_playing_code(s.settings.when_playing);

    // 9-11. The production view, the voice-track state, the weather record.
    s.production_view = editor::new_production_view();
    if (s.env.audio) s.voice_track.mix_player = audioio::open_mix_player(*s.env.audio, "");
    s.weather = std::make_shared<WeatherState>();

    // 12. The Button Box. A file that exists but could not be used has been
    // kept aside; say so where the Button Box shows its messages.
    auto buttons = buttonbox::read_buttons_file(
        s.settings.paths.size() > size_t(schedule::PathKey::Buttonbox)
            ? std::string_view(s.settings.paths[size_t(schedule::PathKey::Buttonbox)])
            : std::string_view(),
        s.env.data_dir);
    s.top_box = std::move(buttons.box);
    if (!buttons.notice.empty()) {
        s.box_notice = buttons.notice;
        s.error_line(buttons.notice);
    }

    // 13. The box decode service, for the rest of the process.
    {
        auto [req_tx, req_rx] = make_channel<std::string>();
        auto [res_tx, res_rx] = make_channel<engine::BoxDecodeResult>();
        s.box_cache.budget = boxplayer::cache_budget(s.env.raspberry_pi);
        // A file longer than the cache keeps is refused by the length it
        // states, never decoded whole first; its button plays by an
        // ordinary deck load.
        const uint64_t largest = boxplayer::largest_cached_sound(s.box_cache.budget);
        engine::start_box_decode_service(std::move(req_rx), std::move(res_tx), [largest](const std::filesystem::path& p) {
            return engine::decode_audio_file(p, largest);
        });
        s.box_decode_requests = std::move(req_tx);
        s.box_decode_results = std::move(res_rx);
    }

    // 14-15. The path mapping and the time the settings were loaded.
    auto paths_read = paths::read_paths_file(s.env.data_dir);
    s.paths_text = std::move(paths_read.text);
    if (paths_read.problem)
        report_start_problem(s, keep_unusable_file(s.env.data_dir / paths::kPathsFileName, *paths_read.problem,
                                                   paths::kMaxPathsFileBytes));
    for (const std::string& blocked : blocked_data_files(s.env.data_dir)) report_start_problem(s, blocked);
    for (const std::string& oversized : set_aside_oversized_files(s.env.data_dir)) report_start_problem(s, oversized);
    s.loaded_at = std::chrono::system_clock::now();

    // 16-17. The port-preload channel is made with `ports`; everything else
    // starts at the values the record gives it (Live Assist, Playlist on the
    // left and the Button Box on the right, following the track on air).
    s.resume_writer = std::make_shared<resume::ResumeWriter>(
        s.env.data_dir / resume::kResumeFileName, s.env.monotonic_ns);
    return state;
}

player::PlayerContext player_context(AppState& s) {
    player::PlayerContext ctx{s.decks, s.loads, s.outputs(), s.player, s.ports, s.settings, s.paths_text};
    ctx.port_seq_flags = s.port_seq_flags;
    ctx.scanner = s.scanner.get();
    ctx.box_notice = &s.box_notice;
    ctx.now_ns = s.now_ns();
    // A new playlist starts with the list following the item on air: a
    // pause of the follow or a half-done row drag belonged to the old one.
    ctx.playlist_installed = [&s] {
        s.scrolled_away_since.reset();
        s.row_drag = {};
    };
    return ctx;
}

portlist::PortContext port_context(AppState& s) {
    return portlist::PortContext{s.decks, s.loads, s.outputs(), s.ports, s.paths_text,
                                 s.settings.skip_lead_in, &s.box_notice, s.port_seq_flags};
}

bool add_to_port_list(AppState& s, size_t port, std::string path, std::string title) {
    auto ctx = port_context(s);
    if (portlist::port_list_add(ctx, port, std::move(path), std::move(title))) return true;
    if (!s.box_notice.empty()) s.set_status(s.box_notice);
    return false;
}

timed::LocalMoment local_now(const AppState& s) { return timed::local_moment_at(s.unix_ns()); }

void start_playlist_now(AppState& s, playlist::Playlist playlist) {
    const timed::LocalMoment now = local_now(s);
    auto ctx = player_context(s);
    player::set_playlist_from_current_time(ctx, std::move(playlist), double(now.second) + double(now.nanos) / 1e9);
}

}  // namespace vyr::app
