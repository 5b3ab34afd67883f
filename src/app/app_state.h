// The application state: every deck, output, list, view state and setting
// copy that the frame loop drives lives in one AppState, built once at
// start-up by build_app_state and owned by the window shell from then on.
//
//   AppEnv ............. what the state needs from the process: data folder,
//                        audio system, clocks, standard error, dialogs table
//   small records ...... PaneKind, OutputRequest, ResumeStart, StatusMessage,
//                        Selection, WeatherState
//   AppState ........... the fields, grouped by the module that owns them
//   build_app_state .... construction in its fixed order
//   contexts ........... the player's and the port lists' views of the state
//
// Only the user-interface thread touches an AppState. Background threads
// reach it through the channels it holds and the shared records of the
// engine (PlayControl, DeckShare), which the frame loop polls.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/playlist_loads.h"
#include "app/start_latencies.h"
#include "audioio/device.h"
#include "buttonbox/button_box.h"
#include "editor/production_view.h"
#include "engine/deck.h"
#include "engine/deck_loader.h"
#include "engine/decode_service.h"
#include "engine/outputs.h"
#include "player/estimates.h"
#include "player/playlist_player.h"
#include "player/playlist_scan.h"
#include "playlist/playlist_file.h"
#include "portlist/port_lists.h"
#include "remote/remote_shared.h"
#include "resume/playlist_snapshot.h"
#include "resume/resume_file.h"
#include "schedule/settings.h"
#include "timed/timed_check.h"
#include "timed/timed_event.h"
#include "util/channel.h"
#include "control/box_state.h"
#include "control/info_texts.h"
#include "views/config/config_state.h"
#include "views/info/info_panel_state.h"
#include "views/playlist/playlist_state.h"
#include "views/voicetrack/voicetrack_state.h"
#include "weather/weather_state.h"

namespace vyr::dialogs {
class PendingDialogs;
}

namespace vyr::app {

class ResumeDocumentAhead;  // app/resume_apply.h
class SoundPreload;         // app/resume_preload.h

// --- environment -------------------------------------------------------------

// What the state takes from the process. The program uses process_env();
// tests give a temporary data folder, the test audio device and fake clocks,
// so every step runs without a window, a sound card or the real time.
struct AppEnv {
    std::filesystem::path data_dir;
    audioio::AudioSystem* audio = nullptr;  // outlives the state
    // Nanoseconds on the monotonic clock since the start instant.
    std::function<uint64_t()> monotonic_ns;
    // Nanoseconds since the Unix epoch (the wall clock, UTC); local dates and
    // times are derived from it in the process's time zone.
    std::function<int64_t()> unix_ns;
    bool raspberry_pi = false;
    // One line for standard error, without its line end.
    std::function<void(const std::string&)> error_line;
    dialogs::PendingDialogs* dialogs = nullptr;
    // How playlist files are read (audio folder set, play-log columns).
    std::function<playlist::ReadContext()> read_context;
    // What the playlist scan workers do with a file (tests put in a fake).
    player::ScanFunction scan;
    // How the playlist-read workers read a file; load_playlist_file when
    // empty (tests put in one that blocks, as a hung share does).
    playlist::BackgroundReads::ReadFn read_playlist_file;
    // How a voice track's workers write the take's WAV file and save the
    // playlist; editor::write_audio_edit and playlist::save_playlist when
    // empty (tests put in ones that block, as a dead disk does).
    std::function<Result<std::filesystem::path>(const editor::AudioEdit&, const std::filesystem::path&)>
        write_voice_take;
    std::function<Result<std::filesystem::path>(const playlist::Playlist&)> save_voice_playlist;
    // The command line, program path first.
    std::vector<std::string> args;
    // Where the remote control listens: every IPv4 interface; tests keep
    // it on the loopback.
    std::string remote_address = "0.0.0.0";
    // The resume document as the start-up read it ahead (none: the resume
    // reads and parses the file itself). Taken once.
    std::shared_ptr<ResumeDocumentAhead> resume_ahead;
    // The sounds a relaunch decoded during its restart wait for the loads
    // its resume starts (none: they decode as ever). Taken once.
    std::shared_ptr<SoundPreload> resume_sounds;
};

// The real process: data_folder(), the PortAudio system, now_ns(), the
// system clock, standard error, the process-wide dialogs table.
AppEnv process_env(std::vector<std::string> args);

// --- small records -------------------------------------------------------------

enum class PaneKind { Playlist, ButtonBox, Database, Production };

// What open_audio_outputs was asked for at start-up, kept so that the
// watchdog and the retry open the outputs again with the same request.
struct OutputRequest {
    bool buffer_requested = false;
    uint32_t buffer_frames = 8192;
    bool rate_requested = false;
    uint32_t rate = 44100;

