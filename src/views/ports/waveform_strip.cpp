// Sections: bins / marks and texts / drawing / seeking.
#include "views/ports/waveform_strip.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "views/paint.h"

namespace vyr::views {

// --- bins ---------------------------------------------------------------------------

size_t waveform_bin_count(float width) {
    // The comparison is negated so that a not-a-number width also gives 1, and never reaches the
    // cast. A width of 301 gives 150 bars.
    if (!(width / 2.0f >= 1.0f)) return 1;
    return size_t(width / 2.0f);
}

std::vector<float> waveform_bins(std::span<const float> env, size_t n) {
    std::vector<float> out(n, 0.0f);
    const size_t m = env.size();
    if (m == 0) return out;
    for (size_t i = 0; i < n; ++i) {
        // Whole-number shares leave no gap between bins: 10 values in 4 bins give the ranges 0-2,
        // 2-5, 5-7 and 7-10, with the end excluded. With more bins than values, `start + 1` keeps
        // each range one value wide, so neighbouring bins repeat a value.
        const size_t start = i * m / n;
        const size_t end = std::min(std::max((i + 1) * m / n, start + 1), m);
        // The search starts from 0, so a share holding only negative or not-a-number values yields
        // 0.
        float v = 0.0f;
        for (size_t k = start; k < end; ++k)
            if (env[k] > v) v = env[k];  // a not-a-number value never compares greater
        out[i] = v;
    }
    return out;
}

// Envelopes are matched by address and length, not by content, which makes a hit cheap. The
// returned reference holds only until the next call that misses, since that may reallocate the
// entries or replace this one.
const std::vector<float>& WaveformBinCache::bins(const engine::SharedArray<float>& envelope, size_t count) {
    ++clock_;
    for (Entry& e : entries_) {
        if (e.count == count && e.envelope.data() == envelope.data() && e.envelope.size() == envelope.size()) {
            e.used = clock_;
            return e.bins;
        }
    }
    ++computed_;
    Entry fresh{envelope, count, clock_, waveform_bins(envelope.span(), count)};
    if (entries_.size() < capacity_) {
        entries_.push_back(std::move(fresh));
        return entries_.back().bins;
    }
    // The clock advances on every call and stamps a single entry, so no two stamps are equal and
    // the lowest belongs to the entry unused for longest.
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.used < b.used; });
    *oldest = std::move(fresh);
    return oldest->bins;
}

WaveformBinCache& waveform_bin_cache() {
    // Four ports and the playlist's strip, each perhaps at two widths while
    // the window is resized.
    static WaveformBinCache cache(12);
    return cache;
}

// --- marks and texts ------------------------------------------------------------------

StripMarks strip_marks(Rect strip, uint64_t frames, uint32_t rate, uint64_t position,
                       std::optional<uint64_t> segue_frame) {
    StripMarks m;
    // With an unknown rate of 0, frames are counted as seconds, which avoids dividing by zero.
    const double r = rate ? double(rate) : 1.0;
    m.total = std::max(double(frames) / r, 0.001);
    m.pos = double(position) / r;
    const float W = strip.width();
    // For a strip from x 100 to 300 and 441000 frames at 44100 (10 s), position 110250 is 2.5 s
    // and lands at x 150. A position past the end is held at the right edge.
    m.position_x = strip.min.x + W * float(std::min(1.0, m.pos / m.total));
    if (segue_frame) {
        m.segue_seconds = double(*segue_frame) / r;
        m.segue_x = strip.min.x + W * float(std::min(1.0, *m.segue_seconds / m.total));
    }
    return m;
}

// A bar exactly at the position still counts as unplayed, and one exactly at the segue already
// counts as after it.
ImU32 bar_colour(float x, float position_x, std::optional<float> segue_x) {
    const bool played = x < position_x;
    if (!segue_x) return played ? rgb(45, 145, 60) : rgb(60, 210, 80);
    const bool after_segue = x >= *segue_x;
    if (played) return after_segue ? rgb(115, 145, 45) : rgb(45, 145, 60);
    return after_segue ? rgb(170, 210, 60) : rgb(60, 210, 80);
}

namespace {

// Minutes are not folded into hours: 3725 seconds read "62:05".
std::string clock_text_of(uint64_t whole) { return fmt::format("{}:{:02}", whole / 60, whole % 60); }

uint64_t whole_seconds(double s) {
    // Written so that not-a-number falls out here along with zero and negatives. The cap on the
    // next line matters because converting a double too large for the integer type is undefined.
    if (!(s > 0.0)) return 0;
    if (s >= 1e15) return uint64_t(1e15);
    return uint64_t(s);
}

}  // namespace

