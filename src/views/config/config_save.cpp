#include "views/config/config_save.h"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.h"
#include "buttonbox/buttons_file.h"
#include "legacy/text_decode.h"
#include "paths/audio_locate.h"
#include "remote/remote_shared.h"
#include "timed/timed_file.h"
#include "util/safe_file.h"
#include "views/config/config_state.h"

namespace vyr::views {

namespace fs = std::filesystem;
using schedule::PathKey;
using schedule::Settings;

namespace {

constexpr std::string_view kPathsFileName = "vyr_paths.txt";

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The folder text a path key gives, trimmed; none when blank. Two absent
// folders are equal, an absent and a present one differ.
std::optional<std::string> folder_of(const Settings& s, PathKey key) { return schedule::path_setting(s.paths, key); }

std::string saved_list(const std::vector<fs::path>& files) {
    std::string out;
    for (const fs::path& f : files) {
        if (!out.empty()) out += ", ";
        out += f.filename().string();
    }
    return out.empty() ? std::string("none") : out;
}

void fail(ConfigState& config, std::string text) {
    config.status = std::move(text);
    config.status_error = true;
}

}  // namespace

bool restart_needed(const Settings& live, const Settings& next) {
    return live.audio_buffer != next.audio_buffer || live.audio_rate != next.audio_rate ||
           live.remote_port != next.remote_port || live.graphics != next.graphics || live.outputs != next.outputs ||
           live.vsync != next.vsync;
}

std::optional<std::string> line_break_problem(const Settings& s) {
    struct Field {
        const char* name;
        const std::string* text;
    };
    const Field fields[] = {
        {"The file name pattern (Playlist tab)", &s.date_format},
        {"The PIN (Network tab)", &s.remote_pin},
        {"Play pressed while playing", &s.when_playing},
        {"The preview output", &s.preview_device},
        {"The recording input", &s.record_device},
        {"Graphics", &s.graphics},
        {"Weather for", &s.weather_place},
        {"The weather place service", &s.weather_geocode_host},
        {"The weather forecast service", &s.weather_forecast_host},
    };
    for (const Field& f : fields)
        if (has_line_break(*f.text)) return fmt::format("{} holds a line break: a setting is one line", f.name);
    for (size_t i = 0; i < s.outputs.size(); ++i)
        if (has_line_break(s.outputs[i]))
            return fmt::format("The output of {} holds a line break: a setting is one line",
                               i < schedule::kOutputKeyCount ? schedule::kOutputKeys[i].label : "an output");
    for (size_t i = 0; i < s.port_tints.size(); ++i)
        if (has_line_break(s.port_tints[i]))
            return fmt::format("The colour of Port {} holds a line break: a setting is one line", i + 1);
    for (size_t i = 0; i < s.paths.size(); ++i)
        if (has_line_break(s.paths[i]))
            return fmt::format("The path {} holds a line break: a setting is one line",
                               i < schedule::kPathKeyCount ? schedule::kPathKeys[i].label : "");
    return std::nullopt;
}

bool save_configuration(app::AppState& app, ConfigState& config) {
    const fs::path& data = app.env.data_dir;

    // The reader trims blanks around the PIN at the next start; trimmed
    // here, the PIN in force now and after a restart are the same. The
    // field shows what is in force.
    config.settings.remote_pin = std::string(legacy::trim_unicode_space(config.settings.remote_pin));
    if (auto problem = line_break_problem(config.settings)) {
        fail(config, fmt::format("Can't save: {}", *problem));
        return false;
    }
    const Settings& next = config.settings;
    const Settings& live = app.settings;

    const bool timed_due = config.timed.changed || folder_of(live, PathKey::Timer) != folder_of(next, PathKey::Timer);
    const std::optional<std::string> new_box_folder = folder_of(next, PathKey::Buttonbox);
    const bool buttons_due = folder_of(live, PathKey::Buttonbox) != new_box_folder;

    // The journal in the data folder, where the next start looks for it.
    ReplaceBatch batch(data);
    const fs::path settings_file = data / schedule::kSettingsFileName;
    // Owner-only: the file holds the remote PIN.
    if (Status s = batch.stage(settings_file, schedule::settings_text(next), "saving", FileAccess::OwnerOnly); !s) {
        fail(config, s.error());
        return false;
    }
    if (timed_due) {
        const fs::path target = timed::timed_events_cfg_path(folder_of(next, PathKey::Timer), data);
        if (target.has_parent_path()) {
            std::error_code ignored;  // a folder that can't be made shows up as the write's error
            fs::create_directories(target.parent_path(), ignored);
        }
        if (Status s = batch.stage(target, timed::format_timed_events_cfg(config.timed.events)); !s) {
            fail(config, s.error());
            return false;
        }
    }
    if (Status s = batch.stage(data / kPathsFileName, config.paths_text); !s) {
        fail(config, s.error());
        return false;
    }
    if (buttons_due) {
        // The buttons must be where the next start looks for them: a new
        // folder is made, and a folder that can't be made fails the Save.
        const fs::path folder = new_box_folder ? fs::path(*new_box_folder) : data;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            fail(config, fmt::format("Can't make the Button Box folder {}: {}", folder.string(), ec.message()));
            return false;
        }
        // A folder that already holds a Button Box file (another studio's,
        // an older copy) keeps it as a backup before this one replaces it.
        if (Status s = buttonbox::keep_existing_buttons_file(folder / buttonbox::kButtonsFileName); !s) {
            fail(config, fmt::format("Can't save: {}", s.error()));
            return false;
        }
        if (Status s = batch.stage(folder / buttonbox::kButtonsFileName, buttonbox::buttons_file_text(app.top_box));
            !s) {
            fail(config, s.error());
            return false;
        }
    }
    const ReplaceBatch::Commit commit = batch.commit();
    if (!commit.error.empty()) {
        fail(config, fmt::format("{} (saved: {}; not saved: {})", commit.error, saved_list(commit.saved),
                                 saved_list(commit.not_saved)));
        return false;
    }

    // Everything is on disk: the running program takes it.
    if (timed_due) {
        app.timed_event_list = config.timed.events;
        config.timed.changed = false;
    }
    app.paths_text = config.paths_text;
    app.fade_ms = next.fade_ms;
    app.next_db = next.next_db;
    app.skip_lead_in = next.skip_lead_in;
    app.when_playing = app::when_playing_code(next.when_playing);
    if (app.remote && app.remote->pin_cell) remote::set_remote_pin(*app.remote, next.remote_pin);
    if (buttons_due) app.box_notice.clear();
    // The daily schedule looks for today's playlist at its next check: a
    // changed folder or pattern is tried at once.
    app.daily_last_attempt.reset();
    paths::set_audio_folder(folder_of(next, PathKey::Audio));

    const bool restart = restart_needed(live, next);
    app.settings = next;
    const auto now = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(app.unix_ns())));
    app.loaded_at = now;
    config.last_loaded = now;
    config.status = restart ? kSavedRestartText : kSavedText;
    config.status_error = false;
    return true;
}

}  // namespace vyr::views