    std::optional<uint32_t> buffer() const {
        return buffer_requested ? std::optional<uint32_t>(buffer_frames) : std::nullopt;
    }
    std::optional<uint32_t> sample_rate() const {
        return rate_requested ? std::optional<uint32_t>(rate) : std::nullopt;
    }
    bool operator==(const OutputRequest&) const = default;
};

// The output watchdog's device work on its way back from a worker: opening
// and closing streams waits for the device layer, seconds on a busy or
// hung driver, so the frame never does it (main/frame_outputs.cpp).
struct OutputsOpening {  // the whole set, while none is open
    Receiver<Result<engine::OutputSet>> result;
    std::vector<std::string> outputs;  // the settings' output names it was asked for
    OutputRequest request;
};
struct OutputReopening {  // one output's fresh stream
    Receiver<Result<engine::AudioOutput>> result;
    size_t index = 0;
    // The output it renews: the fresh stream takes its place only while
    // this very output is still there.
    std::shared_ptr<engine::OutputStats> renews;
    const char* reason = "";  // "stalled" or "failing"
};

// The request a machine makes: the settings' buffer and rate when set;
// otherwise a Raspberry Pi asks for 8192 frames at 44100 Hz and every other
// machine leaves both to the device.
OutputRequest output_request_for(const schedule::Settings& settings, bool raspberry_pi);

// `when_playing` as the code the player keeps: exactly "stop" 1, exactly
// "restart" 2, anything else 0 (fade).
int when_playing_code(const std::string& text);

// A sound restored after a crash that must start again once its deck has
// loaded it: at `position` plus the time since `saved`.
struct ResumeStart {
    std::optional<size_t> item;  // the playlist row for the on-air item; none for a port
    uint64_t deadline_ns = 0;    // monotonic; given up when still without sound then
    size_t deck = 0;             // 0-3 ports, 4-6 playlist decks
    double position = 0.0;       // seconds; not-a-number for a port that had ended
    int64_t saved = 0;           // Unix seconds of the document's save
    std::filesystem::path file;  // a port's file: the entry holds only while its deck has it
};

// The info panel's status line and the wall-clock time it was set at.
inline constexpr std::string_view kSilentStartText = "Can't play: no audio device is open";

struct StatusMessage {
    std::string text;
    int64_t set_at_unix_ns = 0;
};

// A file held for a click on a port (picked in the Button Box or a list).
struct Selection {
    std::string path;
    std::string title;
};

// The weather line: written by the weather thread, shown by the clock bar.
using WeatherState = weather::WeatherState;

// --- the state -------------------------------------------------------------------

struct AppState {
    AppEnv env;

    // Engine: loads, decks, outputs.
    engine::DeckLoads loads;  // the deck-load channel and generations
    std::unique_ptr<player::PlaylistScanner> scanner;  // the playlist-scan channel
    schedule::Settings settings;
    std::vector<timed::TimedEvent> timed_event_list;
    std::optional<engine::OutputSet> output_set;  // none while no output could be opened
    std::string output_error;                     // why, while none is open
    OutputRequest output_request;
    uint64_t outputs_opened_at = 0;  // monotonic ns of the last attempt to open them
    std::optional<OutputsOpening> outputs_opening;  // an attempt in flight
    std::vector<OutputReopening> output_reopenings;  // at most one per output
    engine::Decks decks;
    bool skip_lead_in = false;
    uint32_t fade_ms = 2000;
    float next_db = -20.0f;
    int when_playing = 0;  // 0 fade, 1 stop, 2 restart

    // Neighbouring views.
    editor::ProductionView production_view;
    views::VoiceTrackState voice_track;
    std::shared_ptr<WeatherState> weather;
    bool weather_started = false;  // the weather thread runs (at most once per run)

    // Button Box.
    buttonbox::ButtonBox top_box;
    Sender<std::string> box_decode_requests;
    Receiver<engine::BoxDecodeResult> box_decode_results;
    control::BoxSoundCache box_cache;
    std::vector<size_t> box_path;  // open sub boxes; empty = top level
    std::optional<control::FolderView> folder_view;
    std::optional<control::PendingBoxImport> pending_box_import;
    std::optional<control::ButtonSetup> button_setup;
    std::vector<size_t> box_import_target;  // the box the next ".but" import replaces; empty = top
    std::optional<control::BoxImportRead> box_import_read;  // a ".but" set being read on a worker
    // Rises each time something other than a button's set-up replaces or
    // changes the tree (an import, a Bring in); what was opened against an
    // older tree must not be written over the new one.
    std::uint64_t box_tree_version = 0;
    std::string box_notice;  // the Button Box's status text

    std::string paths_text;  // "vyr_paths.txt" or its built-in header
    std::chrono::system_clock::time_point loaded_at;  // settings last loaded

    // Ports and playlist.
    portlist::PortLists ports;  // lists, prepared next sounds, preloads
    std::array<bool, engine::kPortCount> port_seq_flags{};
    player::PlayerState player;  // playlist, next item, mode, timed start, ...
    PlaylistLoads playlist_loads;  // playlist files being read on workers
    bool start_retry = false;
    StartLatencies start_latencies;  // every measured start, as running figures
    // Set for every deck by Shift+Esc: a held port is neither started by
    // the port sequence nor in sequence itself. All are cleared once a port
    // or the playlist starts again by a person's or a timed event's hand.
    std::array<bool, engine::kDeckCount> held_by_stop_all{};

