#include "migration/migration_actions.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "buttonbox/buttons_file.h"
#include "legacy/text_decode.h"
#include "util/safe_file.h"

namespace vyr::migration {

namespace fs = std::filesystem;
using buttonbox::Button;
using buttonbox::ButtonBox;
using buttonbox::ButtonKind;

namespace {

constexpr std::string_view kJoin = " \u00B7 ";

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

int button_number(int n) { return std::clamp(n, 1, buttonbox::kButtonsPerBox); }

bool eligible(const Vyr3ButtonSet& s) { return s.ticked && s.import.ok(); }

// One form of a folder for comparing: absolute, dots resolved, links
// followed as far as the folder exists, no trailing separator.
std::string folder_identity(const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) p = fs::absolute(folder, ec).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == fs::path::preferred_separator) s.pop_back();
    return s;
}

// The sets that clash, found before anything is acted on: any two on one
// button, any two in one folder, more than one in place of the Button Box,
// an own-box folder that is blank or is the live Button Box's own. Each
// refused set gets its reason once.
std::map<std::size_t, std::string> refusals(const MigrationState& state, const fs::path& live_folder) {
    std::map<std::size_t, std::string> out;
    std::map<int, std::vector<std::size_t>> on_button;
    std::map<std::string, std::vector<std::size_t>> in_folder;
    std::vector<std::size_t> in_place;
    const std::string live_id = folder_identity(live_folder);
    for (std::size_t i = 0; i < state.sets.size(); ++i) {
        const Vyr3ButtonSet& s = state.sets[i];
        if (!eligible(s)) continue;
        switch (s.placement) {
            case SetPlacement::OnButton: on_button[button_number(s.button)].push_back(i); break;
            case SetPlacement::InPlaceOfButtonBox: in_place.push_back(i); break;
            case SetPlacement::OwnButtonBox: {
                const std::string folder(legacy::trim_unicode_space(s.folder));
                if (folder.empty()) {
                    out[i] = fmt::format("{}: no folder given for its own Button Box", s.name);
                } else if (folder_identity(folder) == live_id) {
                    out[i] = fmt::format("{}: {} holds the Button Box in use; choose another folder", s.name,
                                         folder);
                } else {
                    in_folder[folder_identity(folder)].push_back(i);
                }
                break;
            }
        }
    }
    auto names_of = [&](const std::vector<std::size_t>& ids) {
        std::vector<std::string> names;
        for (std::size_t i : ids) names.push_back(state.sets[i].name);
        return join(names, " and ");
    };
    for (const auto& [n, ids] : on_button) {
        if (ids.size() < 2) continue;
        const std::string text =
            fmt::format("{} are all on button {}: not brought in (give each set a button of its own)", names_of(ids), n);
        out[ids.front()] = text;
        for (std::size_t k = 1; k < ids.size(); ++k) out[ids[k]] = {};
    }
    for (const auto& [folder, ids] : in_folder) {
        if (ids.size() < 2) continue;
        const std::string text = fmt::format("{} would all go into {}: not brought in (give each set a folder of its own)",
                                             names_of(ids), legacy::trim_unicode_space(state.sets[ids.front()].folder));
        out[ids.front()] = text;
        for (std::size_t k = 1; k < ids.size(); ++k) out[ids[k]] = {};
    }
    if (in_place.size() > 1) {
        out[in_place.front()] =
            fmt::format("{} are all in place of the Button Box: not brought in (choose one)", names_of(in_place));
        for (std::size_t k = 1; k < in_place.size(); ++k) out[in_place[k]] = {};
    }
    return out;
}

}  // namespace

