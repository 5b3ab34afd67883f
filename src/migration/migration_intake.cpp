/*
 * Runs the search for VYR3 files and turns its result into the rows of the migration page.
 * start_vyr3_search empties the page and starts a thread, take_vyr3_search_result polls for the
 * outcome, and fill_from_result builds the rows from it. Their defaults come from small rule
 * functions: names from file names, folders from those names, buttons from what is free on the
 * live page, and ticks from comparing found settings with those in force. Set rows are appended,
 * so the list must be empty before filling, which starting a search sees to.
 */
#include "migration/migration_intake.h"

#include <algorithm>
#include <locale.h>
#include <numeric>
#include <system_error>
#include <wctype.h>

#include <fmt/format.h>

#include "legacy/text_decode.h"

namespace vyr::migration {

namespace fs = std::filesystem;

// --- starting and polling ------------------------------------------------------

void start_vyr3_search(MigrationState& state, uint64_t folder_limit) {
    const std::string root(legacy::trim_unicode_space(state.look_in));
    // Assigning over a running search cancels it, so at most one walk is
    // ever busy on the disk for this window.
    state.search = start_vyr3_search_thread(root, folder_limit);
    state.sets.clear();
    state.orphans.clear();
    state.settings_files.clear();
    state.summary.reset();
    state.copy_note.reset();
    // A Bring in still running is left alone; bring_in_apply compares the rows and won't clear
    // ticks on new ones.
    state.bring_in_note.reset();
    // An index into settings_files, so it must not outlive the old list.
    state.chosen = 0;
}

// Once the handle is gone, take_vyr3_search_result returns false at once, so a late result isn't
// applied. Rows already shown stay.
void stop_vyr3_search(MigrationState& state) { state.search.reset(); }

// True means the search ended and the page has something new to show, a failure included; false
// means no search or one still running.
bool take_vyr3_search_result(MigrationState& state, const schedule::Settings& live, const buttonbox::ButtonBox& top,
                             const fs::path& data_folder) {
    if (!state.search) return false;
    std::optional<Vyr3SearchResult> result = state.search->result.try_recv();
    if (!result) {
        // A thread that ended without sending (it could not even report
        // its failure) would otherwise leave "Searching…" for ever.
        if (!state.search->result.disconnected()) return false;
        result = Vyr3SearchResult{};
        result->failure = "the search ended without a result";
    }
    // Dropped before the result is used, so one search is taken only once, whether it failed or
    // not.
    state.search.reset();
    if (result->failure) {
        state.summary = search_failed_line(*result->failure);
        return true;
    }
    fill_from_result(state, std::move(*result), live, top, data_folder);
    return true;
}

// --- the rules -------------------------------------------------------------------

namespace {

bool unicode_alnum(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    // The C.UTF-8 locale classifies the whole of Unicode; it is made once
    // and only read, so any thread may use it.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    // Without the locale, characters beyond ASCII all pass as letters, so accented names are kept
    // rather than turned into underscores.
    if (!utf8) return true;
    return iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

}  // namespace

// The result has one name per file in the same order. A name is the file's stem unless that says
// too little: "root" in a folder Studio becomes "Studio root".
std::vector<std::string> set_names(std::span<const fs::path> top_files) {
    std::vector<std::string> stems;
    stems.reserve(top_files.size());
    for (const fs::path& p : top_files) stems.push_back(buttonbox::file_stem_text(p.filename().string()));
    std::vector<std::string> names;
    names.reserve(stems.size());
    for (std::size_t i = 0; i < stems.size(); ++i) {
        const std::string& stem = stems[i];
        // The count includes the stem itself, so more than one means another file has it too. This
        // comparison is exact, while the one with "root" ignores ASCII case.
        const bool shared = std::count(stems.begin(), stems.end(), stem) > 1;
        if (shared || legacy::ascii_iequals(stem, "root")) {
            // Empty when the path has no named parent folder; the stem then has to do by itself.
            const std::string folder = top_files[i].parent_path().filename().string();
            names.push_back(folder.empty() ? stem : folder + " " + stem);
        } else {
            names.push_back(stem);
        }
    }
    return names;
}

std::string folder_safe_name(std::string_view name) {
    const std::string text = legacy::sanitize_utf8(name);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // Goes by whole characters, n bytes at a time, so a refused multi-byte character becomes
        // one underscore and isn't cut apart. "News/Talk" gives "News_Talk".
        const std::size_t n = legacy::decode_utf8_lossy(text, i, cp);
        if (unicode_alnum(cp) || cp == ' ' || cp == '-' || cp == '_' || cp == '.')
            out.append(text, i, n);
        else
            out += '_';
        i += n;
    }
    std::string trimmed(legacy::trim_unicode_space(out));
    // Leading dots become underscores, so ".." ends up as "__" and can't lead out of the base
    // folder. This must follow the trim, or a space in front would hide the dots from the loop.
    for (char& c : trimmed) {
        if (c != '.') break;
        c = '_';
    }
    return trimmed;
}

// A subfolder and not the Button Box folder itself, since bring_in_files refuses a set whose own
// folder is the live one.
fs::path own_box_base(const schedule::Settings& live, const fs::path& data_folder) {
    const std::optional<std::string> box = schedule::path_setting(live.paths, schedule::PathKey::Buttonbox);
    return (box ? fs::path(*box) : data_folder) / "VYR3";
}

std::string own_box_folder(const fs::path& base, std::string_view name) {
    const std::string safe = folder_safe_name(name);
    // A name with nothing left after cleaning falls back to the base folder.
    return safe.empty() ? base.string() : (base / safe).string();
}

std::string where_text(const fs::path& top_file, std::string_view look_in) {
    const std::string_view base = legacy::trim_unicode_space(look_in);
    if (!base.empty()) {
        // Works on the text of the paths alone, without the disk. The result is empty when they
        // can't be related, such as one absolute and one relative.
        const fs::path rel = top_file.lexically_normal().lexically_relative(fs::path(base).lexically_normal());
        // Only a file below the searched folder is shortened: with "/old", "/old/A/x" shows as
        // "A/x", while "/other/x" would start with ".." and is shown in full.
        if (!rel.empty() && *rel.begin() != ".." && rel != ".") return rel.string();
    }
    return top_file.string();
}

std::vector<int> default_buttons(const buttonbox::ButtonBox& top, std::size_t count) {
    const int n = static_cast<int>(std::min<std::size_t>(top.buttons.size(), buttonbox::kButtonsPerBox));
    std::vector<int> out;
    // One slot more than there are buttons, so a button number can be the index directly; slot 0
    // isn't used.
    std::vector<bool> given(buttonbox::kButtonsPerBox + 1, false);
    // Kept across the sets and only moving forward, so an empty button is handed out once, lowest
    // first. With 2 and 5 empty, three sets get 2, 5 and then the highest number.
    int cursor = 0;
    for (std::size_t s = 0; s < count; ++s) {
        int chosen = 0;
        while (cursor < n) {
            const int i = cursor++;
            if (top.buttons[i].kind == buttonbox::ButtonKind::Empty) {
                chosen = i + 1;
                break;
            }
        }
        // With no empty button left, each further set gets the highest
        // number still unclaimed, so the page shows the button it would
        // replace and Bring in never stacks two sets on one button. Past
        // 48 sets there is nothing unclaimed; Bring in refuses the clash.
        for (int b = buttonbox::kButtonsPerBox; chosen == 0 && b >= 1; --b)
            if (!given[b]) chosen = b;
        if (chosen == 0) chosen = buttonbox::kButtonsPerBox;
        given[chosen] = true;
        out.push_back(chosen);
    }
    return out;
}

Vyr3SettingsChoice settings_choice(Vyr3SettingsFile file, const schedule::Settings& live) {
    Vyr3SettingsChoice c;
    for (std::size_t row = 0; row < kVyr3FolderCount; ++row) {
        const Vyr3PathValue& v = file.paths[row];
        // A folder the file doesn't give stays unticked, so copying can't blank a setting in
        // force.
        if (v.value.empty()) continue;
        const std::optional<std::string> now = schedule::path_setting(live.paths, kVyr3Folders[row].key);
        const bool differs = !now || *now != v.value;
        // The Root row is ticked whenever it differs from the live setting; other rows must also
        // have found_here set.
        c.path_ticks[row] = kVyr3Folders[row].key == schedule::PathKey::Root ? differs : v.found_here && differs;
    }
    const std::optional<std::string> pattern = vyr3_playlist_name_pattern(file.sections);
    c.pattern_tick = pattern && *pattern != live.date_format;
    c.autoload_tick = vyr3_autoload(file.sections) != live.daily;
    const std::optional<bool> clock = vyr3_clock_24h(file.sections);
    c.clock_tick = clock && *clock != live.clock_24h;
    // Moved last, because the lines above still read the file's paths and sections.
    c.file = std::move(file);
    return c;
}

std::string summary_line(std::size_t settings_files, std::size_t sets, uint64_t buttons, uint64_t folders,
                         bool stopped) {
    // For 1, 2, 60 and 300 this reads "1 settings file, 2 button box sets (60 buttons) in 300
    // folders searched".
    return fmt::format("{} settings file{}, {} button box set{} ({} buttons) in {} folders searched{}",
                       settings_files, settings_files == 1 ? "" : "s", sets, sets == 1 ? "" : "s", buttons, folders,
                       stopped ? " (stopped: too many folders, so some weren't searched: pick a smaller folder, "
                                 "e.g. C:\\VYR3)"
                               : "");
}

std::string search_failed_line(std::string_view reason) { return fmt::format("The search failed: {}", reason); }

// --- the intake --------------------------------------------------------------------

void fill_from_result(MigrationState& state, Vyr3SearchResult result, const schedule::Settings& live,
                      const buttonbox::ButtonBox& top, const fs::path& data_folder) {
    const fs::path base = own_box_base(live, data_folder);
    // Names and buttons are worked out for the whole list at once, since one set's choice depends
    // on the others. Index i then means the same set in both lists and in result.sets.
    std::vector<fs::path> tops;
    tops.reserve(result.sets.size());
    for (const Vyr3FoundSet& s : result.sets) tops.push_back(s.path);
    const std::vector<std::string> names = set_names(tops);
    const std::vector<int> buttons = default_buttons(top, result.sets.size());

    uint64_t button_count = 0;
    for (std::size_t i = 0; i < result.sets.size(); ++i) {
        Vyr3FoundSet& found = result.sets[i];
        Vyr3ButtonSet set;
        set.path = found.path;
        set.name = names[i];
        set.where = where_text(found.path, state.look_in);
        set.folder = own_box_folder(base, set.name);
        // The tick and the button count read the import, so they have to come before it is moved
        // into the row.
        set.ticked = found.import.ok();
        if (found.import) button_count += found.import->button_count;
        set.import = std::move(found.import);
        set.button = buttons[i];
        // Sets start out on a button, but the folder is filled in as well, ready if the user picks
        // a box of its own.
        set.placement = SetPlacement::OnButton;
        state.sets.push_back(std::move(set));
    }
    state.orphans = std::move(result.orphans);

    std::vector<Vyr3SettingsChoice> choices;
    choices.reserve(result.settings_files.size());
    for (Vyr3SettingsFile& f : result.settings_files) choices.push_back(settings_choice(std::move(f), live));
    state.settings_files = std::move(choices);

    // The sets' contents were moved out above, but the vector keeps its length, so its size is
    // still the number found.
    state.summary = summary_line(state.settings_files.size(), result.sets.size(), button_count, result.folders,
                                 result.stopped);
}

}  // namespace vyr::migration
