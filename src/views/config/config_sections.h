// The sections of the configuration pages drawn by this folder's own page
// files (Options, Input/Output, Playlist, Network, Keyboard commands), the
// live figures they show, and the decisions they make as plain functions
// that tests call without a GUI.
//
//   NowDiagnostics ....... the live output, callback, latency and renderer
//                          texts, built by the driver every frame
//   Input/Output ......... output marks, flip-flop, the closed texts
//   Options .............. graphics and when-playing choices, port tints
//   Playlist ............. the daily file-name example
//   Network .............. the remote's status line
//   sections ............. the draw functions, one per titled section
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/start_latencies.h"
#include "schedule/settings.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

// --- NowDiagnostics ------------------------------------------------------------

struct NowDiagnostics {
    bool outputs_failed = false;
    std::string main_text;  // the opening's error, or the main output's description
    std::string graphics_name;
    std::string graphics_detail;
    std::string latency_text;
    std::vector<std::string> missing_devices;  // output names that failed at start-up
    std::vector<std::pair<std::string, std::string>> open_outputs;  // (device, description), main first
    std::optional<std::string> callback_text;
    uint32_t reopen_count = 0;
};

// The figures of `app` now. User-interface thread; reads each output's
// statistics once, without a lock.
NowDiagnostics build_now_diagnostics(const app::AppState& app);

// "no manual starts yet", or "{} starts: min {:.1} ms · avg {:.1} ms · max {:.1} ms".
std::string latency_text(const app::StartLatencies& latencies);

// "{} frames every {:.1} ms"; none while no interval was measured (< 0).
std::optional<std::string> callback_text(int64_t interval_ns, uint32_t frames_per_callback);

// --- Input/Output ----------------------------------------------------------------

inline constexpr const char* kSystemDefault = "(system default)";

enum class OutputMark { None, NotFound, NotConnected };

// The mark after an output's choice box: "not found: playing on the main
// output" for a device that failed at start-up, "not connected now" for one
// that is not among the devices listed now. Blank (the main output) and
// "(system default)" always name a device that is there.
OutputMark output_mark(const std::string& entry, const std::vector<std::string>& devices,
                       const std::vector<std::string>& missing);

// Flip-flop alternates the playlist faders only when they play on two
// different devices: blank and "(system default)" both resolve to the
// system's default output (`default_output`, when known).
bool flip_flop_on(const std::vector<std::string>& outputs, const std::optional<std::string>& default_output);

// The closed text of the sample-rate box: "{} Hz" or "Automatic".
std::string rate_closed_text(const std::optional<uint32_t>& rate);

// --- Options ------------------------------------------------------------------------

// The closed text of the graphics box: the item whose value the field
// equals exactly, else "Automatic".
std::string graphics_closed_text(const std::string& graphics);

// "Fade out", "Stop instantly" or "Restart".
std::string when_playing_closed_text(const std::string& when_playing);

// "#rrggbb" in lower case from colour components in 0..1 (opacity dropped).
std::string tint_text(float r, float g, float b);

// The tint list padded with blanks to four entries (never shortened).
void pad_tints(std::vector<std::string>& tints);

// --- Playlist -------------------------------------------------------------------------

// "today → {}.pls" with the day's file name made by `pattern`.
std::string daily_example(const std::string& pattern, std::chrono::year_month_day today);

// --- Network ----------------------------------------------------------------------------

// "Off" while no remote server runs, else "{}  ·  {} connected now".
std::string remote_status_text(const app::AppState& app);

// --- sections -------------------------------------------------------------------------------

// Options.
void section_window(schedule::Settings& settings, const NowDiagnostics& now);
void section_ports(schedule::Settings& settings);
void section_segues(schedule::Settings& settings);
// Input/Output.
void section_audio_output(schedule::Settings& settings);
void section_outputs(schedule::Settings& settings, const std::vector<std::string>& output_devices,
                     const std::optional<std::string>& default_output, const NowDiagnostics& now);
void section_production_devices(schedule::Settings& settings, const std::vector<std::string>& output_devices,
                                const std::vector<std::string>& input_devices);
void section_now(const NowDiagnostics& now);
// Playlist: `load_today` is raised by "Save and load today's playlist now".
void section_daily_schedule(schedule::Settings& settings, bool& load_today, const std::string& daily_status,
                            std::chrono::year_month_day today);
// Network and Keyboard commands.
void section_remote(const app::AppState& app, schedule::Settings& settings);
void section_keyboard_commands();

}  // namespace vyr::views
