// One sound open for non-destructive editing: the production pane's sound
// and each voice-track lane. The samples are never written; every edit
// (trim window, removed zones, fades, gain, markers, texts) describes what
// remains and how it sounds, and the result exists only when it is saved or
// previewed.
//
//   EditZone, MarkerKind, NewCompanionValue, EditSnapshot, AudioEdit
//   new_audio_edit ........ the document from decoded samples and the
//                           source's companion cue file
//   push_undo / undo_edit / redo_edit
//   kept_segments ......... the source ranges that are heard
//   peak_range ............ sample extremes for drawing, from a summary
//   normalize_zones ....... sorted, merged zone lists
//
// User-interface thread only; the shared samples are read by preview
// callbacks and never written.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/shared_array.h"
#include "playlist/cue_info.h"

namespace vyr::editor {

// A half-open range [start, end) of source frames.
struct EditZone {
    uint64_t start = 0;
    uint64_t end = 0;
    bool operator==(const EditZone&) const = default;
};

enum class MarkerKind { Start, Intro, Segue };
inline constexpr std::array<MarkerKind, 3> kMarkerKinds{MarkerKind::Start, MarkerKind::Intro,
                                                        MarkerKind::Segue};

// One value to merge into a companion cue file.
struct NewCompanionValue {
    std::string section;
    std::string key;
    std::string value;
    bool operator==(const NewCompanionValue&) const = default;
};

// The undoable part of an edit.
struct EditSnapshot {
    std::vector<EditZone> exclude_zones;
    uint64_t trim_start = 0;
    uint64_t trim_end = 0;
    uint64_t fade_in_frames = 0;
    uint64_t fade_out_frames = 0;
    float gain_db = 0.0f;
    std::optional<uint64_t> start_marker;
    std::optional<uint64_t> intro_marker;
    std::optional<uint64_t> segue_marker;
    std::string opening;
    std::string ending;
    std::string title;
    bool operator==(const EditSnapshot&) const = default;
};

inline constexpr size_t kUndoLimit = 200;
// Frames per overview block.
inline constexpr uint64_t kPeakBlock = 256;
// Each summary level joins this many blocks of the level below, so that a
// pixel column of a long sound reads a handful of values, not thousands.
inline constexpr uint64_t kPeakFanout = 16;

using PeakPair = std::pair<int16_t, int16_t>;  // min, max

struct AudioEdit {
    std::optional<uint64_t> start_marker;
    std::optional<uint64_t> intro_marker;
    std::optional<uint64_t> segue_marker;
    std::string opening;  // "" Cold, "Q" Quiet
    std::string ending;   // "" -, "F" Fades, "E" Ends
    std::string title;
    std::optional<playlist::CueInfo> source_cue;
    std::string display_name;
    // One pair per 256 frames over all channels; the levels above join 16
    // pairs of the level below each.
    std::vector<PeakPair> overview_peaks;
    std::vector<std::vector<PeakPair>> peak_levels;
    std::vector<EditZone> exclude_zones;
    uint64_t trim_start = 0;
    uint64_t trim_end = 0;
    uint64_t fade_in_frames = 0;
    uint64_t fade_out_frames = 0;
    float gain_db = 0.0f;
    std::vector<EditSnapshot> undo_stack;
    std::vector<EditSnapshot> redo_stack;
    std::vector<NewCompanionValue> extra_entries;
    std::optional<std::filesystem::path> source_path;
    engine::SharedArray<int16_t> samples;  // interleaved
    uint64_t sample_count = 0;
    uint64_t channels = 1;
    uint64_t frames = 0;
    uint32_t sample_rate = 44100;
    bool dirty = false;

    std::optional<uint64_t>& marker(MarkerKind kind);
    const std::optional<uint64_t>& marker(MarkerKind kind) const;
    EditSnapshot snapshot() const;
    void restore(const EditSnapshot& s);
};

// Never fails. Reads the source's companion cue file when a path is given.
// `known_overview` holds the overview pairs of the first whole blocks when
// they are already known (a take's, built while it was recorded); only the
// blocks after them are read from the samples.
AudioEdit new_audio_edit(std::optional<std::filesystem::path> source_path, std::string display_name,
                         engine::SharedArray<int16_t> samples, uint64_t sample_count,
                         uint64_t channels, uint32_t sample_rate, std::vector<PeakPair> known_overview = {});

// The part of a name after the last separator, without its last extension;
// ".wav", ".." and names without a dot are taken whole.
std::string file_stem_of(const std::string& name);

void push_undo(AudioEdit& edit);
void undo_edit(AudioEdit& edit);
void redo_edit(AudioEdit& edit);

// The heard source ranges, in order, none empty.
std::vector<std::pair<uint64_t, uint64_t>> kept_segments(const AudioEdit& edit);
// Total frames of the edited result.
uint64_t kept_total(const std::vector<std::pair<uint64_t, uint64_t>>& segments);
// Frames of kept audio before source frame `frame`; none when the frame is
// not heard.
std::optional<uint64_t> kept_offset(const std::vector<std::pair<uint64_t, uint64_t>>& segments,
                                    uint64_t frame);

// Sample extremes of the frames [from, to), scaled to -1..1. Short ranges
// scan the samples; ranges of 512 frames or more read whole 256-frame
// blocks, answered from the summary levels without scanning.
std::pair<float, float> peak_range(const AudioEdit& edit, uint64_t from, uint64_t to);

// Drops empty zones, sorts, and merges overlapping or touching ones.
void normalize_zones(std::vector<EditZone>& zones);
inline void normalize_exclude_zones(AudioEdit& edit) { normalize_zones(edit.exclude_zones); }

}  // namespace vyr::editor
