// The voice-track view's state as the application state keeps it, and the
// timeline every voice-track decision measures in.
//
// The timeline is in seconds; t = 0 is the OUT item's link point. OUT
// frame f sounds at f / rate - link_point; the kept take [trim_start,
// trim_end) sounds from `voice_start`; NEXT's start frame sounds at
// voice_start + next_in.
//
// Every playlist row kept here (the anchor, the rows the lanes were loaded
// for, the rows of decodes still running) is one of the application's kept
// rows, so inserts, moves and removals elsewhere in the playlist keep them
// on their items.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audioio/mix_player.h"
#include "audioio/recording.h"
#include "editor/audio_edit.h"
#include "engine/decode_service.h"
#include "playlist/cue_info.h"
#include "util/channel.h"
#include "util/result.h"

namespace vyr::views {

// What the mix player last played: PLAY LINK, or NO VT (OUT and NEXT
// butted together at the link point, no voice).
enum class LinkPreviewMode { Link, NoVoice };

enum class VoiceDragKind { MoveVoice, TrimVoiceStart, TrimVoiceEnd, MoveNext, PanView };

struct VoiceDrag {
    VoiceDragKind kind = VoiceDragKind::PanView;
    double grab_time = 0.0;   // timeline second under the pointer at the press
    double grab_value = 0.0;  // the dragged quantity at the press
};

// What a lane keeps of its playlist item.
struct LaneInfo {
    std::optional<double> intro;  // seconds into the item
    std::string title;            // the item's title at load time
    double start_point = 0.0;     // seconds into the item where it starts sounding
    double link_point = 0.0;      // seconds into the item where the link happens
    std::string path;             // the item's path at load time, checked before a save
};

// A music lane: empty, or the whole decoded item with its info. A lane
// that will not load (a failed decode, a failed or missing item, a note)
// is empty with the reason in `failure`, shown in the lane until the next
// reload; one with no item to load says why in `note`.
struct VoiceLane {
    std::optional<editor::AudioEdit> edit;
    LaneInfo info;
    std::optional<std::string> failure;
    std::optional<std::string> note;

    bool empty() const { return !edit.has_value(); }
};

// One lane decode still running; `row` follows its item like every kept
// row (none once the item was removed: the result is then dropped).
struct LaneDecodeJob {
    engine::VoiceLane lane = engine::VoiceLane::Out;
    std::optional<size_t> row;
    Receiver<engine::LaneDecodeResult> reply;
};

// What a voice-track save's worker wrote: the WAV file, and what the
// playlist item takes from it.
struct VoiceSaveWritten {
    std::filesystem::path path;
    std::optional<playlist::CueInfo> cue;
    std::optional<double> duration;
};

// "SAVE to playlist" under way. The take and its companion file are
// written on a worker, since a long take would hold the frame on the disk;
// a later frame puts the item into the playlist and saves the playlist on
// another worker. The take stays in the VOICE lane until its file is
// written, so a save that fails loses nothing.
struct VoiceSaveJob {
    std::optional<size_t> out_row;  // the OUT item's row, kept like every row here
    std::string out_path;           // the OUT item's path, checked before the item goes in
    std::string title;              // the new item's title
    std::string place;              // "{base folder}/{folder}" for the status
    Receiver<Result<VoiceSaveWritten>> reply;
};
struct VoicePlaylistSave {
    std::string saved;  // "Voice track saved in {}/{}", the status before its suffix
    Receiver<Result<std::filesystem::path>> reply;
};

// What would drop an unsaved take, waiting for the presenter's answer.
enum class DropCause { LinkBack, LinkForward, Reload, Record };
struct DropQuestion {
    DropCause cause = DropCause::Reload;
    std::optional<size_t> target;  // the new anchor of a link button
};

struct VoiceTrackState {
    std::optional<size_t> anchor;        // playlist row of the OUT item
    std::optional<double> next_in_mark;  // timeline second NEXT ▶ was pressed at
    VoiceLane out_lane;
    VoiceLane next_lane;
    std::optional<editor::AudioEdit> voice;  // the take, trimmed by its trim window
    // The anchor and NEXT rows the lanes were last loaded for; until the
    // first load `lanes_loaded` is false (loaded_next "never loaded").
    bool lanes_loaded = false;
    std::optional<size_t> loaded_anchor;
    std::optional<size_t> loaded_next;  // none: there was no NEXT item
    std::optional<audioio::Recording> recording;  // the running take
    audioio::MixPlayer mix_player;
    std::optional<VoiceDrag> drag;
    std::vector<LaneDecodeJob> decode_jobs;
    std::optional<std::string> status;
    bool status_is_error = false;
    double voice_start = 0.0;
    double next_in = 0.0;
    double pre_roll = 10.0;
    double record_start = 0.0;
    double view_start = -20.0;
    double view_span = 60.0;
    float duck_db = -10.0f;
    LinkPreviewMode link_preview = LinkPreviewMode::Link;
    // An action that would drop the unsaved take, asked about first; a
    // reload the presenter declined waits until the take is saved or
    // discarded.
    std::optional<DropQuestion> question;
    bool reload_held = false;
    std::optional<VoiceSaveJob> save_job;
    std::optional<VoicePlaylistSave> playlist_save;
};

}  // namespace vyr::views
