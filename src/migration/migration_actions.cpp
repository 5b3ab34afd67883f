/*
 * Places imported button sets in the live Button Box or in folders of their own, and copies ticked
 * settings into a working configuration. Bringing in has two halves: bring_in_files checks for
 * clashes and writes backups and own-box files, then bring_in_apply changes the live tree, saves
 * it and writes the note. A BringInWork carries the sets, a step and a note per set, and the
 * refusals from the first half to the second. start_bring_in runs the first half on a detached
 * thread and take_bring_in_result polls its channel, while bring_in runs both in a row.
 */
#include "migration/migration_actions.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "buttonbox/buttons_file.h"
#include "legacy/text_decode.h"
#include "migration/vyr3_settings.h"
#include "util/safe_file.h"
#include "util/thread.h"

namespace vyr::migration {

namespace fs = std::filesystem;
using buttonbox::Button;
using buttonbox::ButtonBox;
using buttonbox::ButtonKind;

namespace {

constexpr std::string_view kJoin = " \u00B7 ";

// The separator goes in front of each part but the first, so an empty list gives an empty string
// and a single part stands alone.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// The clash check and the placing both go through this clamp, so they agree on the button: sets
// asking for 0 and 1 both mean button 1 and clash. The result minus one is a valid index into a
// full box.
int button_number(int n) { return std::clamp(n, 1, buttonbox::kButtonsPerBox); }

// An ok import is what makes the later uses of set.import-> valid, so sets that fail this test
// must be skipped before their box is read.
bool eligible(const Vyr3ButtonSet& s) { return s.ticked && s.import.ok(); }

// One form of a folder for comparing: absolute, dots resolved, links
// followed as far as the folder exists, no trailing separator.
std::string folder_identity(const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    // When the links can't be resolved, the comparison falls back to the path's text: dots are
    // folded, links are not followed.
    if (ec) p = fs::absolute(folder, ec).lexically_normal();
    // The loop below keeps at least one character, so "/" stays "/" while "/a/b/" becomes "/a/b".
    std::string s = p.string();
    while (s.size() > 1 && s.back() == fs::path::preferred_separator) s.pop_back();
    return s;
}

// The sets that clash, found before anything is acted on: any two on one
// button, any two in one folder, more than one in place of the Button Box,
// an own-box folder that is blank or is the live Button Box's own. Each
// refused set gets its reason once.
std::map<std::size_t, std::string> refusals(const std::vector<Vyr3ButtonSet>& sets, const fs::path& live_folder) {
    // Keyed by the set's index. An empty text still means refused: the reason is then told by the
    // first set of the same clash.
    std::map<std::size_t, std::string> out;
    // These groups hold indexes in list order, so front() is the earliest set of a clash and the
    // one that carries the message.
    std::map<int, std::vector<std::size_t>> on_button;
    std::map<std::string, std::vector<std::size_t>> in_folder;
    std::vector<std::size_t> in_place;
    const std::string live_id = folder_identity(live_folder);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const Vyr3ButtonSet& s = sets[i];
        if (!eligible(s)) continue;
        // A set has one placement, so it lands in at most one group and no later check overwrites
        // its reason.
        switch (s.placement) {
            case SetPlacement::OnButton: on_button[button_number(s.button)].push_back(i); break;
            case SetPlacement::InPlaceOfButtonBox: in_place.push_back(i); break;
            case SetPlacement::OwnButtonBox: {
                // Trimmed before the test, so a folder made only of spaces counts as blank.
                const std::string folder(legacy::trim_unicode_space(s.folder));
                if (folder.empty()) {
                    out[i] = fmt::format("{}: no folder given for its own Button Box", s.name);
                } else if (folder_identity(folder) == live_id) {
                    out[i] = fmt::format("{}: {} holds the Button Box in use; choose another folder", s.name,
                                         folder);
                } else {
                    // Grouping by identity rather than by the typed text lets "/a/b" and "/a/./b/"
                    // meet as one folder.
                    in_folder[folder_identity(folder)].push_back(i);
                }
                break;
            }
        }
    }
    auto names_of = [&](const std::vector<std::size_t>& ids) {
        std::vector<std::string> names;
        for (std::size_t i : ids) names.push_back(sets[i].name);
        return join(names, " and ");
    };
    for (const auto& [n, ids] : on_button) {
        if (ids.size() < 2) continue;
        const std::string text =
            fmt::format("{} are all on button {}: not brought in (give each set a button of its own)", names_of(ids), n);
        // The first set gets the sentence for the whole group and the others an empty text: three
        // sets on button 5 give three refusals but one note.
        out[ids.front()] = text;
        for (std::size_t k = 1; k < ids.size(); ++k) out[ids[k]] = {};
    }
    for (const auto& [folder, ids] : in_folder) {
        if (ids.size() < 2) continue;
        // The message shows the folder as typed for the first set, not the resolved form used as
        // the key.
        const std::string text = fmt::format("{} would all go into {}: not brought in (give each set a folder of its own)",
                                             names_of(ids), legacy::trim_unicode_space(sets[ids.front()].folder));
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

fs::path replaced_box_backup_name(const fs::path& live_file) {
    std::error_code ec;
    // The first try has no number and later ones count from 2. symlink_status looks at the name
    // itself, so a link whose target is gone still counts as taken. The limit on n bounds the
    // loop.
    for (int n = 1;; ++n) {
        // Starting again from the live path keeps the suffixes from piling up. The += below
        // extends the file name, where / would add a folder level.
        fs::path candidate = live_file;
        candidate += n == 1 ? std::string(".before-VYR3.bak") : fmt::format(".before-VYR3-{}.bak", n);
        if (!fs::exists(fs::symlink_status(candidate, ec)) || n >= 10000) return candidate;
    }
}

// Needs a set whose import succeeded. It works on a copy of the box, so the set itself stays as it
// was imported.
Button box_button_for(const Vyr3ButtonSet& set, std::string& note) {
    ButtonBox box = set.import->button_box;
    // The code below reads button 0 and searches the ones after it, so a box with too few buttons
    // is swapped for a new one instead of being indexed.
    if (box.buttons.size() < std::size_t(buttonbox::kButtonsPerBox)) box = buttonbox::new_button_box();
    if (box.buttons[0].kind != ButtonKind::Empty) {
        // The search starts at the second button, so button 1 can't be chosen as its own new
        // place.
        auto free = std::find_if(box.buttons.begin() + 1, box.buttons.end(),
                                 [](const Button& b) { return b.kind == ButtonKind::Empty; });
        if (free != box.buttons.end()) {
            *free = std::move(box.buttons[0]);
            // The distance from begin() is an index and the note counts from 1: a free slot at
            // index 6 is reported as button 7.
            note = fmt::format("{}: button 1 moved to {} (button 1 is \u25B2 Up in a sub box)", set.name,
                               free - box.buttons.begin() + 1);
        } else {
            note = fmt::format("{}: button 1 left out (the box is full and button 1 is \u25B2 Up)", set.name);
        }
        // Needed in both cases: after a move the old slot holds unspecified content, and with a
        // full box this is the step that drops the button.
        box.buttons[0] = Button{};
    }
    Button b;
    b.kind = ButtonKind::Box;
    b.children = std::move(box);
    b.label = set.name;
    b.extras.push_back({"VYR3 source", set.path.string()});
    return b;
}

namespace {

// The sets in the order they are acted on: the set that replaces the whole
// page goes first, so sets put on buttons land on the page that stays
// instead of being wiped by it.
std::vector<std::size_t> bring_in_order(const std::vector<Vyr3ButtonSet>& sets) {
    // Two passes keep the list order within each group: if only the middle one of three sets
    // replaces the page, the order is 1, 0, 2.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (sets[i].placement == SetPlacement::InPlaceOfButtonBox) order.push_back(i);
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (sets[i].placement != SetPlacement::InPlaceOfButtonBox) order.push_back(i);
    return order;
}

}  // namespace

// Works on its own copy of the sets and doesn't touch MigrationState, so it can run on a worker.
// The refusals are settled before the first write. A set's step starts as Skip, becomes Go when
// its turn comes, and turns to Failed if its disk work fails; the other sets carry on.
BringInWork bring_in_files(std::vector<Vyr3ButtonSet> sets, const schedule::Settings& live,
                           const fs::path& data_folder) {
    BringInWork work;
    const std::optional<std::string> box_setting = schedule::path_setting(live.paths, schedule::PathKey::Buttonbox);
    // The clash check, the backup and the final save in bring_in_apply all use this one folder, so
    // they must keep taking it from here.
    work.live_folder = box_setting ? fs::path(*box_setting) : data_folder;
    work.sets = std::move(sets);
    // step and set_notes run parallel to sets: one index names the same set in all three and in
    // refused.
    work.step.assign(work.sets.size(), BringInWork::Step::Skip);
    work.set_notes.resize(work.sets.size());
    // Has to read work.sets, because the parameter was moved from above.
    work.refused = refusals(work.sets, work.live_folder);

    for (std::size_t i : bring_in_order(work.sets)) {
        const Vyr3ButtonSet& set = work.sets[i];
        // Sets passed over here stay at Skip, which bring_in_apply takes as a sign to leave them
        // and their ticks alone.
        if (!eligible(set) || work.refused.contains(i)) continue;
        BringInWork::Step& step = work.step[i];
        step = BringInWork::Step::Go;
        switch (set.placement) {
            case SetPlacement::InPlaceOfButtonBox: {
                // The one way back from a replaced Button Box: the file as
                // it was, kept before anything changes.
                const fs::path live_file = work.live_folder / buttonbox::kButtonsFileName;
                std::error_code ec;
                // With no live file there is nothing to keep, so the set goes ahead without a
                // backup or a note.
                if (fs::exists(fs::symlink_status(live_file, ec))) {
                    // A name of its own: the ordinary saves keep their last
                    // file as ".bak", and the next edit would replace it.
                    const fs::path bak = replaced_box_backup_name(live_file);
                    Status kept = copy_file_safely(live_file, bak, FileAccess::Shared, buttonbox::kMaxButtonsFileBytes);
                    if (!kept) {
                        work.set_notes[i] = fmt::format("{}: not put in place of the Button Box, as {} couldn't be "
                                                        "kept as {}: {}",
                                                        set.name, live_file.string(), bak.filename().string(),
                                                        kept.error());
                        // Failed keeps bring_in_apply from replacing the live page, so the Button
                        // Box isn't overwritten without its backup.
                        step = BringInWork::Step::Failed;
                        // Leaves the switch and not the loop, so the remaining sets still get
                        // their turn.
                        break;
                    }
                    work.set_notes[i] = fmt::format("the Button Box as it was is kept as {}", bak.string());
                }
                break;
            }
            case SetPlacement::OwnButtonBox: {
                const std::string folder(legacy::trim_unicode_space(set.folder));
                std::error_code ec;
                // A folder that is already there is no error for create_directories, so only ec
                // decides.
                fs::create_directories(folder, ec);
                if (ec) {
                    work.set_notes[i] = fmt::format("{}: Can't make {}: {}", set.name, folder, ec.message());
                    step = BringInWork::Step::Failed;
                    break;
                }
                // Written just as imported: the move of button 1 is for sub boxes and happens only
                // in box_button_for.
                Status saved = buttonbox::save_buttons_file(set.import->button_box, fs::path(folder));
                if (!saved) {
                    work.set_notes[i] = fmt::format("{}: {}", set.name, saved.error());
                    step = BringInWork::Step::Failed;
                }
                break;
            }
            case SetPlacement::OnButton: break;  // the frame places it on the live tree
        }
    }
    return work;
}

// Gathers the refusals, places the sets on the tree, saves once and then writes the note. The
// result tells whether the tree in memory changed, so it is true even when the save failed.
bool bring_in_apply(MigrationState& state, ButtonBox& top, BringInWork work) {
    std::vector<std::string> parts;
    std::vector<std::string> notes;
    bool failed = false;
    bool top_changed = false;

    for (const auto& [i, text] : work.refused) {
        if (!text.empty()) notes.push_back(text);
        // Set for refusals with an empty text too, since those sets weren't brought in either.
        failed = true;
    }
    // The page's rows, when they are still the ones the work was done for
    // (a new search may have replaced them meanwhile).
    const bool same_rows =
        state.sets.size() == work.sets.size() &&
        std::equal(state.sets.begin(), state.sets.end(), work.sets.begin(),
                   [](const Vyr3ButtonSet& a, const Vyr3ButtonSet& b) { return a.path == b.path; });

    // Indexed by set, not by turn, so the note lists the sets in page order even though the one
    // replacing the whole page is handled first.
    std::vector<std::string> part_of(work.sets.size());
    // The same order as in bring_in_files. Here it matters most: replacing the page after a set
    // was put on a button would wipe that button.
    for (std::size_t i : bring_in_order(work.sets)) {
        const Vyr3ButtonSet& set = work.sets[i];
        if (work.step[i] == BringInWork::Step::Skip) continue;
        // A failed set goes on to the end of the loop body, so its note is reported and its tick
        // is cleared.
        if (work.step[i] == BringInWork::Step::Failed) failed = true;
        if (work.step[i] == BringInWork::Step::Go) {
            switch (set.placement) {
                case SetPlacement::InPlaceOfButtonBox:
                    top = set.import->button_box;
                    part_of[i] = fmt::format("{} \u2192 the Button Box", set.name);
                    top_changed = true;
                    break;
                case SetPlacement::OwnButtonBox:
                    part_of[i] = fmt::format("{} \u2192 {}", set.name, legacy::trim_unicode_space(set.folder));
                    break;
                case SetPlacement::OnButton: {
                    std::string note;
                    Button b = box_button_for(set, note);
                    // Overwrites nothing, as bring_in_files leaves no note for a set that goes on
                    // a button.
                    if (!note.empty()) work.set_notes[i] = std::move(note);
                    const int n = button_number(set.button);
                    // Makes sure there is a slot to write to when the live page has too few
                    // buttons.
                    if (top.buttons.size() < std::size_t(buttonbox::kButtonsPerBox)) top = buttonbox::new_button_box();
                    // Whatever was on that button is replaced. Button 3 is index 2.
                    top.buttons[n - 1] = std::move(b);
                    part_of[i] = fmt::format("{} \u2192 button {}", set.name, n);
                    top_changed = true;
                    break;
                }
            }
        }
        if (!work.set_notes[i].empty()) notes.push_back(std::move(work.set_notes[i]));
        // The index fits only while the rows are unchanged; otherwise it would untick some other
        // set. Refused sets were skipped above and keep their ticks, so they can be corrected and
        // tried again.
        if (same_rows) state.sets[i].ticked = false;
    }
    for (std::string& p : part_of)
        if (!p.empty()) parts.push_back(std::move(p));

    // One save after all placements covers them together. Sets with a box of their own were
    // written in bring_in_files and don't need it.
    if (top_changed) {
        Status saved = buttonbox::save_buttons_file(top, work.live_folder);
        if (!saved) {
            notes.push_back(saved.error());
            failed = true;
        }
    }
    MigrationNote note;
    note.text = fmt::format("Brought in: {}.", join(parts, kJoin));
    if (!notes.empty()) note.text += fmt::format("  Note: {}", join(notes, kJoin));
    // Partial success is flagged as an error too: one set brought in and one refused gives a note
    // with both and error set.
    note.error = parts.empty() || failed;
    state.bring_in_note = std::move(note);
    return top_changed;
}

// The sets are passed as a copy and applied right away, so the row check in bring_in_apply finds
// them unchanged.
bool bring_in(MigrationState& state, ButtonBox& top, const schedule::Settings& live, const fs::path& data_folder) {
    return bring_in_apply(state, top, bring_in_files(state.sets, live, data_folder));
}

void start_bring_in(MigrationState& state, const schedule::Settings& live, const fs::path& data_folder,
                    BringInFiles files) {
    // The run stays set until take_bring_in_result collects it, so a second start before then does
    // nothing, not even to the note.
    if (state.bring_in_run) return;
    auto [tx, rx] = make_channel<BringInWork>();
    state.bring_in_run = std::move(rx);
    state.bring_in_note = MigrationNote{"Bringing in\u2026", false};
    // Everything is captured by value, because the detached thread can outlive the caller's
    // objects. It doesn't touch state; the channel is its only way back.
    spawn_detached("bring in", [sets = state.sets, live, data_folder, files = std::move(files), tx = std::move(tx)] {
        BringInWork work;
        // An exception is turned into work.failure, so the polling side gets a reason to show
        // instead of silence.
        try {
            work = files(sets, live, data_folder);
        } catch (...) {
            report_thread_exception(std::current_exception());
            work.sets = sets;
            work.failure = describe_exception(std::current_exception());
        }
        (void)tx.send(std::move(work));
    });
}

std::optional<bool> take_bring_in_result(MigrationState& state, ButtonBox& top) {
    if (!state.bring_in_run) return std::nullopt;
    std::optional<BringInWork> work = state.bring_in_run->try_recv();
    if (!work) {
        // No result yet and a sender still there means keep waiting. A sender that is gone will
        // bring nothing more, and without this case the run would stay pending and block later
        // starts.
        if (!state.bring_in_run->disconnected()) return std::nullopt;
        work = BringInWork{};
        work->failure = "it ended without a result";
    }
    // Cleared before the outcome is looked at, so a new Bring in can start after success and
    // failure alike.
    state.bring_in_run.reset();
    if (work->failure) {
        state.bring_in_note = MigrationNote{fmt::format("Bring in failed: {}", *work->failure), true};
        return false;
    }
    return bring_in_apply(state, top, std::move(*work));
}

// --- copy ticked ---------------------------------------------------------------------

namespace {

// Gives the date, a space and the time run together: 14:07:09 ends the stamp as 140709, which
// keeps colons out of the file name.
std::string local_stamp(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // strftime returns the length without the terminating zero, which is just what the string
    // constructor needs.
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
    // Filled by whichever step fails; the success path returns early, so reaching the end means
    // there is a reason to report.
    std::string reason;
    if (ec) {
        reason = fmt::format("Can't make {}: {}", folder.string(), ec.message());
    } else if (Result<std::string> bytes = read_file_bytes(source, kMaxVyr3SettingsFileBytes); !bytes) {
        reason = fmt::format("Can't read {}: {}", source.string(), bytes.error());
    } else {
        fs::path target = folder / "Config.Cfg";
        std::error_code ex;
        if (fs::exists(fs::symlink_status(target, ex))) {
            // A different earlier copy is kept and the new one gets a stamped name. One that can't
            // be read counts as different, so it isn't overwritten. Identical content goes back
            // under the same name.
            Result<std::string> held = read_file_bytes(target, kMaxVyr3SettingsFileBytes);
            if (!held || *held != *bytes) target = folder / fmt::format("Config {}.Cfg", local_stamp(now));
        }
        // "From.txt" is written only after the copy is in place, and its own failure doesn't
        // change the note.
        Status saved = replace_file(target, *bytes);
        if (!saved) {
            reason = saved.error();  // already "Can't save {}: {}"
        } else {
            (void)replace_file(folder / "From.txt", source.string() + "\n");
            return fmt::format(" The whole VYR3 file is kept in {}.", target.string());
        }
    }
    // Both endings start with a space because copy_ticked appends them straight after a full
    // sentence.
    return fmt::format(" (Couldn't keep a copy of the VYR3 file: {})", reason);
}

}  // namespace

void copy_ticked(MigrationState& state, schedule::Settings& working, const fs::path& data_folder,
                 std::chrono::system_clock::time_point now) {
    // Also covers an empty list, where chosen is 0 and the size is 0. The old note then stays.
    if (state.chosen >= state.settings_files.size()) return;
    const Vyr3SettingsChoice& c = state.settings_files[state.chosen];
    std::size_t count = 0;
    for (std::size_t row = 0; row < kVyr3FolderCount; ++row) {
        if (!c.path_ticks[row]) continue;
        // A row in the VYR3 folder table isn't a position in paths; the row's key has to be
        // translated first.
        const std::size_t at = schedule::index_of(kVyr3Folders[row].key);
        if (working.paths.size() <= at) working.paths.resize(schedule::kPathKeyCount);
        working.paths[at] = c.file.paths[row].value;
        ++count;
    }
    std::vector<std::string> labels;
    // A tick alone isn't enough: if the file gives no pattern, the setting stays and the label is
    // left out of the note. The clock below works the same way.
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
    // The copy is made whatever was ticked, and a failure here only changes the end of the note:
    // the values already copied stay.
    const std::string kept = keep_copy(c.file.path, data_folder, now);
    MigrationNote note;
    // One folder and the clock give "Copied 1 folder and the clock into Config"; with no folder
    // ticked the count reads "0 folders".
    note.text = fmt::format("Copied {} folder{}{} into Config: press Save to keep them.{}", count,
                            count == 1 ? "" : "s", labels.empty() ? "" : " and the " + join(labels, ", "), kept);
    state.copy_note = std::move(note);
}

}  // namespace vyr::migration
