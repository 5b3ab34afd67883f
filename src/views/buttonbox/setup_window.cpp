// Sections: set-up / saving / import.
#include "views/buttonbox/setup_window.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "app/app_state.h"
#include "buttonbox/buttons_file.h"
#include "dialogs/file_dialogs.h"
#include "dialogs/pending_dialogs.h"
#include "legacy/text_decode.h"
#include "paths/unicode_text.h"
#include "util/thread.h"

namespace vyr::views {

using buttonbox::Button;
using buttonbox::ButtonKind;

// --- saving ----------------------------------------------------------------------

namespace {

// The `path.buttonbox` folder, trimmed, else the state's data folder.
std::filesystem::path save_folder(const app::AppState& state) {
    const std::string setting =
        schedule::path_setting(state.settings.paths, schedule::PathKey::Buttonbox).value_or(std::string());
    return buttonbox::buttons_folder(setting, state.env.data_dir);
}

// A failed save leaves its error in `box_notice` and a good one clears whatever notice stood
// there. The tree in memory keeps its change either way, so the screen can be ahead of the file
// until a later save succeeds.
void save_box(app::AppState& state) {
    Status saved = buttonbox::save_buttons_file(state.top_box, save_folder(state));
    state.box_notice = saved ? std::string() : saved.error();
}

// The text is copied into the notice first and moved into the status second; swapped, the notice
// would get a moved-from string.
void tell(app::AppState& state, std::string text) {
    state.box_notice = text;
    state.set_status(std::move(text));
}

// Why the tree with `button` stored at `path` would not be read back whole
// at the next start; none when it would.
std::optional<std::string> stored_tree_refusal(const app::AppState& state, const std::vector<size_t>& path,
                                               const Button& button) {
    // A sub box at the deepest level could never hold a button that lasts.
    if (button.kind == ButtonKind::Box && path.size() >= size_t(buttonbox::kMaxButtonLevel))
        return fmt::format("A sub box here would put its buttons {} levels deep, and the Button Box keeps buttons "
                           "at most {} levels deep: choose another kind.",
                           path.size() + 1, buttonbox::kMaxButtonLevel);
    // The button is tried out in a copy of the whole tree, because the refusal is a matter of the
    // tree and not of one button. The live tree stays untouched whatever the answer.
    buttonbox::ButtonBox tree = state.top_box;
    Button* at = buttonbox::button_at(tree, path);
    if (!at) return std::nullopt;  // the caller says the place is gone
    *at = button;
    if (std::optional<std::string> why = buttonbox::buttons_tree_refusal(tree))
        return fmt::format("Can't store this button: {}.", *why);
    return std::nullopt;
}

}  // namespace

// --- a changed tree ------------------------------------------------------------

bool drop_stale_box_windows(app::AppState& state) {
    std::vector<std::string> notes;
    if (state.button_setup && state.button_setup->tree_version != state.box_tree_version) {
        // `path` refers into the set-up, so the number must be worked out before the reset below.
        // The last index counts from 0 and the user's number from 1: path {2, 4} is reported as
        // Button 5.
        const std::vector<size_t>& path = state.button_setup->index_path;
        const size_t number = path.empty() ? 0 : path.back() + 1;
        state.button_setup.reset();
        notes.push_back(fmt::format("Button {}'s set-up was closed without storing it", number));
    }
    if (state.pending_box_import && state.pending_box_import->tree_version != state.box_tree_version) {
        state.pending_box_import.reset();
        notes.push_back("the VYR3 button box import was dropped (import it again)");
    }
    if (notes.empty()) return false;
    std::string text = notes.front();
    if (notes.size() > 1) text += "; " + notes[1];
    // The import note starts in lower case because it usually follows "; ". When it stands alone
    // it comes first and gets its capital here: "the VYR3..." becomes "The VYR3...". The cast is
    // needed since `toupper` is undefined for negative char values.
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    tell(state, text + ": the Button Box was changed meanwhile (a Bring in or an import)");
    return true;
}

// --- set-up ----------------------------------------------------------------------

void choose_button_kind(control::ButtonSetup& setup, ButtonKind kind, const Button* stored) {
    Button& b = setup.button;
    // A click on the kind already chosen must change nothing, or it would wipe the path or the
    // children being edited.
    if (b.kind == kind) return;
    b.path.clear();
    b.children = {};
    b.kind = kind;
    if (kind == ButtonKind::Box) {
        // `stored` may be null or of another kind; the sub box then starts out as a new one.
        b.children = stored && stored->kind == ButtonKind::Box ? stored->children : buttonbox::new_button_box();
    }
}

namespace {

// The state must never be 0: shifts and xors of 0 give 0, so every later number would be 0 too.
// `random_button_colours` guards against it.
struct XorShift {
    uint64_t x;
    double next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Dropping 11 of 64 bits leaves 53, which a double holds exactly. Scaled by 2^-53 the
        // result lies from 0 up to, but not including, 1.
        return double(x >> 11) * 0x1.0p-53;
    }
};

// Encodes a linear light value as an sRGB byte. Input outside 0 to 1 is clamped first, so the byte
// cannot wrap. Example: 0.5 encodes to about 0.735, times 255 is 187.5 and a little, giving 188.
uint8_t srgb_byte(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return uint8_t(std::lround(v * 255));
}

// Expects a hue of 0 or more, where 1 is a full turn, and treats the resulting channels as linear
// light. Example: h 0.5, s 1, v 0.5 gives h6 = 3, sector 3 and f = 0, so r = 0 and g = b = 0.5,
// which is stored as {0, 188, 188, 255}.
buttonbox::Rgba hsv_colour(double h, double s, double v) {
    s = std::min(s, 1.0);
    const double h6 = 6 * h;
    // The remainder sends a hue of exactly 1 back to sector 0, the same red as hue 0.
    const int sector = int(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    const double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    double r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    return {srgb_byte(r), srgb_byte(g), srgb_byte(b), 255};
}

// Perceived brightness on the 0 to 255 scale of the stored bytes; the weights add up to 1, so a
// grey of 80 gives 80.
double luma(buttonbox::Rgba c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

}  // namespace

uint64_t clock_seed() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // A clock set before 1970 gives a negative count and falls back to a fixed seed. Otherwise the
    // set low bit keeps the seed from being 0.
    return ns < 0 ? 0x9E3779B97F4A7C15ull : uint64_t(ns) | 1;
}

void random_button_colours(Button& b, uint64_t seed) {
    XorShift rng{seed ? seed : 0x9E3779B97F4A7C15ull};
    double u[7];
    // All seven numbers are drawn up front in a fixed order, so one seed always gives the same
    // look. Adding or reordering draws changes what existing seeds produce.
    for (double& v : u) v = rng.next();
    const double h1 = u[0];
    // The second hue lies within an eighth of a turn of the first, and the next line wraps it back
    // into 0 to 1. Example: h1 0.95 with u[1] 0.9 gives 1.05, wrapped to 0.05.
    double h2 = h1 + (u[1] - 0.5) * 0.25;
    h2 -= std::floor(h2);
    // The first colour gets a value of 0.6 to 0.95 and the second only 0.2 to 0.45, so the shade
    // runs between a bright and a dark end.
    b.colour1 = hsv_colour(h1, 0.55 + 0.4 * u[2], 0.6 + 0.35 * u[3]);
    b.colour2 = hsv_colour(h2, 0.7 + 0.3 * u[4], 0.2 + 0.25 * u[5]);
    // The text has to be readable across both ends, so their mean decides: greys of 200 and 80
    // average 140, which is not above 150, and the text is white.
    b.text_colour = (luma(b.colour1) + luma(b.colour2)) / 2 <= 150 ? buttonbox::Rgba{255, 255, 255, 255}
                                                                  : buttonbox::Rgba{0, 0, 0, 255};
    b.shade = u[6] < 0.5 ? buttonbox::Shade::LeftRight : buttonbox::Shade::TopBottom;
}

std::optional<std::string> setup_refusal(const Button& b) {
    if (buttonbox::has_control_character(b.label))
        return std::string("The label holds a line break or another control character: remove it first.");
    // `path` is checked for these two kinds only; for the others it is not part of the refusal.
    if ((b.kind == ButtonKind::Audio || b.kind == ButtonKind::Folder) && buttonbox::has_control_character(b.path))
        return fmt::format("The {} name holds a line break or another control character, which the buttons file "
                           "can't keep: rename it, or choose another.",
                           b.kind == ButtonKind::Audio ? "file" : "folder");
    return std::nullopt;
}

void take_setup_dialog_results(app::AppState& state) {
    dialogs::PendingDialogs* table = state.env.dialogs;
    if (!table) return;
    control::ButtonSetup* setup = state.button_setup ? &*state.button_setup : nullptr;
    // Each row ties a dialog key to the flag that says this set-up asked for it and to the kind
    // whose row may receive the answer.
    const struct {
        const char* key;
        bool control::ButtonSetup::*asked;
        ButtonKind kind;
    } rows[] = {{"box_file", &control::ButtonSetup::asked_file, ButtonKind::Audio},
                {"box_folder", &control::ButtonSetup::asked_folder, ButtonKind::Folder}};
    for (const auto& row : rows) {
        if (!setup || !(setup->*row.asked)) {
            (void)table->take_dialog_result(row.key);  // nobody asked: stale, thrown away
            continue;
        }
        if (setup->button.kind != row.kind) continue;  // taken once the row shows again
        if (auto paths = table->take_dialog_result(row.key)) {
            // The request is settled by any answer, but one without paths leaves the button's
            // present path as it was.
            setup->*row.asked = false;
            if (!paths->empty()) setup->button.path = paths->front().string();
        }
    }
}

void choose_setup_file(app::AppState& state, bool folder) {
    dialogs::PendingDialogs* table = state.env.dialogs;
    // The flags below are set only when a dialog was really started, since
    // `take_setup_dialog_results` throws away answers whose flag is off.
    if (!state.button_setup || !table || table->is_dialog_open()) return;
    if (folder) {
        dialogs::start_dialog(*table, "box_folder", dialogs::run_any_file_dialog, dialogs::DialogKind::PickFolder);
        state.button_setup->asked_folder = true;
    } else {
        dialogs::start_dialog(*table, "box_file", dialogs::run_audio_dialog, dialogs::DialogKind::PickFile);
        state.button_setup->asked_file = true;
    }
}

void apply_setup_outcome(app::AppState& state, const SetupOutcome& outcome) {
    // The stale check comes first: after a change of tree the same index path could lead to a
    // different button, which would then be overwritten.
    if (drop_stale_box_windows(state) || !state.button_setup) return;
    if (outcome.import) {
        request_box_import(state);
        return;
    }
    if (outcome.ok || outcome.clear) {
        control::ButtonSetup& setup = *state.button_setup;
        // Clear stores a default button and skips both refusals, so a working copy that cannot be
        // stored can still be cleared.
        Button stored = outcome.clear ? Button{} : setup.button;
        if (outcome.ok) {
            std::optional<std::string> why = setup_refusal(stored);
            if (!why) why = stored_tree_refusal(state, setup.index_path, stored);
            if (why) {
                setup.refusal = *why;  // the window stays open with the edits
                return;
            }
        }
        // `choose_button_kind` leaves `instant` alone, so a button turned into a sub box may still
        // carry it; it is switched off here at the last moment before storing.
        if (outcome.clear || stored.kind == ButtonKind::Box) stored.instant = false;
        Button* target = buttonbox::button_at(state.top_box, setup.index_path);
        if (!target) {
            // The box changed while the window was open (an import, a
            // migration). Dropping the edits silently would lose work.
            setup.refusal = "This button's box has changed since the set-up opened: its place is gone.";
            tell(state, "Can't store the button set-up: its box has changed meanwhile");
            return;
        }
        *target = std::move(stored);
        // `setup` refers into this optional and is dangling from here on.
        state.button_setup.reset();
        save_box(state);
        return;
    }
    if (outcome.cancel || outcome.closed) state.button_setup.reset();
}

// --- import ---------------------------------------------------------------------

void request_box_import(app::AppState& state) {
    if (!state.button_setup) return;
    dialogs::PendingDialogs* table = state.env.dialogs;
    if (!table || table->is_dialog_open()) {
        // Closing the set-up here would lose its edits for an import that
        // cannot start.
        tell(state, "Another file dialog is open: close it, then import again");
        return;
    }
    // The import replaces a whole box, so the button's own index is cut off: {2, 4} targets the
    // box at {2}, and {4} targets the top level, written as an empty path. The copy is taken
    // before the reset destroys the original.
    std::vector<size_t> target = state.button_setup->index_path;
    if (!target.empty()) target.pop_back();
    state.button_setup.reset();
    state.box_import_target = std::move(target);
    const std::string setting =
        schedule::path_setting(state.settings.paths, schedule::PathKey::Buttonbox).value_or(std::string());
    dialogs::start_dialog(*table, "box_import", dialogs::run_box_import_dialog, dialogs::DialogKind::PickFile,
                          dialogs::start_folder_from_setting(setting));
}

void take_box_import_result(app::AppState& state, const BoxImportReader& reader) {
    dialogs::PendingDialogs* table = state.env.dialogs;
    std::optional<std::vector<std::filesystem::path>> chosen;
    if (table) chosen = table->take_dialog_result("box_import");
    if (chosen && !chosen->empty()) {
        // A newer choice replaces a read still running; its result goes
        // nowhere.
        auto [tx, rx] = make_channel<Result<buttonbox::BoxImport>>();
        // The worker gets its own copies of the path and the reader and answers through the
        // channel alone, so it never touches `state`, which the frame goes on using.
        const std::filesystem::path file = chosen->front();
        state.box_import_read =
            control::BoxImportRead{file, std::move(state.box_import_target), state.box_tree_version, std::move(rx)};
        state.box_import_target.clear();
        spawn_detached("box import", [file, reader, tx = std::move(tx)] {
            Result<buttonbox::BoxImport> out = make_error("");
            try {
                out = reader(file);
            } catch (...) {
                // Out of memory on a hostile file, say: the import says so
                // instead of leaving the Button Box waiting for it.
                out = make_error(fmt::format("Can't read {}: {}", file.string(),
                                             describe_exception(std::current_exception())));
            }
            (void)tx.send(std::move(out));
        });
        state.box_notice = fmt::format("Reading {}\u2026", paths::utf8_lossy(file.filename().native()));
    }
    if (!state.box_import_read) return;
    control::BoxImportRead& read = *state.box_import_read;
    std::optional<Result<buttonbox::BoxImport>> got = read.result.try_recv();
    if (!got) {
        // No answer while the sender still lives means the worker is busy: look again next frame.
        // If the sender is gone without an answer, an error is made up, or the read would stay
        // pending for good.
        if (!read.result.disconnected()) return;
        got = Result<buttonbox::BoxImport>(
            make_error(fmt::format("Can't read {}: the reading stopped", read.file.string())));
    }
    // `read` refers into the optional reset on the next line, so its contents are moved out first.
    control::BoxImportRead done = std::move(read);
    state.box_import_read.reset();
    // Removes the "Reading…" notice; the branches below set their own where there is something to
    // say.
    state.box_notice.clear();
    if (!*got) {
        state.box_notice = got->error();
        return;
    }
    // The target is an index path into the tree as it was when the read began; in a changed tree
    // it could name another box.
    if (done.tree_version != state.box_tree_version) {
        tell(state, "The VYR3 button box import was dropped (import it again): the Button Box was changed meanwhile "
                    "(a Bring in or an import)");
        return;
    }
    // The version travels along, so `drop_stale_box_windows` can still drop the import if the tree
    // changes while the confirmation is open.
    state.pending_box_import =
        control::PendingBoxImport{std::move(done.target), std::move(*got).value(), done.tree_version};
}

ImportConfirmation import_confirmation(const app::AppState& state, const control::PendingBoxImport& pending) {
    std::string target = "the top level Button Box";
    if (!pending.target.empty()) {
        const Button* b = buttonbox::button_at(state.top_box, pending.target);
        target = b ? fmt::format("“{}”", buttonbox::cell_label(*b)) : std::string("this box");
    }
    const buttonbox::BoxImport& im = pending.import;
    const std::string file = paths::utf8_lossy(im.top_file.filename().native());
    ImportConfirmation c;
    c.summary = fmt::format("Replace all the buttons in {} with {}: {} buttons, {} sub box{}.", target, file,
                            im.button_count, im.nested_box_count, im.nested_box_count == 1 ? "" : "es");
    if (!im.missing_files.empty()) {
        std::string names;
        for (const std::string& n : im.missing_files) names += (names.empty() ? "" : ", ") + n;
        c.missing = fmt::format("Sub box files not found (they'll be empty): {}", names);
    }
    // Inside a sub box the first cell is "▲ Up", so the set's button 1 would
    // be kept but never seen.
    const Button& first = im.button_box.buttons.empty() ? Button{} : im.button_box.buttons.front();
    // The top level has no Up cell, so nothing is hidden there, and an empty first button is no
    // loss.
    if (!pending.target.empty() && first.kind != ButtonKind::Empty)
        c.hidden = fmt::format("Button 1 (“{}”) lands where a sub box shows ▲ Up: it is kept, but not shown there.",
                               buttonbox::cell_label(first));
    return c;
}

void replace_with_import(app::AppState& state) {
    if (drop_stale_box_windows(state) || !state.pending_box_import) return;
    // Taken out of the state before anything can fail: each return below therefore drops the
    // import, and a second Replace finds nothing to do.
    control::PendingBoxImport pending = std::move(*state.pending_box_import);
    state.pending_box_import.reset();
    buttonbox::ButtonBox* box = buttonbox::box_at(state.top_box, pending.target);
    if (!box) return;
    {
        // The limits apply to the whole tree, and a set that is fine by itself may sit too deep
        // under its target, so it is tried in a copy first. The target is looked up again there
        // because `box` points into the live tree.
        buttonbox::ButtonBox tree = state.top_box;
        *buttonbox::box_at(tree, pending.target) = pending.import.button_box;
        if (std::optional<std::string> why = buttonbox::buttons_tree_refusal(tree)) {
            tell(state, fmt::format("Can't import {} there: {}",
                                    paths::utf8_lossy(pending.import.top_file.filename().native()), *why));
            return;
        }
    }
    *box = std::move(pending.import.button_box);
    // Marks index paths and versions taken from the old tree as stale, so that an open set-up or a
    // read still running is dropped instead of landing in the new tree.
    ++state.box_tree_version;
    state.folder_view.reset();
    // The view moves to the box just replaced. The target can be moved from here because its last
    // lookup is done.
    state.box_path = std::move(pending.target);
    save_box(state);
}

}  // namespace vyr::views
