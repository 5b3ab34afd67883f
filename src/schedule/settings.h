// The program's options: the `Settings` record, its reader and its writer.
//
// "vyr_settings.txt" lives in the data folder: UTF-8, one key=value per
// line, split at the first "=", key and value trimmed of Unicode white
// space, keys exact and case-sensitive. The reader never rejects a file:
// what it cannot use keeps its default. The writer (the configuration
// window's Save) produces 58 lines in a fixed order with "# " comments, and
// a line for each weather host that is not the default.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "schedule/keys.h"
#include "util/result.h"

namespace vyr::schedule {

inline constexpr std::string_view kSettingsFileName = "vyr_settings.txt";
inline constexpr std::string_view kDefaultDateFormat = "%d-%m-%y";
inline constexpr std::string_view kDefaultGeocodeHost = "geocoding-api.open-meteo.com";
inline constexpr std::string_view kDefaultForecastHost = "api.open-meteo.com";

struct Settings {
    bool daily = false;                        // load the day's playlist by itself
    std::string date_format{kDefaultDateFormat};  // daily playlist file-name pattern
    bool time_start = true;                    // new playlist starts at its entry for now
    std::optional<uint32_t> audio_buffer;      // frames; none = device chooses
    std::optional<uint32_t> audio_rate;        // Hz; none = device chooses
    uint16_t remote_port = 8080;               // 0 = remote control off
    // PIN remote clients must give; empty = no PIN. A default-constructed
    // record leaves it empty: the installation's PIN is filled in by
    // default_settings() and load_settings(), never by this initialiser.
    std::string remote_pin;
    bool remote_monitor_only = false;
    std::string when_playing = "fade";         // "fade", "stop", "restart"; else fade
    uint32_t fade_ms = 2000;                   // 50..30000 once read
    float next_db = -20.0f;
    bool skip_lead_in = false;
    std::string preview_device;                // empty = preview off
    std::string record_device;                 // empty = default input
    bool fullscreen = false;
    bool clock_24h = false;
    std::string graphics = "auto";             // "auto", "gl", "vulkan"
    bool vsync = true;
    bool clock_bar = false;
    std::string weather_place;                 // empty = no weather
    // The weather services, "host" or "host:port", always reached over
    // HTTPS. Written to the file only when they differ from these.
    std::string weather_geocode_host{kDefaultGeocodeHost};
    std::string weather_forecast_host{kDefaultForecastHost};
    bool restart_on_crash = true;
    bool timed_events = true;
    std::vector<std::string> outputs = std::vector<std::string>(kOutputKeyCount);  // "out.{key}"
    std::vector<std::string> paths = std::vector<std::string>(kPathKeyCount);      // "path.{key}"
    std::vector<std::string> port_tints = std::vector<std::string>(kPortTintCount);  // "port_tint.{1..4}"

    bool operator==(const Settings&) const = default;
};

// ---- Reading --------------------------------------------------------------

// The defaults of every key, with the installation's remote PIN.
Settings default_settings();

// Reads "vyr_settings.txt" in the data folder afresh. Never fails: a
// missing, unreadable or non-UTF-8 file gives the defaults.
Settings load_settings();

// The same from a given file on top of `defaults` (tests, migration).
Settings load_settings_from(const std::filesystem::path& file, Settings defaults);

// What start-up learns from the file: the record, and, when the file
// exists but could not be used (unreadable, not UTF-8, a folder), the
// reason "Can't read {}: {}". A missing file is no problem: it means the
// defaults.
// A settings file is a few kilobytes; one larger than this is not read.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{16} << 20;
// The installation PIN's file holds four digits.
inline constexpr std::size_t kMaxPinFileBytes = std::size_t{1} << 20;

struct SettingsRead {
    Settings settings;
    std::optional<std::string> problem;
};
SettingsRead read_settings_file(const std::filesystem::path& file, Settings defaults);

// Applies the text of a settings file on top of `defaults`. Text that is
// not valid UTF-8 leaves `defaults` untouched.
Settings settings_from_text(std::string_view text, Settings defaults);

// The installation's four-digit remote PIN, used when the file has no
// remote_pin key. Made at random once per installation and kept in
// "vyr_default_pin.txt" in the data folder, so the program carries no
// fixed PIN. Worked out once per process.
std::string installation_remote_pin();

// The PIN kept in `file`, or a new one written there. A file that holds no
// PIN is replaced; one that cannot be read (larger than kMaxPinFileBytes,
// say) is first moved to "<file>.bak". When a file that was there is
// replaced, `replaced` (when given) receives what happened and where the
// new PIN is; a first run's missing file is no news.
std::string read_or_make_pin(const std::filesystem::path& file, std::string* replaced = nullptr);

// What read_or_make_pin said of the installation PIN's file when it
// replaced it (start-up puts it on the status line); none when the file
// gave the PIN or was made for the first time.
const std::optional<std::string>& installation_pin_notice();

// ---- Lookups --------------------------------------------------------------

// The folder of a `PathKey` text, trimmed; none for an unknown key, an
// index beyond the list or a blank entry.
std::optional<std::string> path_setting(std::span<const std::string> paths, std::string_view key);
std::optional<std::string> path_setting(std::span<const std::string> paths, PathKey key);

// The device name of an `OutputKey` text, trimmed; empty for an unknown
// key or an index beyond the list (empty = the main output).
std::string output_device_setting(std::span<const std::string> outputs, std::string_view key);
std::string output_device_setting(std::span<const std::string> outputs, OutputKey key);

// The day's playlist file name (no extension) made with a strftime-style
// date pattern. A pattern with an unknown specifier, or one asking for a
// time of day or a time zone, falls back to "%d-%m-%y".
std::string daily_file_name(std::string_view pattern, std::chrono::year_month_day date);

// ---- Writing --------------------------------------------------------------

// The whole settings file text: 58 lines, each ended by "\n", keys in a
// fixed order with "# " comment lines, plus a line for each weather host
// that is not the default. Values are written as held.
std::string settings_text(const Settings& s);

// Writes settings_text() to `file`, created or truncated, in one write.
// Failure: "Can't save {}: {}".
Status write_settings_file(const std::filesystem::path& file, const Settings& s);

// write_settings_file() into the data folder.
Status save_settings(const Settings& s);

}  // namespace vyr::schedule
