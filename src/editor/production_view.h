// The production pane's state in the application state: the sound being
// edited, the preview player, the selection (include zones), the status
// line, the last saved file, the waveform view and the pane's modes. One
// exists for the program's whole run; only the user-interface thread
// touches it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audioio/preview_player.h"
#include "audioio/recording.h"
#include "editor/audio_edit.h"
#include "editor/preview_plan.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::editor {

enum class PendingAction { Open, Record, Close };

// The waveform editor's drag in progress, kept between frames.
enum class EdgeKind { TrimStart, TrimEnd, ExcludeEdge };
struct MarkerDrag {
    MarkerKind kind = MarkerKind::Start;
};
struct EdgeDrag {
    EdgeKind kind = EdgeKind::TrimStart;
    uint64_t zone = 0;
    bool start_edge = false;
};
struct OverviewDrag {};
struct NewZoneDrag {
    std::vector<EditZone> kept;  // the include zones beside the one drawn
    uint64_t anchor = 0;
};
using EditDrag = std::variant<MarkerDrag, EdgeDrag, OverviewDrag, NewZoneDrag>;

// A file being opened: its name for the status row and the one message of
// its decode thread (the whole document, overview peaks included).
struct OpenJob {
    std::string name;
    Receiver<Result<AudioEdit>> receiver;
};

// A name chosen in the save dialog whose save would replace files the
// dialog did not ask about (the ".wav" added to a bare name, the cue file
// beside the sound): the save waits for the replace question.
struct ReplaceQuestion {
    std::filesystem::path target;              // what the save writes
    std::vector<std::filesystem::path> files;  // what it would replace
};

struct ProductionView {
    std::optional<uint64_t> menu_frame;
    AudioEdit blank_edit;  // drawn while nothing is loaded or the pane is busy
    std::optional<AudioEdit> edit;
    audioio::PreviewPlayer preview_player;
    std::optional<audioio::Recording> recording;
    std::optional<OpenJob> open_job;
    // An opened sound that arrived while the pane held unsaved edits: it
    // waits for the discard question instead of replacing them.
    std::optional<AudioEdit> arrived_edit;
    // A save running on its own thread, with the edit as it was saved, so
    // that edits made meanwhile keep the sound marked unsaved.
    struct SaveJob {
        Receiver<Result<std::filesystem::path>> receiver;
        EditSnapshot saved;
    };
    std::optional<SaveJob> save_job;
    std::vector<EditZone> include_zones;  // the selection; not undoable
    std::optional<std::string> status;
    bool status_is_error = false;
    std::optional<std::filesystem::path> saved_path;
    std::optional<EditDrag> drag;
    double view_start = 0.0;
    double view_span = 1.0;
    uint64_t cursor_frame = 0;
    float meter_level = 0.0f;
    bool voice_mode = false;
    bool cancel_recording = false;
    PreviewMode preview_mode = PreviewMode::Edit;
    std::optional<PendingAction> pending_action;
    std::optional<ReplaceQuestion> replace_question;
};

ProductionView new_production_view();

// Makes `edit` the pane's sound: the view shows it whole, the cursor stands
// at its trim start, the selection and the last saved path are cleared.
void install_edit(ProductionView& view, AudioEdit edit);

void normalize_include_zones(ProductionView& view);

// Saves the pane's edit and reports in its status: "Saved {}" with the path
// written, or the error text with the error flag. Nothing without an edit.
void save_production(ProductionView& view, const std::filesystem::path& target);

// Starts saving a copy of the pane's edit (sharing its samples) on a
// thread of its own, so that a long sound is written at disk speed while
// frames go on. Nothing without an edit or while a save runs.
void start_save_job(ProductionView& view, const std::filesystem::path& target);
// Once per frame: a finished save reports as save_production does; the
// sound is marked saved only when it was not changed meanwhile.
void poll_save_job(ProductionView& view);

// The plan of the pane's edit in its preview mode; none without an edit.
std::optional<PreviewPlan> build_preview_plan(const ProductionView& view);

// The decode thread's body: decodes the whole file and builds the document
// (overview peaks and companion cues included) off the user-interface
// thread, then sends one message; a vanished receiver is ignored.
void production_decode_thread(Sender<Result<AudioEdit>> sender, std::filesystem::path path);
// Starts opening `path` on a thread of its own; a job already running is
// dropped (its result is then lost). Clears the status.
void start_open_job(ProductionView& view, const std::filesystem::path& path);

enum class OpenOutcome { None, Installed, Failed, Waiting };
// Once per frame: takes the decode's message when it has come. An error
// becomes the status; a sound replaces the pane's, unless the pane holds
// unsaved edits made meanwhile, in which case it waits in `arrived_edit`
// and the discard question is asked (Waiting). A thread that ended without
// a message is a failure too, never a pane busy for ever.
OpenOutcome poll_open_job(ProductionView& view);

// Stops the preview and starts recording from `device` (the
// `record_device` setting): "Recording from {}" with the device's own name,
// or the opening error with the error flag, leaving the pane's sound as it
// was.
void start_production_recording(ProductionView& view, audioio::AudioSystem& system,
                                const std::string& device);
// Ends the recording. With `keep` and at least one sample, the take becomes
// the pane's sound, "Recording {local time}", and the status says "Recorded
// {}: trim it, then Save"; otherwise "Recording discarded". Nothing without
// a recording.
void stop_production_recording(ProductionView& view, bool keep);
// Each frame while recording, from the frame loop whatever is on screen:
// takes in what the input delivered, and shows the running stream's first
// error and any audio lost in the status with the error flag while
// capture carries on.
void watch_production_recording(ProductionView& view);

// The source frame under the preview's playhead; none unless it plays.
std::optional<uint64_t> playhead_frame(const ProductionView& view);

}  // namespace vyr::editor
