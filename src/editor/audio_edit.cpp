/*
 * Turns a sound's samples into an editing state and answers questions about it without changing a
 * sample. new_audio_edit fills an AudioEdit, builds its peak summaries and takes markers and title
 * from the companion cues. push_undo has to run before a change, because it saves the state as it
 * stands; undo_edit and redo_edit then carry snapshots between two stacks. normalize_zones gives
 * the zones the order that kept_segments counts on, and the resulting segments feed kept_total and
 * kept_offset.
 */
#include "editor/audio_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/cue_file.h"
#include "editor/sample_scan.h"

namespace vyr::editor {

namespace {

// Folds A to Z alone, whatever the locale; other bytes must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Seconds to a frame: truncated, negative as 0, saturating, at most `frames`.
uint64_t seconds_to_frame(double seconds, uint32_t rate, uint64_t frames) {
    // For example, 1.5 seconds at 44100 is frame 66150, or 50000 in a sound of 50000 frames.
    const double product = std::max(seconds, 0.0) * double(rate);
    uint64_t f;
    // std::max passes a NaN first argument through, and the negated test turns it into 0. The
    // upper bound is tested before the cast because converting an out-of-range double to an
    // integer is undefined.
    if (!(product >= 0.0)) f = 0;
    else if (product >= 18446744073709551616.0) f = std::numeric_limits<uint64_t>::max();
    else f = uint64_t(product);
    return std::min(f, frames);
}

// Fills overview_peaks with one pair per block of frames across all channels, then stacks coarser
// levels on top, each pair covering up to kPeakFanout pairs below. Channels, frames, sample count
// and samples must be set beforehand.
void build_peaks(AudioEdit& e, std::vector<PeakPair> known) {
    e.overview_peaks.clear();
    e.peak_levels.clear();
    if (e.sample_count < e.channels || e.samples.empty()) return;
    const int16_t* s = e.samples.data();
    // The array may be shorter than the stated count, so reads stop at the smaller of the two.
    const uint64_t n = std::min<uint64_t>(e.sample_count, e.samples.size());
    const uint64_t block_samples = kPeakBlock * e.channels;
    const uint64_t blocks = (e.frames + kPeakBlock - 1) / kPeakBlock;
    // Only whole blocks can be known ahead; a last partial one is read.
    const uint64_t known_blocks = std::min<uint64_t>(known.size(), n / block_samples);
    e.overview_peaks = std::move(known);
    // Adds slots for the blocks still to be read and cuts off surplus known ones.
    e.overview_peaks.resize(blocks);
    for (uint64_t b = known_blocks; b < blocks; ++b) {
        const uint64_t lo = b * block_samples;
        const uint64_t hi = std::min(n, lo + block_samples);
        e.overview_peaks[b] = lo < hi ? sample_extremes(s + lo, hi - lo) : PeakPair{0, 0};
    }
    const std::vector<PeakPair>* below = &e.overview_peaks;
    while (below->size() > kPeakFanout) {
        std::vector<PeakPair> level((below->size() + kPeakFanout - 1) / kPeakFanout);
        for (size_t i = 0; i < level.size(); ++i) {
            // The extremes start reversed so that the first pair replaces both.
            PeakPair p{32767, -32768};
            const size_t end = std::min(below->size(), (i + 1) * kPeakFanout);
            for (size_t j = i * kPeakFanout; j < end; ++j) {
                p.first = std::min(p.first, (*below)[j].first);
                p.second = std::max(p.second, (*below)[j].second);
            }
            level[i] = p;
        }
        e.peak_levels.push_back(std::move(level));
        // Set again after each push_back, which may move the levels and leave the old pointer
        // dangling.
        below = &e.peak_levels.back();
    }
}

}  // namespace

std::optional<uint64_t>& AudioEdit::marker(MarkerKind kind) {
    switch (kind) {
        case MarkerKind::Start: return start_marker;
        case MarkerKind::Intro: return intro_marker;
        case MarkerKind::Segue: break;
    }
    return segue_marker;
}

const std::optional<uint64_t>& AudioEdit::marker(MarkerKind kind) const {
    // Casting const away is harmless here: the other overload just picks a reference and writes
    // nothing.
    return const_cast<AudioEdit*>(this)->marker(kind);
}

EditSnapshot AudioEdit::snapshot() const {
    // Values are matched by position, so their order must follow EditSnapshot. The three markers
    // share a type, and swapping two would still compile.
    return EditSnapshot{exclude_zones, trim_start,   trim_end,     fade_in_frames, fade_out_frames,
                        gain_db,       start_marker, intro_marker, segue_marker,   opening,
                        ending,        title};
}

// Must cover the same fields as snapshot(); one missing here would keep its edited value after an
// undo.
void AudioEdit::restore(const EditSnapshot& s) {
    exclude_zones = s.exclude_zones;
    trim_start = s.trim_start;
    trim_end = s.trim_end;
    fade_in_frames = s.fade_in_frames;
    fade_out_frames = s.fade_out_frames;
    gain_db = s.gain_db;
    start_marker = s.start_marker;
    intro_marker = s.intro_marker;
    segue_marker = s.segue_marker;
    opening = s.opening;
    ending = s.ending;
    title = s.title;
}

// Both slash kinds separate folders on every platform. "a\b.tar.mp3" gives "b.tar", while ".mp3"
// keeps its name because its only dot comes first.
std::string file_stem_of(const std::string& name) {
    const size_t sep = name.find_last_of("/\\");
    std::string base = sep == std::string::npos ? name : name.substr(sep + 1);
    // Without this, the last dot at index 1 would cut ".." down to ".".
    if (base == "..") return base;
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return base;
    return base.substr(0, dot);
}

AudioEdit new_audio_edit(std::optional<std::filesystem::path> source_path, std::string display_name,
                         engine::SharedArray<int16_t> samples, uint64_t sample_count,
                         uint64_t channels, uint32_t sample_rate, std::vector<PeakPair> known_overview) {
    AudioEdit e;
    e.channels = std::max<uint64_t>(channels, 1);
    e.sample_count = sample_count;
    // Channels were raised to at least 1, so this cannot divide by zero; an incomplete last frame
    // is dropped.
    e.frames = sample_count / e.channels;
    e.sample_rate = sample_rate;
    e.samples = std::move(samples);
    e.display_name = std::move(display_name);
    e.source_path = std::move(source_path);
    e.trim_end = e.frames;
    build_peaks(e, std::move(known_overview));

    if (e.source_path) {
        if (auto cue = engine::read_companion_cues(*e.source_path)) {
            auto mark = [&](const std::optional<double>& seconds) -> std::optional<uint64_t> {
                if (!seconds) return std::nullopt;
                return seconds_to_frame(*seconds, e.sample_rate, e.frames);
            };
            e.start_marker = mark(cue->auto_start_point);
            e.intro_marker = mark(cue->intro);
            e.segue_marker = mark(cue->auto_out_point);
            e.opening = cue->opening.value_or("");
            e.ending = cue->ending.value_or("");
            for (const auto& entry : cue->entries) {
                // The first artist entry wins. If its value is empty, the title still falls back
                // to the file name below.
                if (iequals_ascii(entry.key, "artist")) {
                    e.title = entry.value;
                    break;
                }
            }
            // Moved last, since the lines above still read from the cue.
            e.source_cue = std::move(*cue);
        }
    }
    if (e.title.empty()) e.title = file_stem_of(e.display_name);
    return e;
}

void push_undo(AudioEdit& edit) {
    // Drops the oldest snapshots until one place is free, so the push below ends at kUndoLimit at
    // most.
    if (edit.undo_stack.size() >= kUndoLimit) {
        edit.undo_stack.erase(edit.undo_stack.begin(),
                              edit.undo_stack.begin() + (edit.undo_stack.size() - kUndoLimit + 1));
    }
    edit.undo_stack.push_back(edit.snapshot());
    // The undone states no longer follow from the edit about to be made.
    edit.redo_stack.clear();
    edit.dirty = true;
}

void undo_edit(AudioEdit& edit) {
    if (edit.undo_stack.empty()) return;
    EditSnapshot back = std::move(edit.undo_stack.back());
    edit.undo_stack.pop_back();
    // The present state is saved before restore overwrites it, or redo could not return to it.
    // Each step moves one snapshot across, so the two stacks together do not grow.
    edit.redo_stack.push_back(edit.snapshot());
    edit.restore(back);
    edit.dirty = true;
}

void redo_edit(AudioEdit& edit) {
    if (edit.redo_stack.empty()) return;
    EditSnapshot next = std::move(edit.redo_stack.back());
    edit.redo_stack.pop_back();
    edit.undo_stack.push_back(edit.snapshot());
    edit.restore(next);
    edit.dirty = true;
}

// Walks the zones with a cursor at the first frame not yet decided. With trim 10 to 100 and zones
// 0-20 and 50-60, the first zone clips to 10-20 and moves the cursor to 20; the second yields
// 20-50, and the rest is 60-100. Zones must be sorted by start.
std::vector<std::pair<uint64_t, uint64_t>> kept_segments(const AudioEdit& edit) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    const uint64_t end = std::min(edit.frames, edit.trim_end);
    uint64_t cursor = edit.trim_start;
    for (const auto& z : edit.exclude_zones) {
        const uint64_t s = std::max(z.start, edit.trim_start);
        const uint64_t e = std::min(z.end, end);
        if (s >= e) continue;
        if (cursor < s) out.emplace_back(cursor, s);
        // A zone lying inside an earlier one must not pull the cursor back.
        cursor = std::max(cursor, e);
    }
    if (cursor < end) out.emplace_back(cursor, end);
    return out;
}

