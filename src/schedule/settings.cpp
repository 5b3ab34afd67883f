// Sections: number parsing, the reader, the installation PIN, lookups,
// the daily file name, the writer.
#include "schedule/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "legacy/text_decode.h"
#include "paths/data_folder.h"
#include "util/safe_file.h"

namespace vyr::schedule {

namespace fs = std::filesystem;
using legacy::trim_unicode_space;

// ---- Number parsing -----------------------------------------------------------

namespace {

// Unsigned decimal: digits with at most one leading "+", nothing else, not
// above `max`. Anything else (empty, a lone sign, "-", blanks inside) is
// not a number.
std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A decimal floating-point number: optional sign, digits with an optional
// fraction (at least one digit in all), optional exponent. No "inf" or
// "nan": the level would be meaningless.
std::optional<float> parse_decimal_float(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    std::size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
        const std::size_t exp_start = j;
        while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j;
        if (j == exp_start) return std::nullopt;
        i = j;
    }
    if (i != body.size()) return std::nullopt;
    // from_chars takes no leading "+".
    std::string_view number = text.front() == '+' ? text.substr(1) : text;
    float value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void apply_line(Settings& s, std::string_view key, std::string_view value) {
    if (starts_with(key, "out.")) {
        if (auto k = output_key_from_text(key.substr(4))) s.outputs[index_of(*k)] = std::string(value);
        return;
    }
    if (starts_with(key, "port_tint.")) {
        // A rest that is not a port number is no tint key; it falls through
        // to the plain keys, where nothing matches it.
        if (auto n = parse_unsigned(key.substr(10), UINT32_MAX)) {
            if (*n >= 1 && *n <= kPortTintCount) s.port_tints[*n - 1] = std::string(value);
            return;
        }
    }
    if (starts_with(key, "path.")) {
        if (auto k = path_key_from_text(key.substr(5))) s.paths[index_of(*k)] = std::string(value);
        return;
    }

    // Plain keys.
    const auto true_only_if_true = [&](bool& field) { field = value == "true"; };
    const auto false_only_if_false = [&](bool& field) { field = value != "false"; };
    const auto text_unless_empty = [&](std::string& field) {
        if (!value.empty()) field = std::string(value);
    };
    const auto text_always = [&](std::string& field) { field = std::string(value); };

    if (key == "daily") true_only_if_true(s.daily);
    else if (key == "time_start") true_only_if_true(s.time_start);
    else if (key == "remote_monitor_only") true_only_if_true(s.remote_monitor_only);
    else if (key == "skip_lead_in") true_only_if_true(s.skip_lead_in);
    else if (key == "fullscreen") true_only_if_true(s.fullscreen);
    else if (key == "clock_24h") true_only_if_true(s.clock_24h);
    else if (key == "clock_bar") true_only_if_true(s.clock_bar);
    else if (key == "restart_on_crash") false_only_if_false(s.restart_on_crash);
    else if (key == "timed_events") false_only_if_false(s.timed_events);
    else if (key == "vsync") false_only_if_false(s.vsync);
    else if (key == "date_format") text_unless_empty(s.date_format);
    else if (key == "graphics") text_unless_empty(s.graphics);
    else if (key == "remote_pin") text_always(s.remote_pin);
    else if (key == "when_playing") text_always(s.when_playing);
    else if (key == "preview_device") text_always(s.preview_device);
    else if (key == "record_device") text_always(s.record_device);
    else if (key == "weather_place") text_always(s.weather_place);
    else if (key == "weather_geocode_host") text_unless_empty(s.weather_geocode_host);
    else if (key == "weather_forecast_host") text_unless_empty(s.weather_forecast_host);
    else if (key == "fade_ms") {
        const auto n = parse_unsigned(value, UINT32_MAX);
        s.fade_ms = n ? static_cast<uint32_t>(std::clamp<uint64_t>(*n, 50, 30000)) : 2000;
    } else if (key == "audio_buffer" || key == "audio_rate") {
        auto& field = key == "audio_buffer" ? s.audio_buffer : s.audio_rate;
        const auto n = parse_unsigned(value, UINT32_MAX);
        field = n ? std::optional<uint32_t>(static_cast<uint32_t>(*n)) : std::nullopt;
    } else if (key == "remote_port") {
        const auto n = parse_unsigned(value, UINT16_MAX);
        s.remote_port = n ? static_cast<uint16_t>(*n) : 8080;
    } else if (key == "next_db") {
        s.next_db = parse_decimal_float(value).value_or(-20.0f);
    } else if (key == "folder") {
        // The older name of the playlist folder never overrides a folder
        // already set by path.playlist, whichever line comes first.
        if (s.paths[index_of(PathKey::Playlist)].empty()) s.paths[index_of(PathKey::Playlist)] = std::string(value);
    }
    // "flip_flop" and anything else: ignored.
}

// Lists always keep their fixed lengths, also in a record a caller built
// with shorter or longer ones.
void fix_list_lengths(Settings& s) {
    s.outputs.resize(kOutputKeyCount);
    s.paths.resize(kPathKeyCount);
    s.port_tints.resize(kPortTintCount);
}

}  // namespace

// ---- Reader -------------------------------------------------------------------

Settings settings_from_text(std::string_view text, Settings defaults) {
    fix_list_lengths(defaults);
    if (!legacy::is_valid_utf8(text)) return defaults;
    Settings s = std::move(defaults);
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        apply_line(s, trim_unicode_space(line.substr(0, eq)), trim_unicode_space(line.substr(eq + 1)));
    }
    return s;
}