Button box_button_for(const Vyr3ButtonSet& set, std::string& note) {
    ButtonBox box = set.import->button_box;
    if (box.buttons.size() < std::size_t(buttonbox::kButtonsPerBox)) box = buttonbox::new_button_box();
    if (box.buttons[0].kind != ButtonKind::Empty) {
        auto free = std::find_if(box.buttons.begin() + 1, box.buttons.end(),
                                 [](const Button& b) { return b.kind == ButtonKind::Empty; });
        if (free != box.buttons.end()) {
            *free = std::move(box.buttons[0]);
            note = fmt::format("{}: button 1 moved to {} (button 1 is \u25B2 Up in a sub box)", set.name,
                               free - box.buttons.begin() + 1);
        } else {
            note = fmt::format("{}: button 1 left out (the box is full and button 1 is \u25B2 Up)", set.name);
        }
        box.buttons[0] = Button{};
    }
    Button b;
    b.kind = ButtonKind::Box;
    b.children = std::move(box);
    b.label = set.name;
    b.extras.push_back({"VYR3 source", set.path.string()});
    return b;
}

bool bring_in(MigrationState& state, ButtonBox& top, const schedule::Settings& live, const fs::path& data_folder) {
    const std::optional<std::string> box_setting = schedule::path_setting(live.paths, schedule::PathKey::Buttonbox);
    const fs::path live_folder = box_setting ? fs::path(*box_setting) : data_folder;
    std::vector<std::string> parts;
    std::vector<std::string> notes;
    bool failed = false;
    bool top_changed = false;

    const std::map<std::size_t, std::string> refused = refusals(state, live_folder);
    for (const auto& [i, text] : refused) {
        if (!text.empty()) notes.push_back(text);
        failed = true;
    }

    // The set that replaces the whole page goes first, so sets put on
    // buttons land on the page that stays instead of being wiped by it.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < state.sets.size(); ++i)
        if (state.sets[i].placement == SetPlacement::InPlaceOfButtonBox) order.push_back(i);
    for (std::size_t i = 0; i < state.sets.size(); ++i)
        if (state.sets[i].placement != SetPlacement::InPlaceOfButtonBox) order.push_back(i);

    std::vector<std::string> part_of(state.sets.size());
    for (std::size_t i : order) {
        Vyr3ButtonSet& set = state.sets[i];
        if (!eligible(set) || refused.contains(i)) continue;
        switch (set.placement) {
            case SetPlacement::InPlaceOfButtonBox: {
                // The one way back from a replaced Button Box: the file as
                // it was, kept before anything changes.
                const fs::path live_file = live_folder / buttonbox::kButtonsFileName;
                std::error_code ec;
                if (fs::exists(fs::symlink_status(live_file, ec))) {
                    fs::path bak = live_file;
                    bak += ".bak";
                    Status kept = copy_file_safely(live_file, bak);
                    if (!kept) {
                        notes.push_back(fmt::format("{}: not put in place of the Button Box, as {} couldn't be kept "
                                                    "as {}: {}",
                                                    set.name, live_file.string(), bak.filename().string(),
                                                    kept.error()));
                        failed = true;
                        break;
                    }
                }
                top = set.import->button_box;
                part_of[i] = fmt::format("{} \u2192 the Button Box", set.name);
                top_changed = true;
                break;
            }
            case SetPlacement::OwnButtonBox: {
                const std::string folder(legacy::trim_unicode_space(set.folder));
                std::error_code ec;
                fs::create_directories(folder, ec);
                if (ec) {
                    notes.push_back(fmt::format("{}: Can't make {}: {}", set.name, folder, ec.message()));
                    failed = true;
                    break;
                }
                Status saved = buttonbox::save_buttons_file(set.import->button_box, fs::path(folder));
                if (!saved) {
                    notes.push_back(fmt::format("{}: {}", set.name, saved.error()));
                    failed = true;
                    break;
                }
                part_of[i] = fmt::format("{} \u2192 {}", set.name, folder);
                break;
            }
            case SetPlacement::OnButton: {
                std::string note;
                Button b = box_button_for(set, note);
                if (!note.empty()) notes.push_back(std::move(note));
                const int n = button_number(set.button);
                if (top.buttons.size() < std::size_t(buttonbox::kButtonsPerBox)) top = buttonbox::new_button_box();
                top.buttons[n - 1] = std::move(b);
                part_of[i] = fmt::format("{} \u2192 button {}", set.name, n);
                top_changed = true;
                break;
            }
        }
        set.ticked = false;
    }
    for (std::string& p : part_of)
        if (!p.empty()) parts.push_back(std::move(p));

    if (top_changed) {
        Status saved = buttonbox::save_buttons_file(top, live_folder);
        if (!saved) {
            notes.push_back(saved.error());
            failed = true;
        }
    }
    MigrationNote note;
    note.text = fmt::format("Brought in: {}.", join(parts, kJoin));
    if (!notes.empty()) note.text += fmt::format("  Note: {}", join(notes, kJoin));
    note.error = parts.empty() || failed;
    state.bring_in_note = std::move(note);
    return top_changed;
}