std::string clock_text_down(double seconds) { return clock_text_of(whole_seconds(std::floor(seconds))); }
// Rounding up means a countdown shows "0:00" only once the time is used up: 59.1 seconds read
// "1:00" here and "0:59" rounded down.
std::string clock_text_up(double seconds) { return clock_text_of(whole_seconds(std::ceil(seconds))); }

// --- drawing ---------------------------------------------------------------------------

void draw_waveform_strip(ImDrawList* draw, Rect strip, const engine::LoadedSound& sound, float scale) {
    if (!draw) return;
    // A sound without a control is drawn at position 0 with no segue. The shared values are read
    // once into locals, so the lines, colours and texts of one frame agree with each other.
    const engine::PlayControl* c = sound.control.get();
    const uint64_t position = c ? c->position.load(std::memory_order_relaxed) : 0;
    std::optional<uint64_t> segue;
    if (c) {
        const uint64_t f = c->segue_frame.load(std::memory_order_relaxed);
        if (f != kNone64) segue = f;
    }
    const bool segue_passed = c && c->segue_passed.load(std::memory_order_relaxed);
    const StripMarks m = strip_marks(strip, sound.frames, sound.rate, position, segue);

    const float x0 = strip.min.x, y0 = strip.min.y, x1 = strip.max.x, y1 = strip.max.y;
    // One pixel is left free above and below. In a strip 42 high, `half` is 20, so a bin of 0.5
    // reaches 10 pixels each way; the 0.5 floor below keeps silence visible as a thin line.
    const float cy = (y0 + y1) / 2.0f, half = strip.height() / 2.0f - 1.0f;
    draw->PushClipRect(strip.min, strip.max, true);

    const auto& bins = waveform_bin_cache().bins(sound.peak_envelope, waveform_bin_count(strip.width()));
    for (size_t i = 0; i < bins.size(); ++i) {
        const float x = x0 + 1.0f + 2.0f * float(i);
        const float a = std::max(bins[i] * half, 0.5f);
        draw->AddLine(ImVec2(x, cy - a), ImVec2(x, cy + a), bar_colour(x, m.position_x, m.segue_x), 1.5f);
    }
    if (m.segue_x) draw->AddLine(ImVec2(*m.segue_x, y0), ImVec2(*m.segue_x, y1), kAmber, 1.5f);
    // Drawn after the segue line, so the position stays visible where the two meet.
    draw->AddLine(ImVec2(m.position_x, y0), ImVec2(m.position_x, y1), kWhite, 2.0f);

    const FontSpec mono{FontFamily::Monospace, 12.0f * scale};
    draw_shadowed_text(draw, ImVec2(x0 + 3.0f, y0 + 1.0f), kLeftTop, clock_text_down(std::max(m.pos, 0.0)), mono,
                       kWhite);
    if (m.segue_seconds) {
        // Once the position is past the segue the difference is negative and the text stays at
        // "0:00".
        const std::string next = "NEXT " + clock_text_up(*m.segue_seconds - m.pos);
        draw_shadowed_text(draw, ImVec2(x1 - 3.0f, y0 + 1.0f), kRightTop, next, mono,
                           segue_passed ? rgb(160, 160, 160) : kAmber);
    }
    draw->PopClipRect();
}

// --- seeking -----------------------------------------------------------------------------

SeekStep seek_step(std::optional<SeekDrag> stored, const SeekInput& in, Rect strip) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    auto clamp_x = [&](float x) { return std::clamp(x, strip.min.x, std::max(strip.min.x, strip.max.x)); };
    SeekStep out;
    std::optional<SeekDrag> drag = stored;
    // Only the start of a drag needs the pointer over an enabled strip. After that the branch
    // below follows the pointer anywhere, held to the strip's edges.
    if (in.pressed && in.enabled && in.pointer && in.over_strip) {
        const float x = in.pointer->x;
        // A press and release within one frame keeps the raw x.
        drag = SeekDrag{x, in.held ? clamp_x(x) : x};
    } else if (drag && in.pointer && in.held) {
        // Not updated once the button is up, so a release uses the last position seen while it was
        // held.
        drag->current_x = clamp_x(in.pointer->x);
    }
    if (!drag) return out;
    out.shown = drag;
    // Returning without `keep` is what ends a drag, as happens on the frame the button comes up.
    if (in.held && !in.released) {
        out.keep = drag;
        return out;
    }
    // Starting at x 100, a release at 103 counts as a mere click, while one at 104 seeks. In a
    // strip from 100 to 300, a drag ending at 150 gives a share of 0.25.
    if (std::fabs(drag->current_x - drag->start_x) > 3.0f) {
        const float W = strip.width();
        const double share = W > 0.0f ? double(drag->current_x - strip.min.x) / W : 0.0;
        out.seek_share = std::clamp(share, 0.0, 1.0);
    }
    return out;
}

