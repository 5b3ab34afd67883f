#include "dialogs/file_dialogs.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "paths/unicode_text.h"
#include "util/log.h"
#include "util/thread.h"

namespace vyr::dialogs {

namespace {

// The filter tables are never destroyed: a detached dialog thread may
// read one after main has returned, as it may post to the pending-dialog
// table.
const FileFilter& audio_filter() {
    static const FileFilter& f = *new FileFilter{"Audio", {"mp3", "wav", "flac", "ogg", "m4a", "aac"}};
    return f;
}
const FileFilter& playlist_filter() {
    static const FileFilter& f = *new FileFilter{"Playlist", {"pltxt", "m3u", "m3u8", "pls", "txt", "log"}};
    return f;
}
// The timed-events editor lists play logs first: daily logs are what it
// loads most.
const FileFilter& timed_playlist_filter() {
    static const FileFilter& f = *new FileFilter{"Playlist", {"log", "pltxt", "m3u", "m3u8", "pls", "txt"}};
    return f;
}
const FileFilter& wav_filter() {
    static const FileFilter& f = *new FileFilter{"WAV audio", {"wav"}};
    return f;
}
const FileFilter& timed_import_filter() {
    static const FileFilter& f = *new FileFilter{"VYR3 timed events", {"cfg"}};
    return f;
}
const FileFilter& box_import_filter() {
    static const FileFilter& f = *new FileFilter{"VYR3 button box", {"but", "BUT"}};
    return f;
}

NativeDialog base_dialog(const DialogRequest& request, const FileFilter* filter, bool takes_start_folder) {
    NativeDialog d;
    d.kind = request.dialog_kind;
    if (filter) d.filter = *filter;
    if (takes_start_folder) d.start_folder = request.start_folder;
    d.owner_window = request.parent_window.window;
    return d;
}

// The save dialog's start folder and file name from the suggested path.
void split_suggested_path(const std::filesystem::path& suggested, NativeDialog& d) {
    std::string text = suggested.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const std::filesystem::path p(text);
    std::string name = p.filename().string();
    if (name == "." || name == "..") name.clear();
    d.suggested_name = paths::utf8_lossy(name);
    const std::filesystem::path folder = name.empty() && text != "/" ? p : p.parent_path();
    if (!folder.empty()) d.start_folder = folder;
}

// Posts the thread's answer when it goes out of scope, however the body
// ended: a thrown exception or a dialog that never showed still closes
// the open dialog (with an empty answer) and wakes the frame loop.
class PostOnExit {
public:
    explicit PostOnExit(DialogRequest& request) : request_(request) {}
    ~PostOnExit() {
        try {
            // The open key is cleared before anything here can fail.
            if (request_.table) request_.table->post_result(request_.key, std::move(paths_));
        } catch (...) {
        }
        if (request_.gui_context) request_.gui_context->request();
    }
    PostOnExit(const PostOnExit&) = delete;
    PostOnExit& operator=(const PostOnExit&) = delete;

    void set(std::vector<std::filesystem::path> paths) { paths_ = std::move(paths); }

private:
    DialogRequest& request_;
    std::vector<std::filesystem::path> paths_;
};

void run_dialog_thread(DialogRequest request, DialogBody body) {
    PostOnExit post(request);
    post.set(body(request));
}

}  // namespace

NativeDialog native_dialog_for(DialogBody body, const DialogRequest& r) {
    if (body == run_audio_dialog) return base_dialog(r, &audio_filter(), false);
    if (body == run_any_file_dialog) return base_dialog(r, nullptr, false);
    if (body == run_playlist_dialog) return base_dialog(r, &playlist_filter(), true);
    if (body == run_audio_dialog_in) return base_dialog(r, &audio_filter(), true);
    if (body == run_timed_playlist_dialog) return base_dialog(r, &timed_playlist_filter(), true);
    if (body == run_timed_import_dialog) return base_dialog(r, &timed_import_filter(), false);
    if (body == run_box_import_dialog) return base_dialog(r, &box_import_filter(), true);
    if (body == run_wav_save_dialog) {
        NativeDialog d = base_dialog(r, &wav_filter(), false);
        split_suggested_path(r.suggested_path, d);
        return d;
    }
    return base_dialog(r, nullptr, false);
}

#define VYR_DIALOG_BODY(name)                                                      \
    std::vector<std::filesystem::path> name(const DialogRequest& request) {        \
        return show_native_dialog(native_dialog_for(name, request));               \
    }
VYR_DIALOG_BODY(run_audio_dialog)
VYR_DIALOG_BODY(run_any_file_dialog)
VYR_DIALOG_BODY(run_playlist_dialog)
VYR_DIALOG_BODY(run_audio_dialog_in)
VYR_DIALOG_BODY(run_wav_save_dialog)
VYR_DIALOG_BODY(run_timed_playlist_dialog)
VYR_DIALOG_BODY(run_timed_import_dialog)
VYR_DIALOG_BODY(run_box_import_dialog)
#undef VYR_DIALOG_BODY

void start_dialog(PendingDialogs& table, std::string_view key, DialogBody body, DialogKind kind,
                  std::optional<std::filesystem::path> start_folder, std::filesystem::path suggested_path) {
    std::string owned_key(key);
    auto claim = table.try_open(owned_key);
    if (!claim) return;

    DialogRequest request{owned_key,
                          kind,
                          claim->parent_window,
                          std::move(claim->gui_context),
                          std::move(start_folder),
                          std::move(suggested_path),
                          &table};
    try {
        spawn_detached("file dialog", [request, body]() mutable { run_dialog_thread(std::move(request), body); });
    } catch (const std::system_error& e) {
        // No thread means nobody would ever close the dialog: answer it as
        // cancelled here so dialogs and keys keep working.
        log_line(fmt::format("Can't start the file dialog: {}", e.what()));
        table.post_result(std::move(owned_key), {});
        if (request.gui_context) request.gui_context->request();
    }
}

void start_dialog(std::string_view key, DialogBody body, DialogKind kind,
                  std::optional<std::filesystem::path> start_folder, std::filesystem::path suggested_path) {
    start_dialog(pending_dialogs(), key, body, kind, std::move(start_folder), std::move(suggested_path));
}

void start_audio_dialog(std::string_view key, DialogKind kind) {
    start_dialog(key, run_audio_dialog, kind);
}

std::optional<std::filesystem::path> start_folder_from_setting(std::string_view value) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    return std::filesystem::path(std::string(value));
}

}  // namespace vyr::dialogs