// --- copy ticked ---------------------------------------------------------------------

namespace {

std::string local_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H%M%S", &tm);
    return std::string(buf, n);
}

// The whole file kept in "VYR3 settings", with "From.txt" naming where it
// came from: the sentence that ends the copy note.
std::string keep_copy(const fs::path& source, const fs::path& data_folder,
                      std::chrono::system_clock::time_point now) {
    const fs::path folder = data_folder / "VYR3 settings";
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string reason;
    if (ec) {
        reason = fmt::format("Can't make {}: {}", folder.string(), ec.message());
    } else if (Result<std::string> bytes = read_file_bytes(source); !bytes) {
        reason = fmt::format("Can't read {}: {}", source.string(), bytes.error());
    } else {
        fs::path target = folder / "Config.Cfg";
        std::error_code ex;
        if (fs::exists(fs::symlink_status(target, ex))) {
            Result<std::string> held = read_file_bytes(target);
            if (!held || *held != *bytes) target = folder / fmt::format("Config {}.Cfg", local_stamp(now));
        }
        Status saved = replace_file(target, *bytes);
        if (!saved) {
            reason = saved.error();  // already "Can't save {}: {}"
        } else {
            (void)replace_file(folder / "From.txt", source.string() + "\n");
            return fmt::format(" The whole VYR3 file is kept in {}.", target.string());
        }
    }
    return fmt::format(" (Couldn't keep a copy of the VYR3 file: {})", reason);
}

}  // namespace

void copy_ticked(MigrationState& state, schedule::Settings& working, const fs::path& data_folder,
                 std::chrono::system_clock::time_point now) {
    if (state.chosen >= state.settings_files.size()) return;
    const Vyr3SettingsChoice& c = state.settings_files[state.chosen];
    std::size_t count = 0;
    for (std::size_t row = 0; row < kVyr3FolderCount; ++row) {
        if (!c.path_ticks[row]) continue;
        const std::size_t at = schedule::index_of(kVyr3Folders[row].key);
        if (working.paths.size() <= at) working.paths.resize(schedule::kPathKeyCount);
        working.paths[at] = c.file.paths[row].value;
        ++count;
    }
    std::vector<std::string> labels;
    if (c.pattern_tick) {
        if (std::optional<std::string> p = vyr3_playlist_name_pattern(c.file.sections)) {
            working.date_format = *p;
            labels.push_back("playlist file name");
        }
    }
    if (c.autoload_tick) {
        working.daily = vyr3_autoload(c.file.sections);
        labels.push_back("auto-load");
    }
    if (c.clock_tick) {
        if (std::optional<bool> clock = vyr3_clock_24h(c.file.sections)) {
            working.clock_24h = *clock;
            labels.push_back("clock");
        }
    }
    const std::string kept = keep_copy(c.file.path, data_folder, now);
    MigrationNote note;
    note.text = fmt::format("Copied {} folder{}{} into Config: press Save to keep them.{}", count,
                            count == 1 ? "" : "s", labels.empty() ? "" : " and the " + join(labels, ", "), kept);
    state.copy_note = std::move(note);
}

}  // namespace vyr::migration
