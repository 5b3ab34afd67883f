/*
 * Opens, records, saves and previews the pane's one sound, with all state held in ProductionView.
 * Opening and background saving follow one pattern: a start function spawns a detached thread and
 * keeps the receiving end of a channel, and a poll function, called once per frame, takes the
 * single message and changes the view. The worker threads therefore don't touch the view
 * themselves. Opened files and finished takes both enter the pane through install_edit, after the
 * preview has been stopped. Results and failures are reported through `status` together with
 * `status_is_error`.
 */
#include "editor/production_view.h"

#include <algorithm>
#include <ctime>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "editor/edit_save.h"
#include "engine/decoder.h"
#include "util/thread.h"

namespace vyr::editor {

// A take's overview, built while it was recorded, is the edit's own.
static_assert(kPeakBlock == audioio::kTakeOverviewFrames);
static_assert(std::is_same_v<PeakPair, audioio::SamplePair>);

ProductionView new_production_view() {
    ProductionView v;
    v.blank_edit = new_audio_edit(std::nullopt, "", {}, 0, 2, 44100);
    v.preview_player = audioio::new_preview_player();
    return v;
}

void install_edit(ProductionView& view, AudioEdit edit) {
    view.view_start = 0.0;
    // At least one frame wide, so that an empty sound doesn't give the view a span of zero. The
    // edit's fields are read before the move at the end of this function.
    view.view_span = double(std::max<uint64_t>(edit.frames, 1));
    view.cursor_frame = edit.trim_start;
    view.include_zones.clear();
    view.saved_path.reset();
    view.edit = std::move(edit);
}

void normalize_include_zones(ProductionView& view) { normalize_zones(view.include_zones); }

// Blocks the calling thread until the file is written, unlike start_save_job. save_audio_edit
// clears the dirty flag itself on success; a failed save leaves both the flag and `saved_path` as
// they were.
void save_production(ProductionView& view, const std::filesystem::path& target) {
    if (!view.edit) return;
    auto saved = save_audio_edit(*view.edit, target);
    if (saved) {
        view.status = fmt::format("Saved {}", saved->string());
        view.status_is_error = false;
        view.saved_path = *saved;
    } else {
        view.status = saved.error();
        view.status_is_error = true;
    }
}

void production_decode_thread(Sender<Result<AudioEdit>> sender, std::filesystem::path path) {
    auto decoded = engine::decode_audio_file(path);
    if (!decoded) {
        (void)sender.send(make_error(decoded.error()));
        return;
    }
    engine::DecodedAudio& a = decoded.value();
    // Counted ahead of the call, because the order in which arguments are evaluated is unspecified
    // and the samples might already have been moved out.
    const uint64_t count = a.samples.size();
    (void)sender.send(new_audio_edit(path, path.filename().string(), std::move(a.samples), count,
                                     std::max<uint16_t>(a.channels, 1), a.rate));
}

void start_open_job(ProductionView& view, const std::filesystem::path& path) {
    auto [sender, receiver] = make_channel<Result<AudioEdit>>();
    spawn_detached("production decode", [sender = std::move(sender), path]() mutable {
        production_decode_thread(std::move(sender), path);
    });
    view.open_job = OpenJob{path.filename().string(), std::move(receiver)};
    view.status.reset();
}

OpenOutcome poll_open_job(ProductionView& view) {
    if (!view.open_job) return OpenOutcome::None;
    auto message = view.open_job->receiver.try_recv();
    if (!message) {
        if (!view.open_job->receiver.disconnected()) return OpenOutcome::None;
        // The thread ended without a word (it crashed or was cut short).
        view.status = fmt::format("Can't open {}: the decoder stopped without a result", view.open_job->name);
        view.status_is_error = true;
        view.open_job.reset();
        return OpenOutcome::Failed;
    }
    // The message has been taken out of the channel by now, so the job can end here for failure
    // and success alike.
    view.open_job.reset();
    if (!message->ok()) {
        view.status = message->error();
        view.status_is_error = true;
        return OpenOutcome::Failed;
    }
    // Tested when the sound arrives, not when opening began, so changes made during the decode
    // count too. A question already pending keeps its place; the new sound is stored in
    // `arrived_edit` either way.
    if (view.edit && view.edit->dirty) {
        view.arrived_edit = std::move(*message).value();
        if (!view.pending_action) view.pending_action = PendingAction::Open;
        return OpenOutcome::Waiting;
    }
    audioio::stop_preview(view.preview_player);
    install_edit(view, std::move(*message).value());
    return OpenOutcome::Installed;
}

// The preview is stopped before the input is tried, so it stays stopped when opening fails. In
// that case a capture already held in the view is left in place.
void start_production_recording(ProductionView& view, audioio::AudioSystem& system,
                                const std::string& device) {
    audioio::stop_preview(view.preview_player);
    auto opened = audioio::open_recording_input(system, device);
    if (!opened) {
        view.status = opened.error();
        view.status_is_error = true;
        return;
    }
    // The device name has to be read before `opened` is moved into the view below.
    view.status = fmt::format("Recording from {}", opened->device);
    view.status_is_error = false;
    view.recording.reset();  // an earlier capture stops before the new one is kept
    view.recording = std::move(opened).value();
}

void stop_production_recording(ProductionView& view, bool keep) {
    if (!view.recording) return;
    // Taken out of the view before it is finished, so that the pane no longer counts as recording
    // on any path below, the discarding one included.
    audioio::Recording recording = std::move(*view.recording);
    view.recording.reset();
    audioio::RecordedTake take = audioio::finish_recording(std::move(recording));
    const uint16_t channels = std::max<uint16_t>(take.channels, 1);
    // Anything short of one whole frame is discarded: a single sample of a stereo take isn't
    // enough. The test for a zero rate also protects the division that gives the length in
    // seconds.
    if (!keep || take.samples.size() < channels || take.sample_rate == 0) {
        view.status = "Recording discarded";
        view.status_is_error = false;
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &local);
    const uint64_t count = take.samples.size();
    AudioEdit edit = new_audio_edit(std::nullopt, fmt::format("Recording {}", stamp), std::move(take.samples),
                                    count, channels, take.sample_rate, std::move(take.overview));
    audioio::stop_preview(view.preview_player);
    // Worked out while `edit` still holds the take; the next step moves it into the view.
    const double seconds = double(edit.frames) / double(take.sample_rate);
    install_edit(view, std::move(edit));
    if (take.lost_samples) {
        // The take has holes: said with the length, in the error colour.
        view.status = fmt::format("Recorded {}: trim it, then Save \u00b7 {}", audioio::minutes_text(seconds),
                                  audioio::lost_audio_text(take.lost_samples, take.sample_rate, channels));
        view.status_is_error = true;
        return;
    }
    view.status = fmt::format("Recorded {}: trim it, then Save", audioio::minutes_text(seconds));
    view.status_is_error = false;
}

// Trouble doesn't end the recording here: it stays in the view, so the next call drains it again
// and rewrites the status for as long as trouble is reported.
void watch_production_recording(ProductionView& view) {
    if (!view.recording) return;
    if (view.recording->buffer) audioio::drain_recording(*view.recording->buffer);
    if (auto trouble = audioio::recording_trouble(*view.recording)) {
        view.status = std::move(*trouble);
        view.status_is_error = true;
    }
}

void start_save_job(ProductionView& view, const std::filesystem::path& target) {
    if (!view.edit || view.save_job) return;
    auto [sender, receiver] = make_channel<Result<std::filesystem::path>>();
    // The snapshot and the copy handed to the thread are taken in the same call, so both describe
    // the same state of the edit. Setting `save_job` also makes further calls return early until
    // poll_save_job clears it.
    view.save_job = ProductionView::SaveJob{std::move(receiver), view.edit->snapshot()};
    spawn_detached("production save", [sender = std::move(sender), copy = *view.edit, target]() {
        (void)sender.send(write_audio_edit(copy, target));
    });
}

void poll_save_job(ProductionView& view) {
    if (!view.save_job) return;
    auto message = view.save_job->receiver.try_recv();
    if (!message && !view.save_job->receiver.disconnected()) return;
    ProductionView::SaveJob job = std::move(*view.save_job);
    view.save_job.reset();
    if (!message) {
        view.status = "Can't save: the save stopped without a result";
        view.status_is_error = true;
        return;
    }
    if (!message->ok()) {
        view.status = message->error();
        view.status_is_error = true;
        return;
    }
    view.status = fmt::format("Saved {}", message->value().string());
    view.status_is_error = false;
    view.saved_path = message->value();
    // The thread wrote from a copy, so the pane's own dirty flag has to be cleared here. If the
    // edit was changed during the save, the snapshots differ and the flag stays set, although the
    // status still reports the saved file.
    if (view.edit && view.edit->snapshot() == job.saved) view.edit->dirty = false;
}

std::optional<PreviewPlan> build_preview_plan(const ProductionView& view) {
    if (!view.edit) return std::nullopt;
    return plan_for_edit(*view.edit, view.preview_mode, view.include_zones);
}

// Rebuilds the plan from the pane's present edit, mode and zones on every call while playing, then
// maps the player's position through it. A position at or past the plan's total gives no frame.
std::optional<uint64_t> playhead_frame(const ProductionView& view) {
    if (!view.preview_player.is_playing()) return std::nullopt;
    const auto plan = build_preview_plan(view);
    if (!plan) return std::nullopt;
    return plan_source_frame(*plan, view.preview_player.published_position());
}

}  // namespace vyr::editor
