// The button set-up window and the import of an earlier button set: what
// their buttons do, as plain functions of the application state. The
// windows themselves (box_windows.cpp) only draw and report.
//
//   set-up ........ kind choice, random colours, dialog results, outcome
//   import ........ the request, the dialog result, the confirmation text,
//                   Replace
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "buttonbox/but_import.h"
#include "buttonbox/button_box.h"
#include "control/box_state.h"
#include "util/result.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

// --- set-up ----------------------------------------------------------------------

// A click on a kind choice. The old payload goes; "Sub box" brings back the
// children the stored button holds (switching away and back loses
// nothing); label, look, instant and extras stay.
void choose_button_kind(control::ButtonSetup& setup, buttonbox::ButtonKind kind, const buttonbox::Button* stored);

// A random two-colour shade from `seed` (a 64-bit xorshift): colours,
// readable text colour and the direction; size and bold stay.
void random_button_colours(buttonbox::Button& button, uint64_t seed);
// The seed from the system clock: nanoseconds since 1970 with the lowest
// bit set.
uint64_t clock_seed();

// Why the working copy cannot be stored (a line break or another control
// character in its label or path), or none.
std::optional<std::string> setup_refusal(const buttonbox::Button& button);

// The rows' dialog results, taken each frame: a "box_file" result while
// the file row shows and this set-up asked for it, likewise "box_folder";
// a result no open set-up asked for is dropped, never applied to another
// button.
void take_setup_dialog_results(app::AppState& state);

// "Choose…" in the file or folder row. Does nothing while another dialog
// is open.
void choose_setup_file(app::AppState& state, bool folder);

struct SetupOutcome {
    bool ok = false;
    bool cancel = false;
    bool clear = false;
    bool import = false;
    bool closed = false;  // the window's close control
};

// Applies what the window reported this frame, first match winning:
// import, OK / Clear (store and save), Cancel / close.
void apply_setup_outcome(app::AppState& state, const SetupOutcome& outcome);

// --- a changed tree -----------------------------------------------------------------

// Closes the set-up window and drops the pending import when the tree they
// were opened on has been replaced or changed since (an import, a Bring
// in), each with a note: stored, they would write over the new tree. True
// when anything was dropped.
bool drop_stale_box_windows(app::AppState& state);

// --- import ---------------------------------------------------------------------

// "Import VYR3 button box (.but)…": targets the box holding the button
// being set up and asks for the file. While another dialog is open the
// set-up stays open with its edits and the Button Box says why.
void request_box_import(app::AppState& state);

// What reads a chosen ".but" set; import_but_file unless a test puts in
// its own.
using BoxImportReader = std::function<Result<buttonbox::BoxImport>(const std::filesystem::path&)>;

// Each frame: the "box_import" dialog's answer starts reading the set on a
// worker; a finished read becomes the pending import, or its error the
// Button Box message. Never waits. A read that finishes after the Button
// Box was changed meanwhile is dropped with a note.
void take_box_import_result(app::AppState& state,
                            const BoxImportReader& reader = [](const std::filesystem::path& p) {
                                return buttonbox::import_but_file(p);
                            });

// The confirmation's texts for the pending import.
struct ImportConfirmation {
    std::string summary;  // "Replace all the buttons in {} with {}: ..."
    std::string missing;  // the sub box files not found; empty when none
    std::string hidden;   // a button 1 that a sub box never shows; empty when none
};
ImportConfirmation import_confirmation(const app::AppState& state, const control::PendingBoxImport& pending);

// Replace: the target box takes the imported buttons, the view shows it,
// the file is saved. A target that no longer resolves drops the import.
void replace_with_import(app::AppState& state);

}  // namespace vyr::views