uint64_t kept_total(const std::vector<std::pair<uint64_t, uint64_t>>& segments) {
    uint64_t total = 0;
    for (const auto& [s, e] : segments) total += e - s;
    return total;
}

// Maps a source frame to its place once the cuts are closed up. With segments 20-50 and 60-100,
// frame 65 gives 30 + 5 = 35; frame 55 was cut and gives none.
std::optional<uint64_t> kept_offset(const std::vector<std::pair<uint64_t, uint64_t>>& segments,
                                    uint64_t frame) {
    uint64_t before = 0;
    for (const auto& [s, e] : segments) {
        if (frame >= s && frame < e) return before + (frame - s);
        before += e - s;
    }
    return std::nullopt;
}

std::pair<float, float> peak_range(const AudioEdit& edit, uint64_t from, uint64_t to) {
    constexpr float kScale = 1.0f / 32768.0f;
    const uint64_t end = std::min(edit.frames, to);
    if (from >= end) return {0.0f, 0.0f};
    int16_t lo = 32767, hi = -32768;
    // Short ranges are read sample by sample; longer ones use block peaks, rounded outward to
    // whole blocks, so they may take in samples just outside the range.
    if (end - from < 2 * kPeakBlock) {
        const uint64_t a = from * edit.channels;
        const uint64_t b = std::min<uint64_t>(end * edit.channels, edit.samples.size());
        if (a < b) std::tie(lo, hi) = sample_extremes(edit.samples.data() + a, b - a);
        return {float(lo) * kScale, float(hi) * kScale};
    }
    // Whole blocks [first, last), read through the summary levels: the
    // blocks before the next aligned group one by one, whole groups from the
    // level above, and so on up; the answer equals a scan of the blocks.
    uint64_t first = from / kPeakBlock;
    uint64_t last = std::min<uint64_t>(edit.overview_peaks.size(),
                                       (end + kPeakBlock - 1) / kPeakBlock);
    auto take = [&](const PeakPair& p) {
        lo = std::min(lo, p.first);
        hi = std::max(hi, p.second);
    };
    const std::vector<PeakPair>* level = &edit.overview_peaks;
    size_t depth = 0;
    while (first < last) {
        const bool has_above = depth < edit.peak_levels.size();
        // From two groups' width up, trimming both ends to group borders still leaves at least one
        // whole group. If the fanout were 4, blocks 3 to 14 would take 3, 13 and 12 singly, then
        // entries 1 and 2 one level up.
        if (!has_above || last - first < 2 * kPeakFanout) {
            for (uint64_t i = first; i < last; ++i) take((*level)[i]);
            break;
        }
        while (first % kPeakFanout != 0) take((*level)[first++]);
        while (last % kPeakFanout != 0 && last > first) take((*level)[--last]);
        first /= kPeakFanout;
        last /= kPeakFanout;
        // peak_levels[0] lies directly above overview_peaks, so depth is used before it is raised.
        level = &edit.peak_levels[depth++];
    }
    return {float(lo) * kScale, float(hi) * kScale};
}

// Leaves the zones sorted, non-empty and apart. Touching zones merge too: 5-10, 10-12 and 20-20
// become the single zone 5-12.
void normalize_zones(std::vector<EditZone>& zones) {
    std::erase_if(zones, [](const EditZone& z) { return z.start >= z.end; });
    std::sort(zones.begin(), zones.end(), [](const EditZone& a, const EditZone& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<EditZone> merged;
    merged.reserve(zones.size());
    for (const auto& z : zones) {
        if (!merged.empty() && z.start <= merged.back().end) {
            // The larger end is kept, so 2-4 inside 0-10 does not shorten it.
            merged.back().end = std::max(merged.back().end, z.end);
        } else {
            merged.push_back(z);
        }
    }
    zones = std::move(merged);
}

}  // namespace vyr::editor