uint64_t seek_target_frame(uint64_t frames, uint32_t rate, double seconds) {
    if (frames == 0) return 0;
    const double f = seconds * double(rate);
    uint64_t target = 0;
    // The limit lies just below 2^64, so the cast further down stays in range. Not-a-number fails
    // both tests and gives frame 0.
    if (f >= 1.8e19) {
        target = UINT64_MAX;
    } else if (f > 0.0) {
        target = uint64_t(f);
    }
    // A seek to the very end lands on the last frame: 10 s at 44100 in a sound of 441000 frames
    // gives 440999.
    return std::min(frames - 1, target);
}

namespace {

// Keys of the drag in the window's storage, derived from the strip's id.
ImGuiID drag_key(ImGuiID id, unsigned salt) { return ImHashData(&salt, sizeof salt, id); }

}  // namespace

void seek_on_waveform(Rect strip, const engine::LoadedSound& sound, ImGuiID id, float scale) {
    // The storage belongs to the current window, so a drag continues only if each frame calls this
    // in the same window with the same id. Key 1 says whether a drag is running, keys 2 and 3 hold
    // its start and current x.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiIO& io = ImGui::GetIO();
    const Sensed sensed = sense_area(strip, id);

    std::optional<SeekDrag> stored;
    if (storage->GetBool(drag_key(id, 1), false))
        stored = SeekDrag{storage->GetFloat(drag_key(id, 2)), storage->GetFloat(drag_key(id, 3))};

    SeekInput in;
    in.pressed = io.MouseClicked[0];
    in.released = io.MouseReleased[0];
    in.held = io.MouseDown[0];
    // Without a valid mouse position the pointer stays empty, and a running drag keeps its last x.
    if (ImGui::IsMousePosValid(&io.MousePos)) in.pointer = io.MousePos;
    in.over_strip = sensed.hovered;
    in.enabled = area_enabled();

    const SeekStep step = seek_step(stored, in, strip);
    if (step.shown || sensed.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

    const double total = std::max(sound.rate ? double(sound.frames) / sound.rate : 0.0, 0.001);
    if (step.shown) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const float cx = step.shown->current_x;
        const double share = strip.width() > 0.0f ? double(cx - strip.min.x) / strip.width() : 0.0;
        const double t = std::clamp(share, 0.0, 1.0) * total;
        draw->AddLine(ImVec2(cx, strip.min.y), ImVec2(cx, strip.max.y), kLabelBlue, 2.0f);
        const FontSpec bold{FontFamily::Bold, 12.0f * scale};
        // The time is written on the side with more room, so it does not run out of the strip near
        // an edge.
        const bool left_half = cx <= (strip.min.x + strip.max.x) / 2.0f;
        if (left_half)
            paint_text(draw, ImVec2(cx + 4.0f * scale, strip.min.y + 1.0f), kLeftTop, clock_text_down(t), bold,
                       kLabelBlue);
        else
            paint_text(draw, ImVec2(cx - 4.0f * scale, strip.min.y + 1.0f), kRightTop, clock_text_down(t), bold,
                       kLabelBlue);
    }

    // Written on every call, since storing false is what clears a finished drag. The two numbers
    // may then stay behind, as they are read only while the flag is set.
    storage->SetBool(drag_key(id, 1), step.keep.has_value());
    if (step.keep) {
        storage->SetFloat(drag_key(id, 2), step.keep->start_x);
        storage->SetFloat(drag_key(id, 3), step.keep->current_x);
    }
    if (step.seek_share && sound.control) {
        // The share is turned back into seconds with the same `total` as the preview, so the sound
        // goes to the time that was shown.
        const uint64_t target = seek_target_frame(sound.frames, sound.rate, *step.seek_share * total);
        sound.control->request_seek(target);
    }
}

}  // namespace vyr::views