Settings load_settings_from(const fs::path& file, Settings defaults) {
    return read_settings_file(file, std::move(defaults)).settings;
}

SettingsRead read_settings_file(const fs::path& file, Settings defaults) {
    SettingsRead out;
    auto text = vyr::read_file(file, kMaxSettingsFileBytes);
    if (!text.ok()) {
        fix_list_lengths(defaults);
        out.settings = std::move(defaults);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(file, ec))) out.problem = text.error();
        return out;
    }
    if (!legacy::is_valid_utf8(*text)) out.problem = fmt::format("Can't read {}: not UTF-8 text", file.string());
    out.settings = settings_from_text(*text, std::move(defaults));
    return out;
}

Settings default_settings() {
    Settings s;
    s.remote_pin = installation_remote_pin();
    return s;
}

Settings load_settings() {
    return load_settings_from(paths::data_folder() / kSettingsFileName, default_settings());
}

// ---- Installation PIN -------------------------------------------------------------

namespace {

constexpr std::string_view kPinFileName = "vyr_default_pin.txt";

// What became of the installation PIN's file, once it is read.
std::optional<std::string>& installation_pin_replaced() {
    static std::optional<std::string> notice;
    return notice;
}

bool is_four_digits(std::string_view t) {
    if (t.size() != 4) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string read_or_make_pin(const fs::path& file, std::string* replaced) {
    std::string why;  // why a file that was there gave no PIN
    if (auto text = vyr::read_file(file, kMaxPinFileBytes); text.ok()) {
        const std::string_view t = trim_unicode_space(*text);
        if (is_four_digits(t)) {
            // An earlier build left the file readable by every local
            // user; the PIN is for the owner's eyes only.
            ::chmod(file.c_str(), 0600);
            return std::string(t);
        }
        why = fmt::format("{} held no PIN", file.string());
    } else if (std::error_code ec; fs::is_regular_file(fs::symlink_status(file, ec))) {
        // Too large or unreadable: moved aside rather than written over.
        why = text.error();
        fs::path bak = file;
        bak += ".bak";
        if (::rename(file.c_str(), bak.c_str()) == 0) why += fmt::format(". The file was moved to {}", bak.string());
    }
    // First run of this installation: a PIN of its own, kept so that it
    // stays the same until the user sets one.
    std::random_device rd;
    std::uniform_int_distribution<int> digits(0, 9999);
    std::string made = fmt::format("{:04}", digits(rd));
    const auto saved = vyr::replace_file(file, made + "\n", "saving", vyr::FileAccess::OwnerOnly);
    // Tablets that signed in with the old PIN are turned away from now on:
    // the presenter must hear of it, and where the new one is.
    if (replaced && !why.empty())
        *replaced = saved ? fmt::format("{}. The remote's default PIN is now a new one, kept in {}.", why, file.string())
                          : fmt::format("{}. The remote's default PIN is now a new one for this run only: {}", why,
                                        saved.error());
    return made;
}

const std::optional<std::string>& installation_pin_notice() {
    (void)installation_remote_pin();
    return installation_pin_replaced();
}

std::string installation_remote_pin() {
    static const std::string pin = [] {
        std::string replaced;
        std::string made = read_or_make_pin(paths::data_folder() / kPinFileName, &replaced);
        if (!replaced.empty()) installation_pin_replaced() = std::move(replaced);
        return made;
    }();
    return pin;
}

// ---- Lookups ------------------------------------------------------------------

std::optional<std::string> path_setting(std::span<const std::string> paths, std::string_view key) {
    const auto k = path_key_from_text(key);
    if (!k) return std::nullopt;
    return path_setting(paths, *k);
}

std::optional<std::string> path_setting(std::span<const std::string> paths, PathKey key) {
    const std::size_t i = index_of(key);
    if (i >= paths.size()) return std::nullopt;
    const std::string_view t = trim_unicode_space(paths[i]);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::string output_device_setting(std::span<const std::string> outputs, std::string_view key) {
    const auto k = output_key_from_text(key);
    if (!k) return {};
    return output_device_setting(outputs, *k);
}

std::string output_device_setting(std::span<const std::string> outputs, OutputKey key) {
    const std::size_t i = index_of(key);
    if (i >= outputs.size()) return {};
    return std::string(trim_unicode_space(outputs[i]));
}

// ---- Writer -----------------------------------------------------------------------

namespace {

std::string float_text(float v) {
    // Shortest digits that read back as the same float, laid out without an
    // exponent: -20 is "-20", -6.5 is "-6.5", 3e10 is "30000000000".
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc()) return "0";
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = sci.find('e');
    if (e == std::string_view::npos) return std::string(sci);  // inf, nan
    std::string_view mant = sci.substr(0, e);
    const int exp = std::stoi(std::string(sci.substr(e + 1)));
    std::string sign;
    if (!mant.empty() && mant.front() == '-') {
        sign = "-";
        mant.remove_prefix(1);
    }
    std::string digits;
    for (char c : mant)
        if (c != '.') digits.push_back(c);
    // The value is 0.digits * 10^(exp + 1).
    const int point = exp + 1;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

std::string optional_text(const std::optional<uint32_t>& v) { return v ? std::to_string(*v) : std::string(); }

const std::string& entry(const std::vector<std::string>& list, std::size_t i) {
    static const std::string empty;
    return i < list.size() ? list[i] : empty;
}

}  // namespace

std::string settings_text(const Settings& s) {
    std::string out;
    out.reserve(2048);
    const auto line = [&](std::string_view text) {
        out.append(text);
        out.push_back('\n');
    };
    const auto kv = [&](std::string_view key, std::string_view value) {
        out.append(key);
        out.push_back('=');
        out.append(value);
        out.push_back('\n');
    };

    line("# VYR configuration (Ctrl+Q in VYR)");
    kv("daily", bool_text(s.daily));
    kv("date_format", s.date_format);
    kv("time_start", bool_text(s.time_start));
    line("# audio_buffer = frames (blank = automatic), audio_rate = Hz (blank = automatic)");
    kv("audio_buffer", optional_text(s.audio_buffer));
    kv("audio_rate", optional_text(s.audio_rate));
    line("# remote control: remote_port 0 = off, remote_pin blank = no PIN");
    kv("remote_port", std::to_string(s.remote_port));
    kv("remote_pin", s.remote_pin);
    kv("remote_monitor_only", bool_text(s.remote_monitor_only));
    kv("when_playing", s.when_playing);
    kv("fade_ms", std::to_string(s.fade_ms));
    kv("next_db", float_text(s.next_db));
    kv("skip_lead_in", bool_text(s.skip_lead_in));
    line("# Production editor: preview_device blank = off, record_device blank = default");
    kv("preview_device", s.preview_device);
    kv("record_device", s.record_device);
    kv("fullscreen", bool_text(s.fullscreen));
    kv("clock_24h", bool_text(s.clock_24h));
    // "vulkan" is the graphics value that selects the GPU renderer here.
    line("# graphics: auto, gl or vulkan (takes effect when VYR restarts)");
    kv("graphics", s.graphics);
    kv("vsync", bool_text(s.vsync));
    kv("clock_bar", bool_text(s.clock_bar));
    kv("weather_place", s.weather_place);
    if (s.weather_geocode_host != kDefaultGeocodeHost) kv("weather_geocode_host", s.weather_geocode_host);
    if (s.weather_forecast_host != kDefaultForecastHost) kv("weather_forecast_host", s.weather_forecast_host);
    kv("restart_on_crash", bool_text(s.restart_on_crash));
    kv("timed_events", bool_text(s.timed_events));
    line("# outputs: a sound card by name for each (blank = the main output)");
    for (std::size_t i = 0; i < kOutputKeyCount; ++i)
        kv(fmt::format("out.{}", kOutputKeys[i].key), entry(s.outputs, i));
    line("# port colour tints, #rrggbb (blank = the usual grey)");
    for (std::size_t i = 0; i < s.port_tints.size(); ++i) kv(fmt::format("port_tint.{}", i + 1), s.port_tints[i]);
    for (std::size_t i = 0; i < kPathKeyCount; ++i)
        kv(fmt::format("path.{}", kPathKeys[i].key), entry(s.paths, i));
    return out;
}

Status write_settings_file(const fs::path& file, const Settings& s) {
    // The new text replaces the file through a temporary file and a rename,
    // so a power cut during Save cannot leave a torn settings file. A file
    // the user made read-only is still refused, as a direct write would be.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != ENOENT) {
        return make_error(fmt::format("Can't save {}: {}", file.string(), std::strerror(errno)));
    }
    // Owner-only: the file holds the remote PIN.
    return vyr::replace_file(file, settings_text(s), "saving", vyr::FileAccess::OwnerOnly);
}

Status save_settings(const Settings& s) { return write_settings_file(paths::data_folder() / kSettingsFileName, s); }

}  // namespace vyr::schedule
