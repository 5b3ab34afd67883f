/*
 * Hands file dialogs from the thread that asks to the threads that run them, through one open key
 * and a queue of answers behind one mutex. try_open sets the key, post_result clears it and queues
 * the answer, and take_dialog_result takes that answer out again.
 */
#include "dialogs/pending_dialogs.h"

#include <algorithm>

namespace vyr::dialogs {

void PendingDialogs::note_frame(const ParentWindow& handles, const window::Repaint& gui_context) {
    std::lock_guard lock(mutex_);
    if (handles.window && handles.display) parent_window_ = handles;
    if (!gui_context_) gui_context_ = gui_context;
}

bool PendingDialogs::is_dialog_open() const {
    std::lock_guard lock(mutex_);
    return open_key_.has_value();
}

std::optional<std::vector<std::filesystem::path>> PendingDialogs::take_dialog_result(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(results_.begin(), results_.end(), [&](const DialogResult& r) { return r.key == key; });
    if (it == results_.end()) return std::nullopt;
    // The paths are moved out first because erase destroys the element they live in.
    auto paths = std::move(it->chosen_paths);
    results_.erase(it);
    return paths;
}

std::optional<PendingDialogs::Claim> PendingDialogs::try_open(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (open_key_) return std::nullopt;
    open_key_ = std::string(key);
    std::erase_if(results_, [&](const DialogResult& r) { return r.key == key; });
    return Claim{parent_window_, gui_context_};
}

void PendingDialogs::post_result(std::string key, std::vector<std::filesystem::path> paths) {
    std::lock_guard lock(mutex_);
    // The key is cleared before the push, which can throw when memory runs out: the answer would
    // be lost, but later dialogs could still open.
    open_key_.reset();
    results_.push_back(DialogResult{std::move(key), std::move(paths)});
}

PendingDialogs& pending_dialogs() {
    // Never destroyed: detached dialog threads may still post while the
    // process exits.
    static PendingDialogs* table = new PendingDialogs;
    return *table;
}

}  // namespace vyr::dialogs
