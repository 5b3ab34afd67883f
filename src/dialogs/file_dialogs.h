// Starting background file dialogs, and the dialog bodies with their fixed
// filters.
//
//   start_dialog("port0", run_audio_dialog, DialogKind::PickFiles);
//   ... every frame:
//   if (auto paths = pending_dialogs().take_dialog_result("port0")) ...
//
// A body shows the native dialog and returns the chosen paths; the thread
// that runs it always posts a result and closes the table's open dialog,
// also when the body throws or the dialog cannot be shown, so a failed
// dialog never leaves every later dialog and keyboard command dead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/pending_dialogs.h"
#include "dialogs/zenity.h"

namespace vyr::dialogs {

// What a dialog thread receives and owns.
struct DialogRequest {
    std::string key;
    DialogKind dialog_kind = DialogKind::PickFile;
    ParentWindow parent_window;
    std::optional<window::Repaint> gui_context;
    std::optional<std::filesystem::path> start_folder;
    std::filesystem::path suggested_path;  // save body only
    PendingDialogs* table = nullptr;       // where the answer goes
};

// A dialog body: shows its dialog, waits, returns the chosen paths (empty
// for a cancel or a failure). Runs on the dialog's own thread.
using DialogBody = std::vector<std::filesystem::path> (*)(const DialogRequest&);

// The bodies. Filter and start folder:
//   run_audio_dialog           "Audio" mp3 wav flac ogg m4a aac, none
//   run_any_file_dialog        no filter, none
//   run_playlist_dialog        "Playlist" pltxt m3u m3u8 pls txt log, request's
//   run_audio_dialog_in        "Audio", request's
//   run_wav_save_dialog        "WAV audio" wav, folder of the suggested path
//   run_timed_playlist_dialog  "Playlist" log pltxt m3u m3u8 pls txt, request's
//   run_timed_import_dialog    "VYR3 timed events" cfg, none
//   run_box_import_dialog      "VYR3 button box" but BUT, request's
std::vector<std::filesystem::path> run_audio_dialog(const DialogRequest& request);
std::vector<std::filesystem::path> run_any_file_dialog(const DialogRequest& request);
std::vector<std::filesystem::path> run_playlist_dialog(const DialogRequest& request);
std::vector<std::filesystem::path> run_audio_dialog_in(const DialogRequest& request);
std::vector<std::filesystem::path> run_wav_save_dialog(const DialogRequest& request);
std::vector<std::filesystem::path> run_timed_playlist_dialog(const DialogRequest& request);
std::vector<std::filesystem::path> run_timed_import_dialog(const DialogRequest& request);
std::vector<std::filesystem::path> run_box_import_dialog(const DialogRequest& request);

// The native dialog a body shows for `request` (filter, start folder,
// suggested name, owner), without showing it. Pure.
NativeDialog native_dialog_for(DialogBody body, const DialogRequest& request);

// Asks for a dialog. Does nothing while another dialog is open; otherwise
// drops stale results under `key` and runs `body` on a new detached thread.
// Never waits. User-interface thread.
void start_dialog(PendingDialogs& table, std::string_view key, DialogBody body, DialogKind kind,
                  std::optional<std::filesystem::path> start_folder = std::nullopt,
                  std::filesystem::path suggested_path = {});
void start_dialog(std::string_view key, DialogBody body, DialogKind kind,
                  std::optional<std::filesystem::path> start_folder = std::nullopt,
                  std::filesystem::path suggested_path = {});

// The audio file dialog (no start folder) under `key`.
void start_audio_dialog(std::string_view key, DialogKind kind);

// A start folder taken from a setting: trimmed of white space at both
// ends; none when that leaves nothing.
std::optional<std::filesystem::path> start_folder_from_setting(std::string_view value);

}  // namespace vyr::dialogs