    // Views.
    PaneKind left_pane = PaneKind::Playlist;
    PaneKind right_pane = PaneKind::ButtonBox;
    bool follow_on_air = true;
    std::optional<uint64_t> scrolled_away_since;  // monotonic ns
    views::RowDrag row_drag;  // the playlist rows' Fad-handle gesture
    player::StartChain start_chain;  // the playlist rows' start estimates, kept until something changes
    std::optional<Selection> selection;
    std::optional<views::ConfigState> config;
    // The configuration copy's device lists on their way from a worker.
    std::optional<Receiver<audioio::DeviceScan>> device_scan;
    std::string graphics_name;
    std::string graphics_detail;
    std::optional<StatusMessage> status_message;
    views::InfoPanelState info_panel;  // the info panel's and clock bar's texts
    // The open playlist's rows counted by state, kept as rows change (the
    // info panel and the remote's state both read them).
    control::PlaylistCounts playlist_counts;

    // Remote control: none while it is off (remote_port 0) or not yet
    // started; kept with its failure text when the port could not be used.
    std::optional<remote::RemoteLink> remote;
    bool remote_started = false;

    // Recovery.
    std::vector<ResumeStart> resume_starts;
    std::optional<std::string> restart_notice;
    std::optional<uint64_t> last_resume_save;  // monotonic ns
    std::shared_ptr<resume::ResumeWriter> resume_writer;
    resume::PlaylistSnapshots resume_playlists;  // the playlist as the last save took it
    // Its items' texts as the last save wrote them (used on the writer thread).
    std::shared_ptr<resume::PlaylistTexts> resume_texts = std::make_shared<resume::PlaylistTexts>();
    bool crash_looping = false;  // the restart list says the program keeps crashing

    // Timed events and the daily playlist.
    timed::TimedCheck timed_check;
    std::optional<std::chrono::year_month_day> daily_date;
    std::optional<uint64_t> daily_last_attempt;  // monotonic ns

    // The frame's own bookkeeping.
    uint32_t frame_count = 0;
    bool fullscreen_active = false;
    // A full-screen command for the window shell, sent right after the
    // main window is drawn (the configuration window's Save sets it).
    std::optional<bool> fullscreen_command;
    std::string last_title;
    std::optional<uint64_t> last_frame_time;  // monotonic ns
    float fall_amount = 0.0f;                 // this frame's meter fall
    std::string time_text;                    // this frame's "%H:%M:%S"

    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Clocks and output, through the environment.
    uint64_t now_ns() const { return env.monotonic_ns(); }
    int64_t unix_ns() const { return env.unix_ns(); }
    void error_line(const std::string& line) const { env.error_line(line); }
    // The status line, stamped with the wall clock now.
    void set_status(std::string text);
    // A message raised while the program starts (an own file it could not
    // use, the restart notice, the remote control's word in the first
    // frame): joined with " · " to what the status line holds, as the line
    // joins its other texts, so that none hides another. Stamped now.
    void add_start_message(std::string text);
    // A start asked for while no audio output is open cannot sound. The
    // status line says so (kSilentStartText) and the result is true, so a
    // press never seems to do nothing; with an output open, false.
    bool answer_silent_start();
    engine::OutputSet* outputs() { return output_set ? &*output_set : nullptr; }
    engine::DeckShare* share() { return output_set ? output_set->deck_share.get() : nullptr; }
};

// --- construction ------------------------------------------------------------------

// Builds the whole state in its fixed order: channels, settings, audio
// folder, timed events (150 defaults when the file can't be used), output
// request and outputs, decks, setting copies, the production and voice-
// track states, the weather record, the Button Box file, the box decode
// service, the path-mapping text, the load time. Never fails for want of a
// file; starts the box decode service and, through the outputs, the audio
// threads.
std::unique_ptr<AppState> build_app_state(AppEnv env);

// --- contexts ------------------------------------------------------------------------

// The player's and the port lists' views of the state for one operation.
// They hold references into `state` and the clock reading of the moment:
// make a new one per step.
player::PlayerContext player_context(AppState& state);
portlist::PortContext port_context(AppState& state);

// The local date and time of the state's wall clock.
timed::LocalMoment local_now(const AppState& state);

// Adds a file to a port's list (or loads it into an idle port). A full
// port refuses it; its notice goes to the Button Box's status text and to
// the status line, since the Button Box may not be on show. True when
// taken.
bool add_to_port_list(AppState& state, size_t port, std::string path, std::string title);

// Installs `playlist` at its entry for the local time of day now (when the
// `time_start` setting asks for it), as every playlist opened by a person,
// the command line or the daily schedule is.
void start_playlist_now(AppState& state, playlist::Playlist playlist);

}  // namespace vyr::app
