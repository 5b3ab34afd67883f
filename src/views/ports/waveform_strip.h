// The waveform strip of a loaded sound and seeking on it: bars from the
// sound's peak envelope (played part darker, the part after the segue
// point yellower), the segue and position lines, the elapsed time and the
// time left to the segue ("NEXT"); a drag of more than 3 px across the
// strip moves the sound there.
//
//   bins ............ waveform_bin_count, waveform_bins, the bin cache
//   marks, texts .... strip_marks, bar_colour, elapsed / NEXT texts
//   drawing ......... draw_waveform_strip
//   seeking ......... SeekDrag, seek_step, seek_target_frame, seek_on_waveform
//
// The bins of a sound depend only on its envelope and the strip's width,
// so they are made once per (envelope, width) and kept in a small cache
// instead of a pass over an hour-long envelope every frame. Only the drag
// lives across frames, in the toolkit's per-identity storage.
// User-interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/deck.h"
#include "engine/shared_array.h"
#include "views/view_hooks.h"

namespace vyr::views {

// --- bins ---------------------------------------------------------------------------

// One bar every 2 px: max(width / 2, 1), truncated.
size_t waveform_bin_count(float width);
// Bin i holds the largest value of the envelope's i-th share (at least one
// value wide), skipping not-a-number values; 0 for an empty envelope.
std::vector<float> waveform_bins(std::span<const float> envelope, size_t bins);

// The bins of recently shown envelopes, by envelope and bin count. An entry
// keeps its envelope alive, so a new sound can never be mistaken for an
// old one whose memory it reuses.
class WaveformBinCache {
public:
    explicit WaveformBinCache(size_t capacity = 8) : capacity_(capacity) {}
    const std::vector<float>& bins(const engine::SharedArray<float>& envelope, size_t count);
    // How many times bins were computed (for tests and benchmarks).
    uint64_t computed() const { return computed_; }

private:
    struct Entry {
        engine::SharedArray<float> envelope;
        size_t count = 0;
        uint64_t used = 0;
        std::vector<float> bins;
    };
    size_t capacity_;
    std::vector<Entry> entries_;
    uint64_t clock_ = 0;
    uint64_t computed_ = 0;
};

// The cache the strips of the main window share.
WaveformBinCache& waveform_bin_cache();

// --- marks and texts ------------------------------------------------------------------

struct StripMarks {
    double total = 0.001;  // seconds, at least 0.001
    double pos = 0.0;      // seconds
    float position_x = 0.0f;
    std::optional<float> segue_x;
    std::optional<double> segue_seconds;
};
StripMarks strip_marks(Rect strip, uint64_t frames, uint32_t rate, uint64_t position,
                       std::optional<uint64_t> segue_frame);

// A bar's colour: darker once played (x left of the position), yellower
// from the segue point on.
ImU32 bar_colour(float x, float position_x, std::optional<float> segue_x);

// "m:ss" of whole seconds, rounded down (elapsed) or up (time left);
// negative counts as 0.
std::string clock_text_down(double seconds);
std::string clock_text_up(double seconds);

// --- drawing ---------------------------------------------------------------------------

// Paints the strip of `sound` into `strip`. No interaction.
void draw_waveform_strip(ImDrawList* draw, Rect strip, const engine::LoadedSound& sound, float scale);

// --- seeking -----------------------------------------------------------------------------

// A drag across a strip: where it began and where the pointer is now.
struct SeekDrag {
    float start_x = 0.0f;
    float current_x = 0.0f;
    bool operator==(const SeekDrag&) const = default;
};

// This frame's input as the seek sees it.
struct SeekInput {
    bool pressed = false;   // the primary button went down this frame
    bool released = false;  // ... went up this frame
    bool held = false;      // ... is down now
    std::optional<ImVec2> pointer;
    bool over_strip = false;  // the pointer is over the strip with nothing in front
    bool enabled = true;
};

struct SeekStep {
    std::optional<SeekDrag> keep;  // stored for the next frame
    std::optional<SeekDrag> shown; // the drag preview of this frame
    // The drag ended more than 3 px from where it began: seek to this share
    // (0..1) of the sound.
    std::optional<double> seek_share;
};
SeekStep seek_step(std::optional<SeekDrag> stored, const SeekInput& input, Rect strip);

// The frame a seek to `seconds` lands on: at most the last frame (0 for an
// empty sound), saturating.
uint64_t seek_target_frame(uint64_t frames, uint32_t rate, double seconds);

// Senses drags over `strip` under `id`, paints the preview and seeks the
// sound (a live seek while it plays; else the cue position and the shown
// position, so the next Play starts there).
void seek_on_waveform(Rect strip, const engine::LoadedSound& sound, ImGuiID id, float scale);

// --- the on-air strip's names ----------------------------------------------------------
// The info panel's on-air box shows the playlist deck's sound with the same
// strip as a port: its picture (compact bars, position, elapsed time and
// the "NEXT" countdown), then the drag that seeks it.
inline void draw_port_next_line(ImDrawList* draw, Rect strip, const engine::LoadedSound& sound, float scale) {
    draw_waveform_strip(draw, strip, sound, scale);
}
inline void draw_port_waveform(Rect strip, const engine::LoadedSound& sound, ImGuiID id, float scale) {
    seek_on_waveform(strip, sound, id, scale);
}

}  // namespace vyr::views
